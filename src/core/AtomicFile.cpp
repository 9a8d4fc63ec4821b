#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace {
constexpr const char* kTemporaryMark = ".lumetra-tmp-";
std::mutex gFaultsMutex;
std::optional<TDiskFaults> gFaults;

QString SystemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// How many of `wanted` bytes the simulated disk still takes; the rest fails
// as a full disk does.
size_t AllowedByFaults(size_t wanted) {
    std::lock_guard<std::mutex> lock(gFaultsMutex);
    if (!gFaults || gFaults->bytesFree < 0)
        return wanted;
    const size_t allowed = std::min<size_t>(wanted, static_cast<size_t>(gFaults->bytesFree));
    gFaults->bytesFree -= static_cast<qint64>(allowed);
    return allowed;
}

bool FaultOn(bool TDiskFaults::*which) {
    std::lock_guard<std::mutex> lock(gFaultsMutex);
    return gFaults && (*gFaults).*which;
}

// The whole buffer, or false with errno set: a short write on a full disk is
// retried once more, which then reports ENOSPC.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const size_t allowed = AllowedByFaults(size);
        if (allowed == 0) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t n = ::write(fd, data, allowed);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SyncFolder(const QString& folder) {
    if (FaultOn(&TDiskFaults::failFolderSync)) {
        errno = EIO;
        return false;
    }
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}
} // namespace

void SetDiskFaultsForTesting(std::optional<TDiskFaults> faults) {
    std::lock_guard<std::mutex> lock(gFaultsMutex);
    gFaults = faults;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error) {
    const QString name = QFileInfo(path).fileName();
    auto fail = [&](const QString& step, int err) {
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(step, name, SystemError(err));
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder of"), errno ? errno : EACCES);

    QByteArray tmpl = QFile::encodeName(path) + kTemporaryMark + "XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return fail(QStringLiteral("cannot create a temporary file for"), errno);
    auto abandon = [&](const QString& step, int err) {
        ::close(fd);
        ::unlink(tmpl.constData());
        return fail(step, err);
    };
    // A replaced file keeps its permissions; a new one is readable by all, as
    // a plain save would make it.
    struct stat old {};
    const mode_t mode = ::stat(QFile::encodeName(path).constData(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0)
        return abandon(QStringLiteral("cannot set the permissions of"), errno);
    if (!WriteAll(fd, data.constData(), static_cast<size_t>(data.size())))
        return abandon(QStringLiteral("cannot write"), errno);
    if (FaultOn(&TDiskFaults::failFileSync))
        return abandon(QStringLiteral("cannot flush"), EIO);
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("cannot flush"), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return abandon(QStringLiteral("cannot check"), errno);
    if (st.st_size != data.size())
        return abandon(QStringLiteral("wrong size written for"), EIO);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return fail(QStringLiteral("cannot close"), err);
    }
    // The temporary file's entry is made durable before it replaces the old
    // file: a folder that cannot be flushed is found while the old bytes are
    // still in place.
    if (!SyncFolder(folder)) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return fail(QStringLiteral("cannot flush the folder of"), err);
    }
    if (::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        return fail(QStringLiteral("cannot replace"), err);
    }
    // The new bytes are in place; only the rename itself may still be lost
    // in a power cut, which this flush settles.
    if (!SyncFolder(folder))
        return fail(QStringLiteral("saved but not confirmed on disk:"), errno);
    return true;
}

bool IsInterruptedSave(const QString& fileName) {
    static const QRegularExpression ours(QStringLiteral("^.+\\.lumetra-tmp-[A-Za-z0-9]{6}$"));
    // Earlier builds saved through "<name>.json.XXXXXX". A suffix shaped like
    // a word ("notes.json.backup", ".Backup", ".BEFORE") is an engineer's own
    // copy and stays; the random ones almost never look like that.
    static const QRegularExpression earlier(QStringLiteral("^.+\\.json\\.([A-Za-z0-9]{6})$"));
    static const QRegularExpression wordLike(QStringLiteral("^([A-Za-z][a-z]{5}|[A-Z]{6}|[0-9]{6})$"));
    if (ours.match(fileName).hasMatch())
        return true;
    const auto m = earlier.match(fileName);
    return m.hasMatch() && !wordLike.match(m.captured(1)).hasMatch();
}

int RemoveInterruptedSaves(const QString& folder) {
    int removed = 0;
    const QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!IsInterruptedSave(fi.fileName()) || (!fi.isFile() && !fi.isSymLink()))
            continue;
        if (QFile::remove(fi.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

} // namespace lumetra
