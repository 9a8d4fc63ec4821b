#include "VersionStore.h"

#include "AtomicFile.h"
#include "RegularFile.h"
#include "SafeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace lumetra::web {

namespace {
// Eight date digits, "T", nine digits for hours, minutes, seconds and milliseconds, then "Z"; the
// id patterns below expect exactly this shape.
constexpr auto kStampFormat = "yyyyMMdd'T'HHmmsszzz'Z'";

// Copies named by earlier builds: the time alone.
const QRegularExpression& TimeIdPattern() {
    // An optional "-n" suffix of up to four digits tells apart copies within one millisecond.
    static const QRegularExpression re(QStringLiteral("^(\\d{8}T\\d{9}Z)(-\\d{1,4})?$"));
    return re;
}
// The counter, then the time the content was saved.
const QRegularExpression& CountedIdPattern() {
    // A nine-digit counter, a dash, then the stamp.
    static const QRegularExpression re(QStringLiteral("^(\\d{9})-(\\d{8}T\\d{9}Z)$"));
    return re;
}

bool IsVersionId(const QString& id) {
    // Drop and Read accept only these shapes, so an id such as "../x" never reaches a path.
    return CountedIdPattern().match(id).hasMatch() || TimeIdPattern().match(id).hasMatch();
}

QDateTime ParseStamp(const QString& text) {
    QDateTime t = QDateTime::fromString(text, QLatin1String(kStampFormat));
    // The stamp is written from a UTC time, so it is read back as UTC rather than local time.
    t.setTimeSpec(Qt::UTC);
    return t;
}

std::optional<TFileVersion> ParseVersion(const QFileInfo& fi) {
    TFileVersion v;
    v.id = fi.fileName();
    v.size = fi.size();
    if (const auto m = CountedIdPattern().match(v.id); m.hasMatch()) {
        v.counter = m.captured(1).toLongLong();
        v.time = ParseStamp(m.captured(2));
        return v;
    }
    if (const auto m = TimeIdPattern().match(v.id); m.hasMatch()) {
        v.time = ParseStamp(m.captured(1));
        return v;
    }
    return std::nullopt; // not one of ours
}
} // namespace

TVersionStore::TVersionStore(QString workDir, int keep)
    : FWorkDir(std::move(workDir)), FKeep(qMax(1, keep)) {}

bool TVersionStore::IsVersioned(const QString& rel, QString* why) {
    // Splits at the first slash; "layouts/sub/x.json" leaves "sub/x.json", which IsPlainFileName
    // refuses.
    const qsizetype slash = rel.indexOf(u'/');
    if (slash < 0) {
        if (why)
            *why = QStringLiteral("expected a folder and a file name");
        return false;
    }
    const QString folder = rel.left(slash);
    const QString name = rel.mid(slash + 1);
    const bool images = folder == QStringLiteral("images");
    if (folder != QStringLiteral("layouts") && folder != QStringLiteral("setup") && !images) {
        if (why)
            *why = QStringLiteral("versions are kept for layouts, setup files and themes only");
        return false;
    }
    if (!IsPlainFileName(name, why))
        return false;
    // Themes are the pictures the pages show: "images/<name>.png".
    if (!name.endsWith(images ? QStringLiteral(".png") : QStringLiteral(".json"))) {
        if (why)
            *why = images ? QStringLiteral("versions are kept for PNG themes only")
                          : QStringLiteral("versions are kept for JSON files only");
        return false;
    }
    return true;
}

QString TVersionStore::FolderFor(const QString& rel) const {
    // "layouts/a.json" maps to the directory <workDir>/.versions/layouts/a.json that holds its
    // copies.
    return QDir(FWorkDir).filePath(QStringLiteral(".versions/") + rel);
}

bool TVersionStore::KeepCurrent(const QString& rel, QString* error, bool unlessKept, QString* keptId) const {
    if (keptId)
        keptId->clear();
    if (!IsVersioned(rel, error))
        return false;
    const QString current = QDir(FWorkDir).filePath(rel);
    std::lock_guard<std::mutex> lock(FMutex);
    const QFileInfo info(current);
    // keptId stays empty here, since nothing was copied.
    if (!info.isFile())
        return true; // a first save: nothing to keep
    const QString folder = FolderFor(rel);
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    QString why;
    const auto bytes = lumetra::ReadRegularFile(current, lumetra::kMaxServedFileBytes, &why);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("cannot read %1 (%2)").arg(rel, why);
        return false;
    }
    const QList<TFileVersion> before = ListLocked(rel);
    // With unlessKept, content identical to the newest copy is not copied again.
    if (unlessKept && !before.isEmpty()) {
        const auto newest = lumetra::ReadRegularFile(QDir(folder).filePath(before.first().id),
                                                     lumetra::kMaxServedFileBytes, nullptr);
        if (newest && *newest == *bytes)
            return true;
    }
    // ListLocked puts the highest counter first; a newest copy "000000007-…" makes this 8, written
    // "000000008-<stamp>".
    const qint64 counter = before.isEmpty() ? 1 : before.first().counter + 1;
    // The stamp is the current file's last-modified time, the moment that content was saved, not
    // the time of copying.
    const QString id = QStringLiteral("%1-%2")
                           .arg(counter, 9, 10, QLatin1Char('0'))
                           .arg(info.lastModified().toUTC().toString(QLatin1String(kStampFormat)));
    // The copy is written as carefully as the file itself: a version that a
    // full disk cut short would be worse than none.
    if (!lumetra::WriteFileAtomically(QDir(folder).filePath(id), *bytes, &why)) {
        if (error)
            *error = QStringLiteral("cannot copy %1 into %2 (%3)").arg(rel, folder, why);
        return false;
    }
    if (keptId)
        *keptId = id;
    // The folder is listed again so the new copy counts; with FKeep 10 and 11 copies, index 10,
    // the oldest, is removed. Failed removals are ignored.
    const QList<TFileVersion> all = ListLocked(rel);
    for (qsizetype i = FKeep; i < all.size(); ++i)
        QFile::remove(QDir(folder).filePath(all[i].id));
    return true;
}

void TVersionStore::Drop(const QString& rel, const QString& id) const {
    // Invalid names are ignored silently rather than reported.
    if (!IsVersioned(rel) || !IsVersionId(id))
        return;
    std::lock_guard<std::mutex> lock(FMutex);
    QFile::remove(QDir(FolderFor(rel)).filePath(id));
}

QList<TFileVersion> TVersionStore::List(const QString& rel) const {
    std::lock_guard<std::mutex> lock(FMutex);
    return ListLocked(rel);
}

QList<TFileVersion> TVersionStore::ListLocked(const QString& rel) const {
    QList<TFileVersion> out;
    if (!IsVersioned(rel))
        return out;
    const QDir dir(FolderFor(rel));
    // Only files whose names parse as versions are listed; leftovers from interrupted copies are
    // skipped.
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files))
        if (auto v = ParseVersion(fi))
            out.append(*v);
    // Counted copies by their counter; copies named by time alone come after
    // them, and among themselves "-10" follows "-9" within one millisecond.
    std::stable_sort(out.begin(), out.end(), [](const TFileVersion& a, const TFileVersion& b) {
        if (a.counter != b.counter)
            return a.counter > b.counter;
        if (a.time != b.time)
            return a.time > b.time;
        auto suffix = [](const QString& id) {
            const qsizetype dash = id.indexOf(u'-');
            // A time-only id without a suffix counts as 1, so it sorts after "-2" and is the
            // oldest of its millisecond.
            return dash < 0 ? 1 : id.mid(dash + 1).toInt();
        };
        return suffix(a.id) > suffix(b.id);
    });
    return out;
}

std::optional<QByteArray> TVersionStore::Read(const QString& rel, const QString& id) const {
    // Unlike the other accessors, this read takes no lock.
    if (!IsVersioned(rel) || !IsVersionId(id))
        return std::nullopt;
    // Versions are copies of files the store itself wrote; the bound only
    // keeps a stray file in the folder from holding a server thread.
    return lumetra::ReadRegularFile(QDir(FolderFor(rel)).filePath(id), lumetra::kMaxServedFileBytes, nullptr);
}

QList<TDeletedFile> TVersionStore::Deleted(const QString& folder) const {
    QList<TDeletedFile> out;
    const QDir dir(QDir(FWorkDir).filePath(QStringLiteral(".versions/") + folder));
    std::lock_guard<std::mutex> lock(FMutex);
    // Each subfolder whose file no longer exists in the work folder is a deleted file; entries
    // come in name order, and the stable sort keeps that order among equal times.
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString rel = folder + u'/' + name;
        if (!IsVersioned(rel) || QFileInfo::exists(QDir(FWorkDir).filePath(rel)))
            continue;
        const QList<TFileVersion> versions = ListLocked(rel);
        if (versions.isEmpty())
            continue;
        // lastSaved is the newest copy's time, and the count is how many copies remain.
        out.append(TDeletedFile{rel, versions.first().time, int(versions.size())});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const TDeletedFile& a, const TDeletedFile& b) { return a.lastSaved > b.lastSaved; });
    return out;
}

int TVersionStore::RemoveInterruptedCopies() const {
    // These folders hold nothing but the store's copies: anything else in
    // them is a copy cut off half way (ours, or an earlier build's
    // "qt_temp.XXXXXX").
    static const QRegularExpression leftover(
        QStringLiteral("^(.+\\.lumetra-tmp-|qt_temp\\.)[A-Za-z0-9]{6}$"));
    int removed = 0;
    std::lock_guard<std::mutex> lock(FMutex);
    for (const char* folder : {"layouts", "setup", "images"}) {
        const QDir top(QDir(FWorkDir).filePath(QStringLiteral(".versions/") + QLatin1String(folder)));
        for (const QString& file : top.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir dir(top.filePath(file));
            // Hidden and System are included so dot-prefixed leftovers are found; a name that
            // parses as a version is never removed.
            for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
                if (!IsVersionId(fi.fileName()) && leftover.match(fi.fileName()).hasMatch() &&
                    QFile::remove(fi.absoluteFilePath()))
                    ++removed;
        }
    }
    // Counts only files actually removed.
    return removed;
}

} // namespace lumetra::web
