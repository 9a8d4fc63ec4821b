/*
 * Runs a TCP listener on a thread of its own that records each newline-terminated line from its
 * single client and can answer through a hook. Run polls the listening socket, an eventfd used
 * only to wake it, and the current client. Other threads reach FClient, FLines and FHook only
 * under FM. Stop does nothing unless Listen started the thread. Otherwise it wakes the thread,
 * joins it and only then closes the descriptors.
 */
#include "LinePeer.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::test {

LinePeer::~LinePeer() {
    Stop();
}

bool LinePeer::Listen(const QString& address, int port) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0)
        return false;
    // SO_REUSEADDR lets a test bind the same address and port right after an earlier peer closed
    // it.
    const int on = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1)
        return false;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(FListen, 8) != 0) {
        ::close(FListen);
        FListen = -1;
        return false;
    }
    // A write to this eventfd makes poll in Run return at once, so Stop need not wait out the 50
    // ms poll timeout.
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FThread = std::thread([this] { Run(); });
    return true;
}

void LinePeer::Stop() {
    if (!FThread.joinable())
        return;
    // The flag is set before the wake-up write, so the woken thread sees it and leaves its loop.
    FStop.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FWake, &one, sizeof one);
    FThread.join();
    // Descriptors are closed only after the join, so the thread can never poll a closed or reused
    // descriptor.
    std::lock_guard<std::mutex> g(FM);
    CloseClientLocked();
    ::close(FListen);
    ::close(FWake);
    FListen = FWake = -1;
}

void LinePeer::SetHook(Hook hook) {
    std::lock_guard<std::mutex> g(FM);
    FHook = std::move(hook);
}

bool LinePeer::Send(const QByteArray& bytes) {
    std::lock_guard<std::mutex> g(FM);
    if (FClient < 0)
        return false;
    return ::send(FClient, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void LinePeer::DropClient() {
    // Only the peer's thread closes descriptors (it may be reading this one);
    // shutting the connection down makes that thread see the end and close it.
    std::lock_guard<std::mutex> g(FM);
    if (FClient >= 0)
        ::shutdown(FClient, SHUT_RDWR);
}

void LinePeer::CloseClientLocked() {
    if (FClient >= 0) {
        ::shutdown(FClient, SHUT_RDWR);
        ::close(FClient);
        FClient = -1;
    }
}

QStringList LinePeer::Lines() const {
    std::lock_guard<std::mutex> g(FM);
    return DetachedCopy(FLines);
}

void LinePeer::ClearLines() {
    std::lock_guard<std::mutex> g(FM);
    FLines.clear();
}

bool LinePeer::HasClient() const {
    std::lock_guard<std::mutex> g(FM);
    return FClient >= 0;
}

bool LinePeer::WaitForLines(const std::function<bool(const QStringList&)>& pred, int timeoutMs) const {
    return WaitFor([&] { return pred(Lines()); }, timeoutMs);
}

void LinePeer::Run() {
    QByteArray buffer;
    char chunk[4096];
    while (!FStop.load()) {
        int client;
        {
            std::lock_guard<std::mutex> g(FM);
            // The client is copied under the lock and polled without it, so Send and DropClient
            // are not held up while poll waits.
            client = FClient;
        }
        pollfd fds[3] = {{FListen, POLLIN, 0}, {FWake, POLLIN, 0}, {client, POLLIN, 0}};
        // With no client only the first two entries are polled; the 50 ms timeout rechecks FStop
        // even without a wake-up.
        const int n = ::poll(fds, client >= 0 ? 3 : 2, 50);
        if (n <= 0 || FStop.load())
            continue;
        if (fds[0].revents & POLLIN) {
            const int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                std::lock_guard<std::mutex> g(FM);
                CloseClientLocked();
                FClient = c;
                // A partial line left by the replaced client must not be joined to the new
                // client's first bytes.
                buffer.clear();
                FConnections.fetch_add(1);
            }
            continue;
        }
        if (client >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t r = ::recv(client, chunk, sizeof chunk, 0);
            std::lock_guard<std::mutex> g(FM);
            // If the client changed while recv ran unlocked, these bytes belong to a replaced
            // connection and are thrown away.
            if (client != FClient)
                continue; // dropped meanwhile
            // Zero means the client closed and a negative count an error; either way the
            // connection is closed here, on the peer's thread.
            if (r <= 0) {
                CloseClientLocked();
                continue;
            }
            buffer.append(chunk, r);
            // Each LF ends a line and a CR just before it is dropped, so "SRC\r\n" and "SRC\n"
            // both record "SRC".
            for (qsizetype lf; (lf = buffer.indexOf('\n')) >= 0;) {
                QString line = QString::fromUtf8(buffer.left(lf));
                buffer.remove(0, lf + 1);
                if (line.endsWith(QLatin1Char('\r')))
                    line.chop(1);
                FLines.append(line);
                // The hook runs while FM is held, so it must not call Lines, Send or any other
                // member of this peer that takes FM.
                if (FHook) {
                    const QByteArray reply = FHook(line);
                    if (!reply.isEmpty() && FClient >= 0)
                        ::send(FClient, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
                }
            }
        }
    }
}

} // namespace lumetra::test
