/*
 * Builds and unpacks the backup ZIP of the working folder's layouts, images and setup folders with
 * libzip, and clears the temporary names that uploads, backups and restores leave when cut off.
 * WriteBackup adds each plain-named file as "folder/file" and has libzip write the archive when it
 * is closed. RestoreBackup checks every entry name, the declared sizes and the free space before
 * writing anything. It then inflates each entry into a ".restore-" staging folder while counting
 * the bytes really produced, and only then moves each staged file over its target through
 * ReplaceFile, which flushes and then renames. RemoveInterruptedLeftovers deletes the ".upload-",
 * ".backup-" and ".restore-" names these steps use.
 */
#include "BackupArchive.h"

#include "SafeNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <zip.h>

namespace lumetra::web {

namespace {
// Room kept free beside a restore, for the logs and the next saves.
constexpr qint64 kSpareBytes = 16LL * 1024 * 1024;
// Discarding instead of closing means an archive dropped on an error path is freed without
// writing: a half-built backup is never written out and an archive opened for reading is never
// changed.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// Closes an entry's read stream when it leaves scope, including every early return from the
// inflate loop.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Opens the file read-only only to reach fsync; it answers false when the file cannot be opened or
// the flush fails, and the descriptor is closed either way.
bool SyncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

// The order here is also the order in which WriteBackup adds entries and in which RestoreBackup
// creates its folders.
const QStringList& BackupFolders() {
    static const QStringList folders = {QStringLiteral("layouts"), QStringLiteral("images"),
                                        QStringLiteral("setup")};
    return folders;
}

// The source's bytes are forced to disk before the rename, so the target name never points at data
// that a power cut could leave unwritten. rename replaces an existing target in one step, and it
// fails when source and target are on different file systems.
bool ReplaceFile(const QString& source, const QString& target, QString* error) {
    if (!SyncFile(source)) {
        if (error)
            *error = QStringLiteral("cannot flush %1").arg(QFileInfo(source).fileName());
        return false;
    }
    if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// Matches names directly in the working folder only, hidden ones included, since every pattern
// starts with a dot.
int RemoveInterruptedLeftovers(const QString& workDir) {
    const QDir root(workDir);
    int removed = 0;
    const QFileInfoList found = root.entryInfoList(
        {QStringLiteral(".upload-*"), QStringLiteral(".backup-*.zip"), QStringLiteral(".restore-*")},
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : found) {
        // Only what the server itself makes: a plain file or, for a restore,
        // a plain folder; a link is removed as a link, never followed.
        bool ok = false;
        // isFile and isDir follow links, so isSymLink is tested first: a link named ".restore-x"
        // that points at a folder is unlinked, and the folder it points to is never emptied.
        if (fi.isSymLink() || fi.isFile())
            ok = QFile::remove(fi.absoluteFilePath());
        else if (fi.isDir() && fi.fileName().startsWith(QStringLiteral(".restore-")))
            ok = QDir(fi.absoluteFilePath()).removeRecursively();
        // Only successful removals count; a plain folder named ".upload-x" or ".backup-x.zip" is
        // left in place and not counted.
        if (ok)
            ++removed;
    }
    return removed;
}

bool WriteBackup(const QString& workDir, const QString& zipPath, QString* error) {
    int code = 0;
    // ZIP_TRUNCATE lets this write over a file already at zipPath, such as the empty temporary
    // file GetBackup creates first.
    ZipPtr zip(zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        if (error)
            *error = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        return false;
    }
    const QDir root(workDir);
    for (const QString& folder : BackupFolders()) {
        const QDir dir(root.filePath(folder));
        // Only files directly in each folder are taken, sorted by name; subfolders and anything
        // below them are left out.
        const QStringList files = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : files) {
            // A name that IsPlainFileName refuses is left out of the backup without an error.
            if (!IsPlainFileName(name))
                continue;
            const QByteArray source = QFile::encodeName(dir.filePath(name));
            // Offset 0 and length -1 take the whole file. libzip reads it only when the archive is
            // written at zip_close, so a file that cannot be read shows up as a zip_close failure.
            zip_source_t* src = zip_source_file(zip.get(), source.constData(), 0, -1);
            if (!src) {
                if (error)
                    *error = QString::fromUtf8(zip_strerror(zip.get()));
                return false;
            }
            // ZIP tools expect "/" between folder and file.
            const QByteArray entry = (folder + u'/' + name).toUtf8();
            const zip_int64_t index = zip_file_add(zip.get(), entry.constData(), src, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // A failed zip_file_add leaves the source unowned, so it is freed here; after a
                // successful add the archive owns it.
                zip_source_free(src);
                if (error)
                    *error = QString::fromUtf8(zip_strerror(zip.get()));
                return false;
            }
            // Level 0 asks for Deflate's default level.
            zip_set_file_compression(zip.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
        }
    }
    // The handle is released from ZipPtr so that it is not discarded after zip_close has already
    // freed it on success. On failure it stays open, and the error is read from it before it is
    // discarded.
    zip_t* raw = zip.release();
    if (zip_close(raw) != 0) {
        if (error)
            *error = QString::fromUtf8(zip_strerror(raw));
        zip_discard(raw);
        return false;
    }
    return true;
}

TRestoreResult RestoreBackup(const QString& workDir, const QString& zipPath, const TRestoreLimits& limits) {
    using Outcome = TRestoreResult::Outcome;
    TRestoreResult result;
    // Sets the outcome and message and returns a copy of result, so entriesSkipped counted so far
    // still travels with a refusal.
    auto fail = [&result](Outcome o, const QString& message) {
        result.outcome = o;
        result.message = message;
        return result;
    };

    int code = 0;
    // ZIP_CHECKCONS makes libzip refuse an archive whose structure is inconsistent at open time,
    // before any entry is looked at.
    ZipPtr zip(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!zip)
        return fail(Outcome::NotAnArchive, QStringLiteral("The backup is not a ZIP archive."));
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0)
        return fail(Outcome::NotAnArchive, QStringLiteral("The backup is not a ZIP archive."));
    // Example: with maxEntries 1000, an archive of 1001 entries is refused as TooLarge before a
    // single name is read.
    if (count > limits.maxEntries)
        return fail(
            Outcome::TooLarge,
            QStringLiteral("The backup holds %1 entries, more than %2.").arg(count).arg(limits.maxEntries));

    // Names first: a hostile entry refuses the whole archive before any byte
    // is inflated.
    struct Planned {
        zip_uint64_t index;
        TArchiveEntryName name;
    };
    std::vector<Planned> planned;
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS returns names converted to UTF-8 even when the archive does not flag
        // them as UTF-8, so fromUtf8 below reads them correctly.
        const char* raw = zip_get_name(zip.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            return fail(Outcome::NotAnArchive, QStringLiteral("The backup has an unreadable entry."));
        const QString name = QString::fromUtf8(raw);
        const TArchiveEntryName entry = ClassifyArchiveEntry(name, BackupFolders());
        if (entry.kind == TArchiveEntryName::Kind::Hostile)
            return fail(Outcome::Hostile,
                        QStringLiteral("The backup entry \"%1\" would be written outside the working folder.")
                            .arg(name.left(200)));
        // An ignored entry is only counted; it is neither stat'ed nor inflated.
        if (entry.kind == TArchiveEntryName::Kind::Ignored) {
            ++result.entriesSkipped;
            continue;
        }
        planned.push_back({zip_uint64_t(i), entry});
    }

    // What the archive says it holds is checked before a byte is written: a
    // small archive may unpack to gigabytes. What it really unpacks to is
    // counted again below, since the sizes it states may lie.
    qint64 declared = 0;
    for (const Planned& p : planned) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry whose uncompressed size is not stated cannot be weighed against the limits, so
        // it is refused as unreadable.
        if (zip_stat_index(zip.get(), p.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return fail(Outcome::NotAnArchive, QStringLiteral("The backup has an unreadable entry."));
        if (st.size > zip_uint64_t(limits.maxEntryBytes))
            return fail(Outcome::TooLarge,
                        QStringLiteral("The backup entry \"%1/%2\" is larger than %3 bytes.")
                            .arg(p.name.folder, p.name.file)
                            .arg(limits.maxEntryBytes));
        // Example: with maxTotalBytes 100 MB, entries stating 60 MB and 50 MB are refused on the
        // second one, since the sum reaches 110 MB.
        declared += qint64(st.size);
        if (declared > limits.maxTotalBytes)
            return fail(
                Outcome::TooLarge,
                QStringLiteral("The backup unpacks to more than %1 bytes.").arg(limits.maxTotalBytes));
    }
    // Staged copies and the files they replace stand side by side for a moment.
    const QStorageInfo volume(workDir);
    // Adds kSpareBytes (16 MiB). Example: 100 MiB declared with 110 MiB free gives 116 MiB needed,
    // which is refused as NoSpace. When the volume cannot be queried, the check is skipped.
    if (volume.isValid() && volume.bytesAvailable() >= 0 && declared + kSpareBytes > volume.bytesAvailable())
        return fail(Outcome::NoSpace,
                    QStringLiteral("The backup unpacks to %1 bytes; the working folder has %2 bytes free.")
                        .arg(declared)
                        .arg(volume.bytesAvailable()));

    // Staging inside workDir keeps each later rename on one file system. QTemporaryDir removes the
    // folder and any partial files it holds when it leaves scope, on every return path.
    QTemporaryDir staging(QDir(workDir).filePath(QStringLiteral(".restore-XXXXXX")));
    if (!staging.isValid())
        return fail(Outcome::WriteFailed,
                    QStringLiteral("Failed to extract backup... Some Files might be in use."));
    for (const QString& folder : BackupFolders())
        QDir(staging.path()).mkpath(folder);

    qint64 total = 0;
    std::vector<std::pair<QString, QString>> moves; // staged file, target
    // One 64 KiB buffer serves every entry, so memory use does not depend on entry sizes.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (const Planned& p : planned) {
        std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip.get(), p.index, 0));
        if (!in)
            return fail(Outcome::NotAnArchive,
                        QStringLiteral("The backup entry \"%1/%2\" cannot be read: %3")
                            .arg(p.name.folder, p.name.file, QString::fromUtf8(zip_strerror(zip.get()))));
        const QString rel = p.name.folder + u'/' + p.name.file;
        const QString stagedPath = QDir(staging.path()).filePath(rel);
        QFile out(stagedPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(Outcome::WriteFailed,
                        QStringLiteral("Failed to extract backup... Some Files might be in use."));
        qint64 entryBytes = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0)
                return fail(Outcome::NotAnArchive,
                            QStringLiteral("The backup entry \"%1\" is damaged.").arg(rel));
            if (n == 0)
                break;
            entryBytes += n;
            total += n;
            // Both limits are tested before the chunk is written, so a staged file never holds
            // more than maxEntryBytes, whatever size the archive declared.
            if (entryBytes > limits.maxEntryBytes)
                return fail(Outcome::TooLarge,
                            QStringLiteral("The backup entry \"%1\" is larger than %2 bytes.")
                                .arg(rel)
                                .arg(limits.maxEntryBytes));
            if (total > limits.maxTotalBytes)
                return fail(
                    Outcome::TooLarge,
                    QStringLiteral("The backup unpacks to more than %1 bytes.").arg(limits.maxTotalBytes));
            if (out.write(buffer.constData(), n) != n)
                return fail(Outcome::WriteFailed,
                            QStringLiteral("Failed to extract backup... Some Files might be in use."));
        }
        // The data is only flushed into the file here; ReplaceFile forces it to disk before the
        // rename.
        if (!out.flush())
            return fail(Outcome::WriteFailed,
                        QStringLiteral("Failed to extract backup... Some Files might be in use."));
        out.close();
        // Only queued at this point: no target is touched until every planned entry has been
        // inflated and checked.
        moves.emplace_back(stagedPath, QDir(workDir).filePath(rel));
    }

    // The target folders may be missing in a fresh working folder, and rename does not create
    // them.
    for (const QString& folder : BackupFolders())
        QDir(workDir).mkpath(folder);
    // Files are replaced one by one in archive order; the renames already done stay in place if a
    // later one fails.
    for (const auto& [staged, target] : moves) {
        QString error;
        if (!ReplaceFile(staged, target, &error))
            return fail(Outcome::WriteFailed,
                        QStringLiteral("Failed to extract backup... Some Files might be in use."));
        ++result.filesWritten;
    }
    result.outcome = Outcome::Restored;
    return result;
}

} // namespace lumetra::web
