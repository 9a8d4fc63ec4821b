#include "ETag.h"

#include "RegularFile.h"

#include <QCryptographicHash>
#include <QList>

namespace lumetra::web {

QByteArray ETagFor(const QByteArray& content) {
    // 128 bits of SHA-256: no two versions an engineer makes will share one.
    return '"' + QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(32) + '"';
}

std::optional<QByteArray> CurrentETag(const QString& path) {
    const auto bytes = lumetra::ReadRegularFile(path, lumetra::kMaxServedFileBytes, nullptr);
    if (!bytes)
        return std::nullopt;
    return ETagFor(*bytes);
}

bool IfMatchHolds(const QByteArray& ifMatch, const std::optional<QByteArray>& current) {
    const QByteArray header = ifMatch.trimmed();
    if (header.isEmpty())
        return true;
    if (!current)
        return false;
    if (header == "*")
        return true;
    for (const QByteArray& part : header.split(',')) {
        // If-Match compares strongly: a weak tag never matches.
        const QByteArray tag = part.trimmed();
        if (!tag.startsWith("W/") && tag == *current)
            return true;
    }
    return false;
}

} // namespace lumetra::web
