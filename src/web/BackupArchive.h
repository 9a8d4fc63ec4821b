#pragma once
// Backup and restore of the configuration folders (layouts, images, setup) as
// a ZIP archive.

#include "WebSettings.h"

#include <QString>
#include <QStringList>

namespace lumetra::web {

// The folders a backup holds and a restore may write.
const QStringList& BackupFolders();

// Writes a new archive at `zipPath` with every file directly in the backup
// folders of `workDir`, Deflate-compressed, named "folder/file".
bool WriteBackup(const QString& workDir, const QString& zipPath, QString* error);

struct TRestoreResult {
    enum class Outcome {
        Restored,
        NotAnArchive, // unreadable or not a ZIP file
        Hostile,      // an entry would leave the working folder
        TooLarge,     // entry count or uncompressed size beyond the limits
        NoSpace,      // the working folder has no room for what it unpacks to
        WriteFailed   // extraction or replacing a file failed
    };
    Outcome outcome = Outcome::WriteFailed;
    QString message;
    int filesWritten = 0;
    int entriesSkipped = 0;
};

// Extracts `zipPath` into `workDir`. Every entry is first extracted into a
// staging folder inside `workDir`, counting the bytes really inflated (the
// sizes an archive declares may lie); only when all of them are in and
// within the limits is each file moved over its target, one atomic rename per
// file. On any refusal nothing in the working folder changes.
TRestoreResult RestoreBackup(const QString& workDir, const QString& zipPath, const TRestoreLimits& limits);

// Replaces `target` by `source` in one rename (both on the same file system);
// the data is flushed to disk first.
bool ReplaceFile(const QString& source, const QString& target, QString* error);

// Removes what uploads, backups and restores cut off by a crash or a power
// cut left in the working folder (".upload-*", ".backup-*.zip" and
// ".restore-*" folders): each would otherwise stay for good, and a tablet
// that loses power now and then would fill its disk with them. Call it before
// the server takes requests, when none of them can be in use. Returns how
// many were removed.
int RemoveInterruptedLeftovers(const QString& workDir);

} // namespace lumetra::web
