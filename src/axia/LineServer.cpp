/*
 * Runs a line-oriented TCP server on raw sockets. Start binds, listens and starts the accept
 * thread, and each accepted client gets its own thread that reads, splits lines and runs the
 * handler. One eventfd, written once by Stop and never read, wakes the accept thread and every
 * client thread out of poll; Stop then joins them all and closes every descriptor. Clients whose
 * threads have ended are joined and closed on the next accept. Replies and broadcasts share each
 * client's write lock, and a client marked broken is never written again.
 */
#include "LineServer.h"

#include "Guarded.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// A client that stops reading must not hold the UI thread in a broadcast.
constexpr int kSendTimeoutMs = 2000;

std::runtime_error SystemError(const QString& what) {
    return std::runtime_error(
        QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
}
} // namespace

bool TLineServer::Client::WriteLine(const QByteArray& text) {
    // The line and its CR LF go out under the lock in a loop, because send may take only part of
    // the bytes; a concurrent broadcast cannot slip between the pieces.
    const QByteArray bytes = text + "\r\n";
    std::lock_guard<std::mutex> g(FWriteLock);
    if (FBroken.load())
        return false;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(FFd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero or failed send, including the send timeout set at accept, marks the client broken
        // for good, so later writes return false at once.
        if (n <= 0) {
            FBroken.store(true);
            ::shutdown(FFd, SHUT_RDWR); // its reader ends and the thread goes
            return false;
        }
        sent += n;
    }
    return true;
}

TLineServer::~TLineServer() {
    Stop();
}

void TLineServer::Start(const QString& address, int port) {
    // A second Start while listening does nothing.
    if (FListen >= 0)
        return;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr) != 1)
        throw std::runtime_error(QStringLiteral("Invalid listening address %1").arg(address).toStdString());
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SystemError(QStringLiteral("Socket"));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0) {
        // The message is built before close, so close cannot change errno first.
        const auto err = SystemError(QStringLiteral("Could not bind socket %1:%2").arg(address).arg(port));
        ::close(fd);
        throw err;
    }
    // Created only after bind and listen succeed; a failed Start leaves FListen at -1, so Stop and
    // the destructor do nothing.
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0) {
        const auto err = SystemError(QStringLiteral("eventfd"));
        ::close(fd);
        throw err;
    }
    // Cleared so that a server stopped and started again accepts once more.
    FStopping.store(false);
    FListen = fd;
    FAccept = std::thread([this] { AcceptLoop(); });
}

void TLineServer::Stop() {
    if (FListen < 0)
        return;
    FStopping.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = ::write(FWake, &one, sizeof one); // stays readable: wakes every thread
    // The accept thread is joined first, so no client can be added to the list once it is taken
    // below.
    if (FAccept.joinable())
        FAccept.join();
    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        // Swapped out under the lock so the joins below run without holding it; Broadcast and
        // ClientCount then see an empty list.
        clients.swap(FClients);
    }
    for (auto& c : clients) {
        ::shutdown(c->FFd, SHUT_RDWR);
        if (c->FThread.joinable())
            c->FThread.join();
        ::close(c->FFd);
    }
    ::close(FListen);
    ::close(FWake);
    FListen = -1;
    FWake = -1;
}

void TLineServer::AcceptLoop() {
    while (!FStopping.load()) {
        pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        // The wake descriptor or a poll error ends the loop; a stop seen here leaves the pending
        // connection unaccepted.
        if (r < 0 || (fds[1].revents & POLLIN) || FStopping.load())
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int cfd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (cfd < 0)
            continue; // the peer gave up before we took it
        // 2000 ms becomes 2 s and 0 µs.
        timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
        ::setsockopt(cfd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        // Each new connection first joins and closes clients whose threads have finished, so the
        // list does not keep dead entries.
        ReapFinished();
        auto c = std::make_unique<Client>();
        c->FFd = cfd;
        Client* raw = c.get();
        std::lock_guard<std::mutex> g(FClientsLock);
        FClients.push_back(std::move(c));
        raw->FThread = std::thread([this, raw] { ClientLoop(raw); });
    }
}

void TLineServer::ReapFinished() {
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        for (auto it = FClients.begin(); it != FClients.end();) {
            // FDone is the last thing a client thread sets, so the join below returns promptly.
            if ((*it)->FDone.load()) {
                finished.push_back(std::move(*it));
                it = FClients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        c->FThread.join();
        ::close(c->FFd);
    }
}

void TLineServer::ClientLoop(Client* c) {
    QByteArray buffer;
    char chunk[4096];
    while (!FStopping.load()) {
        pollfd fds[2] = {{c->FFd, POLLIN, 0}, {FWake, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (fds[1].revents & POLLIN))
            break;
        const ssize_t n = ::recv(c->FFd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffer.append(chunk, n);
        qsizetype start = 0;
        // Example: a buffer holding "A\r\nB" gives the line "A" with start 3, and "B" stays in the
        // buffer for the next recv.
        for (qsizetype nl = buffer.indexOf('\n'); nl >= 0; nl = buffer.indexOf('\n', start)) {
            QByteArray line = buffer.mid(start, nl - start);
            if (line.endsWith('\r'))
                line.chop(1);
            start = nl + 1;
            if (FHandler && !FStopping.load()) {
                // One bad line never ends the connection.
                lumetra::Guarded("line server: handler", [&] { FHandler(*c, line); });
            }
        }
        buffer.remove(0, start);
        // Only the unfinished tail remains here, so more than kMaxLineBytes means a line with no
        // end yet, and the client is dropped.
        if (buffer.size() > kMaxLineBytes)
            break;
    }
    {
        // Marked broken under the write lock, so a broadcast already writing finishes its line and
        // none starts after this.
        std::lock_guard<std::mutex> g(c->FWriteLock);
        c->FBroken.store(true);
    }
    c->FDone.store(true);
}

// The clients lock is held across every write, so Stop and reaping cannot remove a client
// mid-write; a stalled client can hold it up to the send timeout.
int TLineServer::Broadcast(const QByteArray& text) {
    int written = 0;
    std::lock_guard<std::mutex> g(FClientsLock);
    for (auto& c : FClients)
        if (c->Alive() && c->WriteLine(text))
            ++written;
    return written;
}

int TLineServer::ClientCount() const {
    std::lock_guard<std::mutex> g(FClientsLock);
    int n = 0;
    for (const auto& c : FClients)
        n += c->Alive() ? 1 : 0;
    return n;
}
