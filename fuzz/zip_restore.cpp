// A backup archive restored into a working folder: ZIP reading, entry names
// that try to leave the folder, sizes that lie, limits.
#include "BackupArchive.h"
#include "FuzzSupport.h"

#include <QDirIterator>
#include <QFile>
#include <cstdlib>

namespace {

// Only the backup folders may ever hold what a restore writes.
void CheckNothingOutside(const QString& root) {
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name != QLatin1String("restore.zip") && !lumetra::web::BackupFolders().contains(name)) {
            fprintf(stderr, "restore left \"%s\" in the working folder\n", qPrintable(name));
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumetra::fuzz::App<QCoreApplication>();
    lumetra::fuzz::WorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = lumetra::fuzz::WorkDir() + QStringLiteral("/restore");
    QDir(root).removeRecursively();
    if (!QDir().mkpath(root))
        std::abort();
    const QString zip = root + QStringLiteral("/restore.zip");
    {
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    lumetra::web::TRestoreLimits limits;
    limits.maxTotalBytes = 8 * 1024 * 1024;
    limits.maxEntryBytes = 2 * 1024 * 1024;
    limits.maxEntries = 100;
    const auto result = lumetra::web::RestoreBackup(root, zip, limits);
    if (result.outcome == lumetra::web::TRestoreResult::Outcome::Restored && result.filesWritten < 0)
        std::abort();
    CheckNothingOutside(root);
    // Nor may anything land beside the working folder.
    if (QDir(lumetra::fuzz::WorkDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) !=
        QStringList{QStringLiteral("restore")})
        std::abort();
    return 0;
}
