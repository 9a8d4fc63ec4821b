/*
 * Serves many TCP clients as line streams from one listening socket, on a reactor thread that each
 * server creates in Start. On that thread AcceptReady admits each connection through AddClient, or
 * turns it away when the total, per-address or descriptor limits are reached. Readiness of an
 * admitted session goes to ClientReady, which frames bytes into lines for FHandler and calls Flush
 * for queued output. WriteLine and Broadcast may run on any thread: WriteLine sends directly or
 * queues, and posts ArmWrite or a close to the thread. FClients is guarded by FClientsLock, and
 * each client's output by its own FMutex.
 */
#include "LineServer.h"

#include "Guarded.h"
#include "HostResolver.h"
#include "LineFramer.h"
#include "NetReactor.h"
#include "TrafficLog.h"

#include <QDebug>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Accepts per wake-up: a connection storm cannot keep the thread from the
// clients it already serves.
constexpr int kAcceptsPerRound = 64;
// Bounds the bytes one ClientReady call reads from one client, so a fast sender cannot hold the
// thread from the other sessions.
constexpr qsizetype kReadBudgetBytes = 256 * 1024;
// Idle seconds before TCP keep-alive probes start on a served connection (TCP_KEEPIDLE).
constexpr int kKeepAliveSeconds = 10;
// Room in the kernel's queue for a burst of connections: a full queue drops
// the next host's handshake, and it retries only a second later.
constexpr int kListenBacklog = 1024;

QString ErrnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Reads errno when called, so it must be built before any other call can change errno.
std::runtime_error SystemError(const QString& what) {
    return std::runtime_error(QStringLiteral("%1: %2").arg(what, ErrnoText(errno)).toStdString());
}

// A spare descriptor: when the process has none left, closing this frees exactly one slot, so a
// waiting peer can be accepted and closed. Returns -1 on failure, and callers test FReserve >= 0.
int OpenReserve() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

// Owned by FClients through a shared_ptr. The socket watch holds only a weak_ptr, so the watch
// does not keep a removed session alive.
struct TLineServer::TSession {
    TSession(qsizetype maxLine, bool keepEmpty) : framer(maxLine, keepEmpty) {}
    Client client;
    QString peerAddress; // the client's address, without its port
    TLineFramer framer;
    qint64 lastHeardMs = 0;
    // Zero means no timer is armed; ArmWrite and CloseClient rely on this.
    TNetReactor::TTimerId idleTimer = 0;
    TNetReactor::TTimerId sendTimer = 0;
};

// Callable from any thread; it appends CR LF and works under the client's mutex. It returns false
// once the socket is closed or a close has been asked for.
bool TLineServer::Client::WriteLine(const QByteArray& text) {
    if (lumetra::TrafficLogEnabled())
        lumetra::TrafficLog(FTrafficName, '>', text);
    const QByteArray bytes = text + "\r\n";
    TLineServer* server = FServer;
    std::lock_guard<std::mutex> g(FMutex);
    if (FFd < 0 || FCloseAsked)
        return false;
    // Unsent bytes plus the new line are checked against the cap: with a 4 MiB cap, 3.9 MiB
    // pending and a 200 KiB line, the line is refused. CloseClient is posted to the I/O thread,
    // because it changes state that only that thread uses.
    if (FOut.size() - FOutOffset + bytes.size() > server->FOptions.maxQueuedBytes) {
        FCloseAsked = true;
        server->FReactor->Post([server, id = FId, cap = server->FOptions.maxQueuedBytes] {
            server->CloseClient(id, QStringLiteral("it reads nothing: send queue over %1 bytes").arg(cap));
        });
        return false;
    }
    qsizetype from = 0;
    // An empty queue lets the line go straight to the socket from this thread; a full send leaves
    // nothing queued.
    if (FOut.size() == FOutOffset) {
        const ssize_t n = ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == bytes.size())
            return true;
        // Any error other than a full socket or an interrupted call ends the client, again through
        // the I/O thread.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            FCloseAsked = true;
            server->FReactor->Post([server, id = FId, err = errno] {
                server->CloseClient(id, QStringLiteral("send: %1").arg(ErrnoText(err)));
            });
            return false;
        }
        // On EAGAIN n is -1 and nothing was sent, so from is 0. Example: a 10-byte line of which
        // send took 4 leaves 6 bytes queued at offset 0. The stall clock starts now, and ArmWrite
        // adds write interest and the send timer.
        from = std::max<ssize_t>(n, 0);
        // The queue was fully sent (size equals offset), so clearing it and the offset reuses the
        // buffer.
        FOut.clear();
        FOutOffset = 0;
        FStallSinceMs = server->FOptions.clock->NowMs();
        FOut.append(bytes.constData() + from, bytes.size() - from);
        server->FReactor->Post([server, id = FId] { server->ArmWrite(id); });
        return true;
    }
    // Bytes are already waiting, so this line goes behind them to keep the order; the partial send
    // that started the queue already posted ArmWrite.
    FOut.append(bytes);
    return true;
}

bool TLineServer::Client::Alive() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FFd >= 0 && !FCloseAsked;
}

TLineServer::TLineServer() : TLineServer(TOptions{}) {}

TLineServer::TLineServer(TOptions options) : FOptions(std::move(options)) {}

TLineServer::~TLineServer() {
    Stop();
}

// Does nothing when already listening. It throws on a bad address, or when socket, bind, listen or
// the reactor fail, and closes the socket on each of these.
void TLineServer::Start(const QString& address, int port) {
    if (FListen >= 0)
        return;
    if (!FOptions.clock)
        FOptions.clock = lumetra::net::SteadyClock();
    TNetAddress a;
    if (!lumetra::net::ParseLiteralAddress(address, port, a))
        throw std::runtime_error(QStringLiteral("Invalid listening address %1").arg(address).toStdString());
    const int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw SystemError(QStringLiteral("Socket"));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a.storage), a.length) != 0 ||
        ::listen(fd, kListenBacklog) != 0) {
        // Built before close, so the message carries the errno of bind or listen.
        const auto err = SystemError(QStringLiteral("Could not bind socket %1:%2").arg(address).arg(port));
        ::close(fd);
        throw err;
    }
    // With port 0 the kernel picks a free port; FPort records the one actually bound, and the
    // reactor name and logs use it.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    FPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    try {
        FReactor = std::make_unique<TNetReactor>(QStringLiteral("%1 :%2").arg(FOptions.name).arg(FPort));
    } catch (...) {
        ::close(fd);
        throw;
    }
    // State of one run is reset here, so a server started again after Stop logs its warnings
    // afresh.
    FReserve = OpenReserve();
    FStopping.store(false);
    FCapLogged = false;
    FExhaustionLogged = false;
    FAddressLogged.clear();
    FListen = fd;
    // Registration of the listener is posted so it runs on the I/O thread, where every other Watch
    // and Modify call in this file also runs.
    FReactor->Post([this] { FReactor->Watch(FListen, EPOLLIN, [this](uint32_t) { AcceptReady(); }); });
}

void TLineServer::Stop() {
    if (FListen < 0)
        return;
    // Set before teardown: a handler in flight then skips FHandler, and a pending pause timer does
    // not watch the listener again.
    FStopping.store(true);
    // Teardown runs on the I/O thread (a handler in progress finishes
    // first), then the thread is joined.
    FReactor->Post([this] { Teardown(); });
    FReactor->Barrier();
    FReactor.reset();
    // Closed only after the thread is gone, since AcceptReady and the pause timer may reopen the
    // reserve there.
    if (FReserve >= 0)
        ::close(FReserve);
    FReserve = -1;
    FListen = -1;
}

void TLineServer::Teardown() {
    // The map is swapped out under the lock, so ClientCount, QueuedBytes and Broadcast on other
    // threads see no clients from here on. Setting each FFd to -1 under its mutex makes a
    // concurrent WriteLine return false.
    std::map<quint64, std::shared_ptr<TSession>> clients;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        clients.swap(FClients);
    }
    for (auto& [id, s] : clients) {
        FReactor->CancelTimer(s->idleTimer);
        FReactor->CancelTimer(s->sendTimer);
        std::lock_guard<std::mutex> g(s->client.FMutex);
        if (s->client.FFd >= 0) {
            FReactor->Unwatch(s->client.FFd);
            ::close(s->client.FFd);
            s->client.FFd = -1;
        }
    }
    for (auto& [id, h] : FHeld) {
        FReactor->CancelTimer(h.timer);
        FReactor->Unwatch(h.fd);
        ::close(h.fd);
    }
    FHeld.clear();
    FHeldCount.store(0);
    FPerAddress.clear();
    FReactor->Unwatch(FListen);
    ::close(FListen);
}

// Accepts at most kAcceptsPerRound connections. EAGAIN ends the round, and errors caused by a peer
// that left are skipped. Any other error logs once, frees a waiting peer if descriptors ran out,
// and pauses accepting.
void TLineServer::AcceptReady() {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        FAcceptCalls.fetch_add(1);
        TNetAddress peer;
        // accept4 reads this length as the buffer size and writes back the size of the address it
        // stored.
        peer.length = sizeof peer.storage;
        const int fd = ::accept4(FListen, reinterpret_cast<sockaddr*>(&peer.storage), &peer.length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            if (err == EINTR || err == ECONNABORTED || err == EPROTO)
                continue;
            // One warning per run of failures: a successful accept clears the flag.
            if (!FExhaustionLogged)
                qWarning().noquote() << FOptions.name << FPort << "cannot accept:" << ErrnoText(err)
                                     << "- pausing, waiting clients are turned away";
            FExhaustionLogged = true;
            if ((err == EMFILE || err == ENFILE) && FReserve >= 0) {
                // The reserve makes room to take the waiting peer off the
                // queue and close it: it learns at once instead of hanging,
                // and the listener stops reporting it as ready.
                ::close(FReserve);
                FReserve = -1;
                // The peer's address is not needed; the connection is closed at once and counted
                // as turned away.
                const int turned = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (turned >= 0) {
                    ::close(turned);
                    FTurnaways.fetch_add(1);
                }
                // This may fail again if another descriptor took the slot; the pause timer then
                // retries.
                FReserve = OpenReserve();
            }
            PauseAccepting();
            return;
        }
        FExhaustionLogged = false;
        bool full = false;
        {
            std::lock_guard<std::mutex> g(FClientsLock);
            // Counted under the lock, because other threads read FClients through ClientCount and
            // Broadcast.
            full = int(FClients.size()) >= FOptions.maxClients;
        }
        if (full) {
            if (!FCapLogged)
                qWarning().noquote() << FOptions.name << FPort << "has" << FOptions.maxClients
                                     << "clients: further ones are turned away";
            FCapLogged = true;
            TurnAway(fd);
            continue;
        }
        // Cleared so that reaching the cap again is logged again.
        FCapLogged = false;
        const QString address = lumetra::net::AddressText(peer);
        // A limit of 0 or less disables the per-address check. With a limit of 2, a third
        // connection from an address holding 2 is turned away.
        if (FOptions.maxClientsPerAddress > 0) {
            const auto it = FPerAddress.find(address);
            if (it != FPerAddress.end() && it->second >= FOptions.maxClientsPerAddress) {
                // Once per address for the server's run: a host that keeps
                // redialling would otherwise write a line per attempt.
                constexpr std::size_t kMaxLoggedAddresses = 1024;
                // The set stops growing at 1024 addresses; addresses past that are turned away
                // without a warning.
                if (FAddressLogged.size() < kMaxLoggedAddresses && FAddressLogged.insert(address).second)
                    qWarning().noquote()
                        << QStringLiteral("%1 %2: %3 holds %4 connections; further ones from it "
                                          "are turned away")
                               .arg(FOptions.name)
                               .arg(FPort)
                               .arg(address)
                               .arg(FOptions.maxClientsPerAddress);
                TurnAway(fd);
                continue;
            }
        }
        AddClient(fd, peer, address);
    }
}

// While descriptors are short the listener would keep reporting ready, so it is unwatched for
// acceptPauseMs. The timer watches it again, unless the server is stopping, and first tries to
// restore the reserve.
void TLineServer::PauseAccepting() {
    FPauses.fetch_add(1);
    FReactor->Unwatch(FListen);
    FReactor->AddTimer(FOptions.clock, FOptions.clock->NowMs() + FOptions.acceptPauseMs, [this] {
        if (FStopping.load())
            return;
        if (FReserve < 0)
            FReserve = OpenReserve();
        FReactor->Watch(FListen, EPOLLIN, [this](uint32_t) { AcceptReady(); });
    });
}

// At most a quarter of the soft descriptor limit: with a limit of 1024 and maxHeld 500 this gives
// 256. With no readable limit, or an unlimited one, maxHeld is used as it is.
int TLineServer::HeldLimit() const {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return FOptions.maxHeld;
    // Held connections must never be what keeps a served client out.
    return int(std::min<rlim_t>(rlim_t(std::max(FOptions.maxHeld, 0)), files.rlim_cur / 4));
}

// Closes the connection at once when holding is disabled or the held limit is reached. Otherwise
// the connection is held until the delay passes or the peer hangs up, whichever comes first.
void TLineServer::TurnAway(int fd) {
    FTurnaways.fetch_add(1);
    if (FOptions.turnAwayDelayMs <= 0 || int(FHeld.size()) >= HeldLimit()) {
        ::close(fd);
        return;
    }
    // Held without reading: a client that redials as soon as it is closed
    // then does so once per delay, not thousands of times a second. Only its
    // leaving is watched (data it sends wakes nothing).
    const quint64 id = FNextId++;
    // Held ids come from the same counter as client ids, so the two never collide.
    THeld& h = FHeld[id];
    h.fd = fd;
    FHeldCount.store(int(FHeld.size()));
    FReactor->Watch(fd, EPOLLRDHUP, [this, id](uint32_t) { ReleaseHeld(id); });
    h.timer = FReactor->AddTimer(FOptions.clock, FOptions.clock->NowMs() + FOptions.turnAwayDelayMs,
                                 [this, id] { ReleaseHeld(id); });
}

// Both the hang-up watch and the timer end here; the second call finds no entry and returns.
void TLineServer::ReleaseHeld(quint64 id) {
    const auto it = FHeld.find(id);
    if (it == FHeld.end())
        return;
    FReactor->CancelTimer(it->second.timer);
    FReactor->Unwatch(it->second.fd);
    ::close(it->second.fd);
    FHeld.erase(it);
    FHeldCount.store(int(FHeld.size()));
}

// TCP_NODELAY sends short lines without waiting to coalesce them, and keep-alive probes start
// after kKeepAliveSeconds of silence.
void TLineServer::AddClient(int fd, const TNetAddress& peer, const QString& address) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveSeconds, sizeof kKeepAliveSeconds);
    auto s = std::make_shared<TSession>(FOptions.maxLineBytes, FOptions.deliverEmptyLines);
    s->peerAddress = address;
    // Counted here and decremented in CloseClient, which erases the entry when it reaches zero.
    ++FPerAddress[address];
    TNetAddress local;
    local.length = sizeof local.storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local.storage), &local.length) == 0)
        s->client.FLocalAddress = lumetra::net::AddressText(local);
    const QString peerText = peer.length > 0 ? lumetra::net::AddressText(peer) : QString();
    s->client.FTrafficName = QStringLiteral("%1 :%2 %3").arg(FOptions.name).arg(FPort).arg(peerText);
    if (lumetra::TrafficLogEnabled())
        lumetra::TrafficLog(s->client.FTrafficName, '!', "connected");
    s->client.FServer = this;
    s->client.FId = FNextId++;
    s->client.FFd = fd;
    // The idle time-out counts from the accept, so a client that never sends is closed after
    // idleTimeoutMs.
    s->lastHeardMs = FOptions.clock->NowMs();
    const quint64 id = s->client.FId;
    {
        // Inserted before the socket is watched, so the first readiness event and any close can
        // find the session.
        std::lock_guard<std::mutex> g(FClientsLock);
        FClients.emplace(id, s);
    }
    std::weak_ptr<TSession> weak = s;
    FReactor->Watch(fd, EPOLLIN | EPOLLRDHUP, [this, weak](uint32_t ev) {
        if (const auto s = weak.lock())
            ClientReady(s, ev);
    });
    // An idle time-out of 0 or less arms no timer.
    if (FOptions.idleTimeoutMs > 0)
        s->idleTimer = FReactor->AddTimer(FOptions.clock, s->lastHeardMs + FOptions.idleTimeoutMs,
                                          [this, id] { CheckIdle(id); });
}

// Writable sockets are flushed first. Reading then continues until the socket is empty or the
// budget is spent, and a peer close or read error closes the client with an empty reason, which
// writes no info log.
void TLineServer::ClientReady(const std::shared_ptr<TSession>& s, uint32_t ev) {
    const quint64 id = s->client.FId;
    if (ev & EPOLLOUT)
        Flush(s);
    if (!(ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        return;
    int fd = -1;
    {
        std::lock_guard<std::mutex> g(s->client.FMutex);
        // Read under the mutex because WriteLine on other threads uses the same field.
        fd = s->client.FFd;
    }
    if (fd < 0)
        return;
    // One 64 KiB buffer serves every client on this thread; the framer copies the line bytes out
    // before the next recv overwrites it.
    static thread_local char chunk[64 * 1024];
    // With a 256 KiB budget and 64 KiB reads, at most four full reads happen per wake-up.
    for (qsizetype total = 0; total < kReadBudgetBytes;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // Closed at once: a finished client holds no descriptor.
            CloseClient(id, QString());
            return;
        }
        total += n;
        s->lastHeardMs = FOptions.clock->NowMs();
        const auto result = s->framer.Feed(QByteArrayView(chunk, n), [&](QByteArray&& line) {
            if (lumetra::TrafficLogEnabled())
                lumetra::TrafficLog(s->client.FTrafficName, '<', line);
            // Lines are still logged while stopping, but they no longer reach the handler.
            if (!FHandler || FStopping.load())
                return;
            // One bad line never ends the connection.
            lumetra::Guarded("line server handler", [&] { FHandler(s->client, line); });
        });
        if (result == TLineFramer::TResult::Overlong) {
            CloseClient(id, QStringLiteral("a line longer than %1 bytes").arg(FOptions.maxLineBytes));
            return;
        }
        // The handler may have caused a close, for example by overfilling its queue; reading stops
        // so no further line reaches a dying session.
        if (!s->client.Alive())
            return;
    }
}

// Posted by WriteLine, by which time the session may be gone or its queue already drained. The
// send timer is armed only once, due sendTimeoutMs after the stall began.
void TLineServer::ArmWrite(quint64 id) {
    std::shared_ptr<TSession> s;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        const auto it = FClients.find(id);
        if (it == FClients.end())
            return;
        s = it->second;
    }
    qint64 stallSince = 0;
    {
        std::lock_guard<std::mutex> g(s->client.FMutex);
        if (s->client.FFd < 0 || s->client.FOut.size() == s->client.FOutOffset)
            return;
        stallSince = s->client.FStallSinceMs;
        FReactor->Modify(s->client.FFd, EPOLLIN | EPOLLRDHUP | EPOLLOUT);
    }
    if (s->sendTimer == 0)
        s->sendTimer = FReactor->AddTimer(FOptions.clock, stallSince + FOptions.sendTimeoutMs,
                                          [this, id] { CheckSend(id); });
}

// Sends as much as the kernel takes, and each step of progress moves the stall time. Once the
// queue drains, write interest is dropped so the loop stops waking on a writable socket.
// CloseClient runs after the client's mutex is released, because it takes that mutex again.
void TLineServer::Flush(const std::shared_ptr<TSession>& s) {
    int err = 0;
    {
        std::lock_guard<std::mutex> g(s->client.FMutex);
        Client& c = s->client;
        if (c.FFd < 0)
            return;
        while (c.FOutOffset < c.FOut.size()) {
            const ssize_t n = ::send(c.FFd, c.FOut.constData() + c.FOutOffset,
                                     size_t(c.FOut.size() - c.FOutOffset), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                c.FOutOffset += n;
                c.FStallSinceMs = FOptions.clock->NowMs();
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                err = errno;
            break;
        }
        if (err == 0 && c.FOutOffset == c.FOut.size()) {
            c.FOut.clear();
            c.FOutOffset = 0;
            FReactor->Modify(c.FFd, EPOLLIN | EPOLLRDHUP);
        }
    }
    if (err != 0)
        CloseClient(s->client.FId, QStringLiteral("send: %1").arg(ErrnoText(err)));
}

// The time-out counts from the last progress, not from queuing. Example: timeout 2000, stalled at
// 1000, progress at 2500; the timer at 3000 sees 500 ms and re-arms for 4500. An empty queue
// leaves sendTimer at 0, so the next ArmWrite arms it again.
void TLineServer::CheckSend(quint64 id) {
    std::shared_ptr<TSession> s;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        const auto it = FClients.find(id);
        if (it == FClients.end())
            return;
        s = it->second;
    }
    s->sendTimer = 0;
    qint64 stallSince = 0;
    {
        std::lock_guard<std::mutex> g(s->client.FMutex);
        if (s->client.FOut.size() == s->client.FOutOffset)
            return;
        stallSince = s->client.FStallSinceMs;
    }
    if (FOptions.clock->NowMs() - stallSince >= FOptions.sendTimeoutMs) {
        CloseClient(id, QStringLiteral("it read nothing for %1 ms").arg(FOptions.sendTimeoutMs));
        return;
    }
    s->sendTimer = FReactor->AddTimer(FOptions.clock, stallSince + FOptions.sendTimeoutMs,
                                      [this, id] { CheckSend(id); });
}

// Received bytes move lastHeardMs without touching the timer, so on waking it closes only if due
// has passed, and otherwise re-arms for the new due time.
void TLineServer::CheckIdle(quint64 id) {
    std::shared_ptr<TSession> s;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        const auto it = FClients.find(id);
        if (it == FClients.end())
            return;
        s = it->second;
    }
    s->idleTimer = 0;
    const qint64 due = s->lastHeardMs + FOptions.idleTimeoutMs;
    if (FOptions.clock->NowMs() >= due) {
        CloseClient(id, QStringLiteral("silent for %1 ms").arg(FOptions.idleTimeoutMs));
        return;
    }
    s->idleTimer = FReactor->AddTimer(FOptions.clock, due, [this, id] { CheckIdle(id); });
}

// The map lookup makes repeated closes harmless: the first posted close wins and later ones
// return. With FFd at -1, a WriteLine from another thread afterwards returns false.
void TLineServer::CloseClient(quint64 id, const QString& reason) {
    std::shared_ptr<TSession> s;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        const auto it = FClients.find(id);
        if (it == FClients.end())
            return;
        s = std::move(it->second);
        FClients.erase(it);
    }
    if (const auto place = FPerAddress.find(s->peerAddress);
        place != FPerAddress.end() && --place->second <= 0)
        FPerAddress.erase(place);
    if (s->idleTimer != 0)
        FReactor->CancelTimer(std::exchange(s->idleTimer, 0));
    if (s->sendTimer != 0)
        FReactor->CancelTimer(std::exchange(s->sendTimer, 0));
    if (!reason.isEmpty())
        qInfo().noquote() << FOptions.name << FPort << "closes a client:" << reason;
    if (lumetra::TrafficLogEnabled())
        lumetra::TrafficLog(s->client.FTrafficName, '!',
                            reason.isEmpty() ? QByteArray("closed") : "closed: " + reason.toUtf8());
    std::lock_guard<std::mutex> g(s->client.FMutex);
    if (s->client.FFd >= 0) {
        FReactor->Unwatch(s->client.FFd);
        ::close(s->client.FFd);
        s->client.FFd = -1;
    }
    s->client.FOut.clear();
    s->client.FOutOffset = 0;
}

// Shared pointers are copied under the lock and written to outside it, so a slow send or a post
// never holds FClientsLock. Returns how many clients accepted the line.
int TLineServer::Broadcast(const QByteArray& text) {
    std::vector<std::shared_ptr<TSession>> clients;
    {
        std::lock_guard<std::mutex> g(FClientsLock);
        clients.reserve(FClients.size());
        for (const auto& [id, s] : FClients)
            clients.push_back(s);
    }
    int written = 0;
    for (const auto& s : clients)
        written += s->client.WriteLine(text) ? 1 : 0;
    return written;
}

int TLineServer::ClientCount() const {
    std::lock_guard<std::mutex> g(FClientsLock);
    return int(FClients.size());
}

// Each client's mutex is taken inside FClientsLock; no code in this file takes the two in the
// opposite order.
qsizetype TLineServer::QueuedBytes() const {
    std::lock_guard<std::mutex> g(FClientsLock);
    qsizetype total = 0;
    for (const auto& [id, s] : FClients) {
        std::lock_guard<std::mutex> c(s->client.FMutex);
        total += s->client.FOut.size() - s->client.FOutOffset;
    }
    return total;
}
