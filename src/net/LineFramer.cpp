/*
 * Decodes one line as UTF-8, or reads its bytes as Latin-1 when they are not valid UTF-8.
 */
#include "LineFramer.h"

#include <QStringDecoder>

namespace lumetra::net {

QString DecodeLine(QByteArrayView raw) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(raw);
    if (!utf8.hasError())
        return s;
    return QString::fromLatin1(raw.data(), raw.size());
}

} // namespace lumetra::net
