/*
 * Provides POSIX socket helpers for tests: IPv4 TCP listeners, ports that are bound but never
 * listen, blocking connects, a full-send loop, and reads bounded by poll. The reads return
 * whatever arrived when the time runs out. One QElapsedTimer spans all poll calls, so the total
 * wait stays within the timeout. Counts of descriptors and threads come from /proc/self.
 */
#include "NetTestPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::test {

namespace {
// port is both input and output: 0 lets the kernel choose, and getsockname writes the chosen port
// back. A failed bind throws.
int BoundSocket(const char* address, int& port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The receive buffer is set only when positive; 0 keeps the kernel default.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw std::runtime_error("bind");
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}
} // namespace

// The backlog of 128 lets connections complete in the kernel before Accept is called.
TestListener::TestListener(const char* address, int port, int receiveBuffer) : FPort(port) {
    FFd = BoundSocket(address, FPort, receiveBuffer);
    ::listen(FFd, 128);
}

TestListener::~TestListener() {
    ::close(FFd);
}

// Returns -1 on timeout or poll error; otherwise returns accept4's result.
int TestListener::Accept(int timeoutMs) {
    pollfd p{FFd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return -1;
    return ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
}

// The port is bound but never listening, so connection attempts to it are refused.
RefusingPort::RefusingPort(const char* address) {
    FPort = 0;
    FFd = BoundSocket(address, FPort);
}

RefusingPort::~RefusingPort() {
    ::close(FFd);
}

// Blocks until connected; on failure it closes the socket and returns -1.
int ConnectTo(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE. A return of 0 counts as failure so the loop cannot spin.
bool SendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Stops at count lines, at timeout, or at close or error. A single read holding several lines can
// push the result past count. Bytes after the last LF are discarded.
QList<QByteArray> ReadLines(int fd, int count, int timeoutMs) {
    QList<QByteArray> lines;
    QByteArray buf;
    QElapsedTimer t;
    t.start();
    while (lines.size() < count && t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // The remaining time is floored at 1 ms, since 0 would return at once and a negative value
        // would wait forever.
        if (::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed()))) <= 0)
            break;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buf.append(chunk, n);
        for (qsizetype lf = buf.indexOf('\n'); lf >= 0; lf = buf.indexOf('\n')) {
            QByteArray line = buf.left(lf);
            if (line.endsWith('\r'))
                line.chop(1);
            lines.append(line);
            buf.remove(0, lf + 1);
        }
    }
    return lines;
}

// closed becomes true only on end of stream or a read error, not on timeout.
QByteArray ReadFor(int fd, int timeoutMs, bool* closed) {
    QByteArray out;
    if (closed)
        *closed = false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed()))) <= 0)
            break;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (closed)
                *closed = true;
            break;
        }
        out.append(chunk, n);
    }
    return out;
}

// Discards any data while waiting. Returns true on end of stream or a hard error such as a reset,
// and false if the timeout passes first.
bool WaitClosed(int fd, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, timeoutMs - t.elapsed()))) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
    return false;
}

int OpenDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// /proc/self/task holds one directory per thread.
int ThreadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace lumetra::test
