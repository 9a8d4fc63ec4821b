#include "VersionStore.h"

#include "RegularFile.h"
#include "SafeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lumetra::web {

namespace {
const QRegularExpression& IdPattern() {
    static const QRegularExpression re(QStringLiteral("^(\\d{8}T\\d{9}Z)(-\\d{1,4})?$"));
    return re;
}
} // namespace

TVersionStore::TVersionStore(QString workDir, int keep)
    : FWorkDir(std::move(workDir)), FKeep(qMax(1, keep)) {}

bool TVersionStore::IsVersioned(const QString& rel, QString* why) {
    const qsizetype slash = rel.indexOf(u'/');
    if (slash < 0) {
        if (why)
            *why = QStringLiteral("expected a folder and a file name");
        return false;
    }
    const QString folder = rel.left(slash);
    const QString name = rel.mid(slash + 1);
    if (folder != QStringLiteral("layouts") && folder != QStringLiteral("setup")) {
        if (why)
            *why = QStringLiteral("versions are kept for layouts and setup files only");
        return false;
    }
    if (!IsPlainFileName(name, why))
        return false;
    if (!name.endsWith(QStringLiteral(".json"))) {
        if (why)
            *why = QStringLiteral("versions are kept for JSON files only");
        return false;
    }
    return true;
}

QString TVersionStore::FolderFor(const QString& rel) const {
    return QDir(FWorkDir).filePath(QStringLiteral(".versions/") + rel);
}

bool TVersionStore::KeepCurrent(const QString& rel, QString* error) const {
    if (!IsVersioned(rel, error))
        return false;
    const QString current = QDir(FWorkDir).filePath(rel);
    std::lock_guard<std::mutex> lock(FMutex);
    if (!QFileInfo(current).isFile())
        return true; // a first save: nothing to keep
    const QString folder = FolderFor(rel);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    QString id = stamp;
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(id)); ++n) {
        if (n > 9999) {
            if (error)
                *error = QStringLiteral("too many versions within one millisecond");
            return false;
        }
        id = stamp + u'-' + QString::number(n);
    }
    if (!QFile::copy(current, QDir(folder).filePath(id))) {
        if (error)
            *error = QStringLiteral("cannot copy %1 into %2").arg(rel, folder);
        return false;
    }
    const QList<TFileVersion> all = List(rel);
    for (qsizetype i = FKeep; i < all.size(); ++i)
        QFile::remove(QDir(folder).filePath(all[i].id));
    return true;
}

QList<TFileVersion> TVersionStore::List(const QString& rel) const {
    QList<TFileVersion> out;
    if (!IsVersioned(rel))
        return out;
    const QDir dir(FolderFor(rel));
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files, QDir::Name | QDir::Reversed)) {
        const auto m = IdPattern().match(fi.fileName());
        if (!m.hasMatch())
            continue; // not one of ours
        TFileVersion v;
        v.id = fi.fileName();
        v.time = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
        v.time.setTimeSpec(Qt::UTC);
        v.size = fi.size();
        out.append(v);
    }
    // "-10" sorts before "-9" by name; within one millisecond the suffix decides.
    std::stable_sort(out.begin(), out.end(), [](const TFileVersion& a, const TFileVersion& b) {
        if (a.time != b.time)
            return a.time > b.time;
        auto suffix = [](const QString& id) {
            const qsizetype dash = id.indexOf(u'-');
            return dash < 0 ? 1 : id.mid(dash + 1).toInt();
        };
        return suffix(a.id) > suffix(b.id);
    });
    return out;
}

std::optional<QByteArray> TVersionStore::Read(const QString& rel, const QString& id) const {
    if (!IsVersioned(rel) || !IdPattern().match(id).hasMatch())
        return std::nullopt;
    // Versions are copies of files the store itself wrote; the bound only
    // keeps a stray file in the folder from holding a server thread.
    return lumetra::ReadRegularFile(QDir(FolderFor(rel)).filePath(id), lumetra::kMaxServedFileBytes, nullptr);
}

} // namespace lumetra::web
