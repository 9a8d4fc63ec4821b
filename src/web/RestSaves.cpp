// The REST routes that write configuration files: versions kept first, the
// file's version checked against the request's If-Match, every step of the
// write checked, and nothing gone for good on a delete or a restore.

#include "AppService.h"
#include "AtomicFile.h"
#include "ETag.h"
#include "LayoutUsage.h"
#include "RegularFile.h"
#include "RestDispatcher.h"
#include "SafeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <memory>
#include <zip.h>

namespace lumetra::web {

namespace {
// Far above the entries of a real backup; the restore applies its own limits.
constexpr zip_int64_t kMaxRestoreEntriesChecked = 10000;

// Whether an archive entry holds exactly the bytes of `path`: inflated only
// when the sizes agree, and never more than the file's size.
bool SameAsEntry(zip_t* zip, zip_uint64_t index, const QString& path) {
    // Reads the file as it is now, up to kMaxServedFileBytes; a file that can't be read counts as
    // different, so the caller keeps a version of it rather than skip it.
    const auto current = lumetra::ReadRegularFile(path, lumetra::kMaxServedFileBytes, nullptr);
    zip_stat_t st;
    zip_stat_init(&st);
    // A size the archive doesn't record, or a size that differs from the file's, answers
    // "different" without inflating anything.
    if (!current || zip_stat_index(zip, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size != zip_uint64_t(current->size()))
        return false;
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> in(zip_fopen_index(zip, index, 0), zip_fclose);
    if (!in)
        return false;
    // One byte more than the file's size, so an entry that inflates to more than its recorded size
    // gets caught: with a 10-byte file, an entry giving 11 bytes makes got 11, which is not 10,
    // and the answer is false.
    QByteArray entry(current->size() + 1, Qt::Uninitialized);
    qint64 got = 0;
    // zip_fread may hand back fewer bytes than asked, so this loops until the buffer is full or a
    // read returns 0 (end) or a negative value (error).
    while (got < entry.size()) {
        const zip_int64_t n = zip_fread(in.get(), entry.data() + got, zip_uint64_t(entry.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    return got == current->size() && entry.left(got) == *current;
}

// Appends the header, so an ETag already in r stays alongside the new one.
TWebResponse WithETag(TWebResponse r, const QByteArray& tag) {
    r.headers.append(qMakePair(QByteArray("ETag"), tag));
    return r;
}

// The 412 says "changed" while the file still exists and then carries its current ETag, so the
// client can reload and retry; when the file is gone it says "deleted" and carries no ETag.
TWebResponse Conflict(const QString& rel, const std::optional<QByteArray>& current) {
    const QString name = QFileInfo(rel).fileName();
    TWebResponse out = TWebResponse::Status(
        412,
        current
            ? QStringLiteral("%1 was changed on the tablet since you opened it; nothing was saved.").arg(name)
            : QStringLiteral("%1 was deleted on the tablet since you opened it; nothing was saved.")
                  .arg(name));
    if (current)
        out = WithETag(out, *current);
    return out;
}
} // namespace

TWebResponse TRestDispatcher::SaveFile(const TWebRequest& r, const QString& rel, const QByteArray& data,
                                       bool keepVersion) {
    const QString path = WorkPath(rel);
    const QString name = QFileInfo(rel).fileName();
    // The lock is taken before the current ETag is read, so that the If-Match check, the kept
    // version and the write all see the same file; a second save of the same file waits here.
    std::lock_guard<std::mutex> lock(FSaveMutex);
    const std::optional<QByteArray> current = CurrentETag(path);
    if (!IfMatchHolds(r.Header("if-match"), current))
        return Conflict(rel, current);
    QString why;
    // When the previous version can't be kept, the method returns before writing, so the new bytes
    // never replace a file that has no copy.
    if (keepVersion && !FVersions.KeepCurrent(rel, &why, true))
        return TWebResponse::Status(
            500, QStringLiteral("Couldn't save %1: the previous version could not be kept (%2). The file on "
                                "the tablet is unchanged.")
                     .arg(name, why));
    if (!WriteFileAtomically(path, data, &why))
        return TWebResponse::Status(
            500, QStringLiteral("Couldn't save %1: %2. The file on the tablet is unchanged.").arg(name, why));
    // The ETag comes from the bytes just written, so the client can send it as the next If-Match
    // without reading the file again.
    return WithETag(TWebResponse::Status(200), ETagFor(data));
}

QStringList TRestDispatcher::TabsShowing(const QString& fileName) {
    // Reads the tablet's application setup up to kMaxSetupFileBytes. When the file is missing or
    // unreadable, no tab shows the layout. Bytes that are not JSON give an empty object.
    const auto bytes = lumetra::ReadRegularFile(WorkPath(QStringLiteral("setup/application.json")),
                                                kMaxSetupFileBytes, nullptr);
    if (!bytes)
        return {};
    return TabsShowingLayout(QJsonDocument::fromJson(*bytes).object(), fileName);
}

TWebResponse TRestDispatcher::SaveLayout(const TWebRequest& r, const QString& fileName) {
    // Versions are always kept for layouts. A 412 or 500 from SaveFile goes back to the client
    // unchanged.
    TWebResponse out = SaveFile(r, QStringLiteral("layouts/") + fileName, r.body, true);
    if (out.status != 200)
        return out;
    // A saved layout reaches the tablet at once when a tab shows it. The
    // reload reads the file when it runs, and saves in a burst share one.
    const QStringList tabs = TabsShowing(fileName);
    if (!tabs.isEmpty())
        FApp.RequestReload();
    // Only the body and its type are replaced, so the ETag header set by SaveFile stays. A layout
    // shown on one tab gives {"applied":"queued","tabs":["..."]}.
    out.contentType = "application/json; charset=utf-8";
    out.body =
        QJsonDocument(QJsonObject{{QStringLiteral("applied"),
                                   tabs.isEmpty() ? QStringLiteral("not shown") : QStringLiteral("queued")},
                                  {QStringLiteral("tabs"), QJsonArray::fromStringList(tabs)}})
            .toJson(QJsonDocument::Compact);
    return out;
}

TWebResponse TRestDispatcher::LayoutUsage(const TWebRequest& r) {
    const QString name = r.params.value(QStringLiteral("filename"));
    QString why;
    // The name is checked here as well, even though it is only matched against setup entries and
    // never opened as a path.
    if (!IsPlainFileName(name, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad filename: %1").arg(why));
    TWebResponse out;
    out.contentType = "application/json; charset=utf-8";
    out.body =
        QJsonDocument(QJsonObject{{QStringLiteral("tabs"), QJsonArray::fromStringList(TabsShowing(name))}})
            .toJson(QJsonDocument::Compact);
    return out;
}

TWebResponse TRestDispatcher::DeleteLayout(const TWebRequest& r, const QString& fileName) {
    QString why;
    if (!IsPlainFileName(fileName, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad filename: %1").arg(why));
    const QString rel = QStringLiteral("layouts/") + fileName;
    std::lock_guard<std::mutex> lock(FSaveMutex);
    // Deleting a layout that isn't there succeeds before If-Match is checked, so a repeated delete
    // answers 200 instead of 412.
    if (!QFileInfo(WorkPath(rel)).isFile())
        return TWebResponse::Status(200);
    const std::optional<QByteArray> current = CurrentETag(WorkPath(rel));
    if (!IfMatchHolds(r.Header("if-match"), current))
        return Conflict(rel, current);
    // A deleted layout stays among the versions, where "recently deleted"
    // finds it. Only layout files are versioned; anything else is refused
    // rather than deleted without a copy.
    if (!FVersions.KeepCurrent(rel, &why))
        return TWebResponse::Status(
            500, QStringLiteral("Couldn't delete %1: its content could not be kept first (%2). Nothing was "
                                "deleted.")
                     .arg(fileName, why));
    // When the remove fails after the copy was kept, both the file and its kept version remain.
    if (!QFile::remove(WorkPath(rel)))
        return TWebResponse::Status(500, QStringLiteral("Couldn't delete %1").arg(fileName));
    return TWebResponse::Status(200);
}

void TRestDispatcher::TKeptBeforeRestore::Settle(bool restored) const {
    // After a successful restore, or when no store was set, the kept copies stay among the
    // versions.
    if (restored || !store)
        return;
    for (const auto& [rel, id] : kept)
        store->Drop(rel, id);
}

TRestDispatcher::TKeptBeforeRestore TRestDispatcher::KeepVersionsBeforeRestore(const QString& archive) {
    TKeptBeforeRestore out;
    // The store is set before any early return, so Settle can be called on every result this
    // method gives.
    out.store = &FVersions;
    int code = 0;
    std::unique_ptr<zip_t, void (*)(zip_t*)> zip(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code), [](zip_t* z) {
            if (z)
                zip_discard(z);
        });
    // An archive that can't be opened yields no refusal and no copies; the restore goes ahead and
    // reports the error itself.
    if (!zip)
        return out; // the restore itself says what is wrong with it
    // Held for the whole loop, so no save slips in between the comparison of a file and the
    // keeping of its version.
    std::lock_guard<std::mutex> lock(FSaveMutex);
    const zip_int64_t count =
        std::min<zip_int64_t>(zip_get_num_entries(zip.get(), 0), kMaxRestoreEntriesChecked);
    for (zip_int64_t i = 0; i < count; ++i) {
        // With ZIP_FL_ENC_GUESS, libzip guesses the name's encoding and returns it as UTF-8, which
        // is why fromUtf8 reads it.
        const char* raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            continue;
        const TArchiveEntryName entry =
            ClassifyArchiveEntry(QString::fromUtf8(raw), {QStringLiteral("layouts"), QStringLiteral("setup"),
                                                          QStringLiteral("images")});
        const QString rel = entry.folder + u'/' + entry.file;
        // Skips entries the restore won't write, files with no versions, and files that don't
        // exist yet, because none of these loses content here.
        if (entry.kind != TArchiveEntryName::Kind::Restorable || !TVersionStore::IsVersioned(rel) ||
            !QFileInfo(WorkPath(rel)).isFile())
            continue;
        if (SameAsEntry(zip.get(), zip_uint64_t(i), WorkPath(rel)))
            continue; // the restore leaves it as it is
        QString why, id;
        // When any file can't be kept, the copies made earlier in this call are dropped and the
        // list emptied, so a refused restore leaves the versions as they were.
        if (!FVersions.KeepCurrent(rel, &why, true, &id)) {
            out.Settle(false);
            out.kept.clear();
            out.refused =
                TWebResponse::Status(500, QStringLiteral("The backup was not restored: the current %1 could "
                                                         "not be kept first (%2). Nothing was changed.")
                                              .arg(rel, why));
            return out;
        }
        // Only copies with an id are recorded, and only those can be dropped later by
        // Settle(false).
        if (!id.isEmpty())
            out.kept.append(qMakePair(rel, id));
    }
    return out;
}

TWebResponse TRestDispatcher::DeletedFiles(const TWebRequest& r) {
    // With no "folder" parameter, deleted layouts are listed; any folder other than the three that
    // keep versions gets a 400.
    const QString folder = r.params.value(QStringLiteral("folder"), QStringLiteral("layouts"));
    if (folder != QStringLiteral("layouts") && folder != QStringLiteral("setup") &&
        folder != QStringLiteral("images"))
        return TWebResponse::Status(
            400, QStringLiteral("Bad folder: only layouts, setup and images keep versions"));
    QJsonArray content;
    for (const TDeletedFile& d : FVersions.Deleted(folder))
        content.append(QJsonObject{{QStringLiteral("file"), d.rel},
                                   {QStringLiteral("name"), QFileInfo(d.rel).fileName()},
                                   {QStringLiteral("time"), d.lastSaved.toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("versions"), d.versions}});
    TWebResponse out;
    out.contentType = "application/json; charset=utf-8";
    out.body =
        QJsonDocument(QJsonObject{{QStringLiteral("content"), content}}).toJson(QJsonDocument::Compact);
    return out;
}

std::optional<TWebResponse> TRestDispatcher::KeepBeforeUpload(const QString& folder,
                                                              const QString& fileName) {
    const QString rel = folder + u'/' + fileName;
    // A nullopt means the caller may go on; for an unversioned name that happens without keeping
    // any copy.
    if (!TVersionStore::IsVersioned(rel))
        return std::nullopt; // the welcome picture: no versions
    std::lock_guard<std::mutex> lock(FSaveMutex);
    QString why;
    if (!FVersions.KeepCurrent(rel, &why, true))
        return TWebResponse::Status(
            500,
            QStringLiteral("Couldn't replace %1: the current picture could not be kept first (%2). Nothing "
                           "was changed.")
                .arg(fileName, why));
    return std::nullopt;
}

TWebResponse TRestDispatcher::DeleteTheme(const QString& fileName) {
    QString why;
    if (!IsPlainFileName(fileName, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad filename: %1").arg(why));
    const QString rel = QStringLiteral("images/") + fileName;
    {
        std::lock_guard<std::mutex> lock(FSaveMutex);
        if (QFileInfo(WorkPath(rel)).isFile() && !FVersions.KeepCurrent(rel, &why, true))
            return TWebResponse::Status(
                500,
                QStringLiteral("Couldn't delete %1: it could not be kept first (%2). Nothing was deleted.")
                    .arg(fileName, why));
    }
    return DeleteFile(QStringLiteral("images"), fileName);
}

TWebResponse TRestDispatcher::ReloadTablet(const TWebRequest& r) {
    if (r.method != "POST") {
        // HTTP expects a 405 to carry an Allow header naming the methods the route accepts.
        TWebResponse out = TWebResponse::Status(405, QStringLiteral("A reload needs a POST"));
        out.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
        return out;
    }
    FApp.RequestReload();
    return TWebResponse::Status(200, QStringLiteral("Lumetra is reloading... "));
}

void TRestDispatcher::RemoveInterruptedSaves() {
    // Adds up what was removed from the setup folder, the layouts folder and the version store,
    // and logs the total only when something was removed.
    int removed = lumetra::RemoveInterruptedSaves(WorkPath(QStringLiteral("setup"))) +
                  lumetra::RemoveInterruptedSaves(WorkPath(QStringLiteral("layouts"))) +
                  FVersions.RemoveInterruptedCopies();
    if (removed > 0)
        qInfo().noquote() << "web: removed" << removed << "temporary files of saves cut off before the start";
}

} // namespace lumetra::web
