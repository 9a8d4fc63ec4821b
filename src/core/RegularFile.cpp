#include "RegularFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumetra {

namespace {
QString SystemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};
} // namespace

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Non-blocking, so that opening a FIFO returns at once; the type is then
    // checked on the open descriptor, not on a name that could change.
    const TFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.Get() < 0)
        return fail(SystemError(errno));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return fail(SystemError(errno));
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return fail(QStringLiteral("file too large (%1 bytes, at most %2)").arg(st.st_size).arg(maxBytes));
    QByteArray data;
    data.resize(static_cast<qsizetype>(st.st_size));
    qint64 got = 0;
    while (got < st.st_size) {
        const ssize_t n = ::read(fd.Get(), data.data() + got, static_cast<size_t>(st.st_size - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(SystemError(errno));
        if (n == 0)
            break; // shrank while being read: take what is there
        got += n;
    }
    data.truncate(static_cast<qsizetype>(got));
    return data;
}

} // namespace lumetra
