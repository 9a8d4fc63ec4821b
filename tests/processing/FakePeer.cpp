/*
 * Serves a scripted TCP listener for tests. Listen binds the socket and starts a thread running
 * Run, which polls the listening socket in 50 ms slices and accepts one connection at a time. Each
 * connection is wrapped in a FakeConnection, handed to the script, and then shut down and closed.
 * FakeConnection reads and writes through the peer's stop flag, so each of their waits ends within
 * one slice of Stop setting it. The destructor calls Stop, which joins the thread before closing
 * the listening socket.
 */
#include "FakePeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::test {

namespace {
// Short waits, so that Stop is seen at once.
constexpr int kSliceMs = 50;
} // namespace

bool FakeConnection::Stopping() const {
    return FStop->load();
}

// Bytes after the marker stay in FBuffer for the next call, so a chunk holding two lines yields
// them over two calls. The deadline is checked only between poll slices, so a call can overrun
// timeoutMs by up to one slice.
bool FakeConnection::ReadUntil(const QByteArray& marker, QByteArray* out, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const qsizetype at = FBuffer.indexOf(marker);
        if (at >= 0) {
            *out = FBuffer.left(at + marker.size());
            FBuffer.remove(0, at + marker.size());
            return true;
        }
        if (Stopping() || std::chrono::steady_clock::now() >= deadline)
            return false;
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
        // Zero means the client closed its end and negative means a receive error; either ends the
        // read.
        if (n <= 0)
            return false;
        FBuffer.append(chunk, n);
    }
}

bool FakeConnection::ReadLine(QByteArray* line, int timeoutMs) {
    if (!ReadUntil("\n", line, timeoutMs))
        return false;
    line->chop(1);
    return true;
}

bool FakeConnection::Send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (Stopping())
            return false;
        pollfd p{FFd, POLLOUT, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        if (p.revents & (POLLERR | POLLHUP))
            return false;
        const ssize_t n =
            ::send(FFd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

FakePeer::~FakePeer() {
    Stop();
}

bool FakePeer::Listen(const QString& address, int port, Script script) {
    FScript = std::move(script);
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0)
        return false;
    const int on = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    socklen_t len = sizeof sa;
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1 ||
        ::bind(FListen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(FListen, 8) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(FListen);
        FListen = -1;
        return false;
    }
    // getsockname reads back the port the kernel chose, which is what Port() reports when 0 was
    // asked for.
    FPort = ntohs(sa.sin_port);
    FThread = std::thread([this] { Run(); });
    return true;
}

void FakePeer::Stop() {
    // The flag is set before the join so that Run, and any script blocked in a read or write,
    // leaves its current poll slice and returns.
    FStop.store(true);
    if (FThread.joinable())
        FThread.join();
    if (FListen >= 0)
        ::close(FListen);
    FListen = -1;
}

void FakePeer::Run() {
    while (!FStop.load()) {
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0)
            continue;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // fetch_add returns the old count, so the first connection gets number 1.
        const int number = FConnections.fetch_add(1) + 1;
        FakeConnection c(fd, number, &FStop);
        if (FScript)
            FScript(c);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

} // namespace lumetra::test
