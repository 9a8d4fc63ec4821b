/*
 * Keeps one line-based TCP connection to a device alive: it resolves the host, connects, reads and
 * frames lines, queues writes, and reconnects after each loss with a pause chosen by the retry
 * policy. TLineClient only forwards to a shared TLineConnection, whose state machine runs on the
 * reactor's I/O thread; every posted closure and timer holds a shared reference, so the object
 * outlives queued work. Send, Stop and WaitStopped may be called from any thread and meet the I/O
 * thread through FMutex. User handlers run through Event so that Stop followed by WaitStopped can
 * guarantee that none runs again.
 */
#include "LineClient.h"

#include "Guarded.h"
#include "LineFramer.h"
#include "NetReactor.h"
#include "TrafficLog.h"

#include <QDebug>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One event reads at most this much, so one chatty device cannot starve the
// others sharing the I/O thread; the rest is read on the next round.
constexpr qsizetype kReadBudgetBytes = 256 * 1024;

QString ErrnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

namespace lumetra::net {
// No pause for the first failure, then 50 ms doubling per further failure up to 2000 ms. Example:
// failures 3 doubles once, giving 100; failures 8 reaches 3200 in the loop and is capped to 2000.
int DefaultRetryDelayMs(int failures) {
    if (failures <= 1)
        return 0;
    int delay = 50;
    for (int i = 2; i < failures && delay < 2000; ++i)
        delay *= 2;
    return std::min(delay, 2000);
}
} // namespace lumetra::net

class TLineConnection : public std::enable_shared_from_this<TLineConnection> {
public:
    // Missing clock, retry policy and resolver get defaults, and the shared reactor is used when
    // none is given; FFramer reads O.maxLineBytes, which is valid only because O is declared
    // before FFramer.
    TLineConnection(TLineClientOptions o, TLineClientEvents e)
        : O(std::move(o)), E(std::move(e)), FFramer(O.maxLineBytes) {
        if (!O.clock)
            O.clock = lumetra::net::SteadyClock();
        if (!O.retryDelayMs)
            O.retryDelayMs = lumetra::net::DefaultRetryDelayMs;
        if (!O.resolve)
            O.resolve = lumetra::net::SystemResolve;
        R = O.reactor ? O.reactor : &TNetReactor::Shared();
    }
    ~TLineConnection() {
        // Normally closed on the I/O thread already; this covers a reactor
        // that went away first (program exit).
        if (FFd >= 0)
            ::close(FFd);
        if (FConnectingFd >= 0)
            ::close(FConnectingFd);
    }

    // ---------------------------------------------------------- any thread
    void Start() {
        // An empty host or a port outside 1 to 65535 makes Start do nothing at all: no attempt, no
        // event, never connected.
        if (O.host.trimmed().isEmpty() || O.port <= 0 || O.port > 65535)
            return;
        R->Post([s = shared_from_this()] { s->Attempt(); });
    }

    // FStopped is set at once under the mutex, so Send and Event refuse work from that moment; the
    // sockets and timers are closed later by Teardown on the I/O thread.
    void Stop() {
        {
            std::lock_guard<std::mutex> g(FMutex);
            if (FStopped)
                return;
            FStopped = true;
        }
        R->Post([s = shared_from_this()] { s->Teardown(); });
    }

    // On the I/O thread a running handler would be waiting for itself, so this returns at once.
    // Elsewhere, because Event checks FStopped under the same mutex before setting FInEvent,
    // returning after Stop means no handler runs now or later.
    void WaitStopped() {
        if (R->InIoThread())
            return;
        std::unique_lock<std::mutex> g(FMutex);
        FIdle.wait(g, [&] { return !FInEvent; });
    }

    bool Send(const QByteArray& line) {
        if (lumetra::TrafficLogEnabled())
            lumetra::TrafficLog(Who(), '>', line, O.trafficMask);
        const QByteArray bytes = line + O.lineEnd;
        bool arm = false;
        {
            std::lock_guard<std::mutex> g(FMutex);
            if (FStopped || FFd < 0)
                return false;
            // Counts the bytes still unsent plus this line. Example: cap 1000, 900 pending and a
            // 200-byte line means refused. Only the first overflow posts a drop for this session;
            // FOverCap is cleared by the next Established.
            if (FOut.size() - FOutOffset + bytes.size() > O.maxQueuedBytes) {
                if (!FOverCap) {
                    FOverCap = true;
                    R->Post([s = shared_from_this(), seq = FSession] {
                        s->DropIf(seq, QStringLiteral("the peer does not read: send queue over %1 bytes")
                                           .arg(s->O.maxQueuedBytes));
                    });
                }
                return false;
            }
            qsizetype from = 0;
            // A direct send is tried only with an empty queue, so a line never overtakes queued
            // bytes; a full send returns without touching the queue or the reactor.
            if (FOut.size() == FOutOffset) {
                // Nothing waits ahead of this line: try to hand it over right away.
                const ssize_t n =
                    ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n == bytes.size())
                    return true;
                // EINTR is treated like a full socket: the whole line is queued instead of
                // retrying here.
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    const int err = errno;
                    R->Post([s = shared_from_this(), seq = FSession, err] {
                        s->DropIf(seq, QStringLiteral("send: %1").arg(ErrnoText(err)));
                    });
                    return false;
                }
                // After a partial send only the tail is queued: 60 of 100 bytes sent leaves 40.
                // The stall clock starts now, and ArmWrite is posted after the lock is released.
                from = std::max<ssize_t>(n, 0);
                FOut.clear();
                FOutOffset = 0;
                FStallSinceMs = O.clock->NowMs();
                arm = true;
            }
            FOut.append(bytes.constData() + from, bytes.size() - from);
        }
        if (arm)
            R->Post([s = shared_from_this()] { s->ArmWrite(); });
        return true;
    }

    // Only an established connection is dropped; during a look-up, a connect or a retry pause the
    // request is ignored.
    void Reconnect(const QString& reason) {
        R->Post([s = shared_from_this(), reason] {
            if (s->FPhase == TPhase::Up)
                s->Drop(reason);
        });
    }

    bool Connected() const { return FUp.load(); }
    int Attempts() const { return FAttempts.load(); }
    // Reports the failure count only once the retry it causes is armed.
    int Failures() const { return FFailuresArmed.load(); }
    qsizetype QueuedBytes() const {
        std::lock_guard<std::mutex> g(FMutex);
        return FOut.size() - FOutOffset;
    }
    TNetReactor& Reactor() const { return *R; }

private:
    // Idle is brief, between a failure and ScheduleRetry; Waiting is a pending retry timer;
    // Stopped is final, set by Teardown.
    enum class TPhase { Idle, Waiting, Resolving, Connecting, Up, Stopped };

    // ---------------------------------------------------------- I/O thread
    QString Who() const { return QStringLiteral("%1 %2:%3").arg(O.name, O.host).arg(O.port); }

    // Runs a user handler with FInEvent set for WaitStopped. Returns false both when stopped (the
    // handler is not run) and when it threw (reported, not rethrown); callers also check the
    // session and phase to tell these apart.
    template <class F> bool Event(const char* what, F&& fn) {
        {
            std::lock_guard<std::mutex> g(FMutex);
            if (FStopped)
                return false;
            FInEvent = true;
        }
        bool ok = true;
        try {
            fn();
        } catch (...) {
            lumetra::ReportFailure(QStringLiteral("%1: %2").arg(Who(), QLatin1String(what)));
            ok = false;
        }
        {
            std::lock_guard<std::mutex> g(FMutex);
            FInEvent = false;
        }
        FIdle.notify_all();
        return ok;
    }

    qint64 Now() const { return O.clock->NowMs(); }

    // Reached from Start or the retry timer, which has fired, so its id is void. Stopping is
    // checked again because onAttempt may call Stop.
    void Attempt() {
        FRetryTimer = 0;
        if (Stopping())
            return;
        FAttempts.fetch_add(1);
        if (E.onAttempt)
            Event("attempt", E.onAttempt);
        if (Stopping())
            return;
        TNetAddress literal;
        if (lumetra::net::ParseLiteralAddress(O.host, O.port, literal)) {
            FAddresses = {literal};
            Connect(0);
            return;
        }
        FPhase = TPhase::Resolving;
        // A timeout fails this attempt but not the look-up, which keeps running; FLookupPending
        // then stops the next attempt from starting a second one, and the late answer serves that
        // attempt if it is still resolving.
        FResolveTimer = R->AddTimer(O.clock, Now() + O.resolveTimeoutMs, [s = shared_from_this()] {
            s->FResolveTimer = 0;
            if (s->FPhase == TPhase::Resolving)
                s->Fail(QStringLiteral("name look-up of %1 took longer than %2 ms")
                            .arg(s->O.host)
                            .arg(s->O.resolveTimeoutMs));
        });
        // One look-up at a time: a late answer serves whichever attempt is waiting.
        if (FLookupPending)
            return;
        FLookupPending = true;
        // The look-up thread holds only a weak reference, so a slow name server never keeps a
        // dropped connection alive; a live one gets the answer posted back to the I/O thread.
        std::weak_ptr<TLineConnection> weak = weak_from_this();
        TNetReactor* reactor = R;
        lumetra::net::ResolveInBackground(
            O.resolve, O.host, O.port, [weak, reactor](std::vector<TNetAddress> list, QString error) {
                if (const auto s = weak.lock())
                    reactor->Post([s, list = std::move(list), error] { s->Resolved(list, error); });
            });
    }

    // The pending flag clears on every answer; an answer arriving after a timeout, a stop or a new
    // phase is ignored.
    void Resolved(const std::vector<TNetAddress>& list, const QString& error) {
        FLookupPending = false;
        if (FPhase != TPhase::Resolving)
            return;
        CancelTimer(FResolveTimer);
        if (list.empty()) {
            Fail(QStringLiteral("name look-up of %1: %2").arg(O.host, error));
            return;
        }
        FAddresses = list;
        Connect(0);
    }

    // Tries addresses from index in order. An immediate connect or EINPROGRESS ends the loop;
    // other connect errors close the socket and try the next address, while a socket() failure
    // fails the whole attempt. Each address gets its own timeout, so two addresses at 3000 ms may
    // take 6000 ms.
    void Connect(size_t index) {
        QString lastError = QStringLiteral("no address");
        for (; index < FAddresses.size(); ++index) {
            const TNetAddress& a = FAddresses[index];
            const int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                Fail(QStringLiteral("socket: %1").arg(ErrnoText(errno)));
                return;
            }
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0) {
                Established(fd);
                return;
            }
            if (errno == EINPROGRESS) {
                FPhase = TPhase::Connecting;
                FConnectingFd = fd;
                FAddressIndex = index;
                R->Watch(fd, EPOLLOUT, [s = shared_from_this()](uint32_t) { s->ConnectDone(); });
                FConnectTimer = R->AddTimer(O.clock, Now() + O.connectTimeoutMs, [s = shared_from_this()] {
                    s->FConnectTimer = 0;
                    s->ConnectFailed(QStringLiteral("no answer within %1 ms").arg(s->O.connectTimeoutMs));
                });
                return;
            }
            lastError = ErrnoText(errno);
            ::close(fd);
        }
        Fail(QStringLiteral("connect: %1").arg(lastError));
    }

    // Writability means the connect finished; SO_ERROR tells whether it succeeded. The fd is
    // unwatched before Established watches it again for input.
    void ConnectDone() {
        if (FPhase != TPhase::Connecting)
            return;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(FConnectingFd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err != 0) {
            ConnectFailed(QStringLiteral("connect: %1").arg(ErrnoText(err)));
            return;
        }
        const int fd = FConnectingFd;
        CancelTimer(FConnectTimer);
        R->Unwatch(fd);
        FConnectingFd = -1;
        Established(fd);
    }

    // Shared by the connect timer and ConnectDone: closes the pending socket and moves to the next
    // address; only the last one's failure fails the attempt.
    void ConnectFailed(const QString& reason) {
        CancelTimer(FConnectTimer);
        if (FConnectingFd >= 0) {
            R->Unwatch(FConnectingFd);
            ::close(FConnectingFd);
            FConnectingFd = -1;
        }
        if (FAddressIndex + 1 < FAddresses.size()) {
            Connect(FAddressIndex + 1);
            return;
        }
        Fail(reason);
    }

    // TCP_NODELAY sends short lines without delay; keep-alive idle time and probe interval both
    // use keepAliveSeconds. setsockopt results are not checked.
    void Established(int fd) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (O.keepAliveSeconds > 0) {
            const int ka = O.keepAliveSeconds;
            ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &ka, sizeof ka);
            ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &ka, sizeof ka);
        }
        FPhase = TPhase::Up;
        FFramer.Reset();
        if (lumetra::TrafficLogEnabled())
            lumetra::TrafficLog(Who(), '!', "connected");
        FConnectedAtMs = Now();
        FLastFailure.clear();
        {
            // Senders read FFd and the queue, so these change under the mutex; the new FSession
            // makes drops posted for an earlier connection miss this one.
            std::lock_guard<std::mutex> g(FMutex);
            FFd = fd;
            FOut.clear();
            FOutOffset = 0;
            FOverCap = false;
            ++FSession;
        }
        R->Watch(fd, EPOLLIN | EPOLLRDHUP, [s = shared_from_this()](uint32_t ev) { s->Ready(ev); });
        FUp.store(true);
        const quint64 session = FSession;
        // A login handler that throws drops the connection, unless it was dropped meanwhile or a
        // stop made Event refuse to run it.
        if (E.onConnected && !Stopping() && !Event("login", E.onConnected) && FSession == session &&
            FPhase == TPhase::Up)
            Drop(QStringLiteral("the connection handler failed"));
    }

    // Queued output is flushed first, since Flush may drop the connection; input is read only when
    // the event reports data, hang-up or error.
    void Ready(uint32_t ev) {
        if (FPhase != TPhase::Up)
            return;
        if (ev & EPOLLOUT)
            Flush();
        if (FPhase != TPhase::Up || !(ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
            return;
        // One static buffer per thread, reused by every recv, avoids 64 KiB of stack per call.
        static thread_local char chunk[64 * 1024];
        const quint64 session = FSession;
        for (qsizetype total = 0; total < kReadBudgetBytes;) {
            const ssize_t n = ::recv(FFd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // Zero bytes means the peer closed in an orderly way; any other error drops with its
            // errno text.
            if (n <= 0) {
                Drop(n == 0 ? QStringLiteral("closed by the peer")
                            : QStringLiteral("receive: %1").arg(ErrnoText(errno)));
                return;
            }
            total += n;
            const auto result = FFramer.Feed(QByteArrayView(chunk, n), [&](QByteArray&& line) {
                if (lumetra::TrafficLogEnabled())
                    lumetra::TrafficLog(Who(), '<', line, O.trafficMask);
                // Without a handler, or after Stop, lines are logged and discarded.
                if (!E.onLine || FStoppedSeen())
                    return;
                // A throwing handler halts the framer, so no further line from this chunk is
                // delivered, and drops the connection if it is still the same one.
                if (!Event("line", [&] { E.onLine(std::move(line)); })) {
                    FFramer.Halt();
                    if (FSession == session && FPhase == TPhase::Up)
                        Drop(QStringLiteral("the line handler failed"));
                } else if (FSession != session || FPhase != TPhase::Up) {
                    FFramer.Halt(); // the handler dropped or stopped us
                }
            });
            // An overlong line drops the connection; the framer is reset when the next connection
            // is established.
            if (result == TLineFramer::TResult::Overlong) {
                Drop(QStringLiteral("a line longer than %1 bytes").arg(O.maxLineBytes));
                return;
            }
            // Stops reading once halted or once the connection has changed, so no data is read
            // from a closed or replaced socket.
            if (result == TLineFramer::TResult::Halted || FSession != session || FPhase != TPhase::Up)
                return;
        }
    }

    bool FStoppedSeen() const {
        std::lock_guard<std::mutex> g(FMutex);
        return FStopped;
    }

    // Posted by Send; the queue may already have been drained by Flush. The send timer is armed
    // once, due at stall start plus sendTimeoutMs: a stall from 1000 with a 5000 ms limit is
    // checked at 6000.
    void ArmWrite() {
        if (FPhase != TPhase::Up)
            return;
        qint64 stallSince = -1;
        {
            std::lock_guard<std::mutex> g(FMutex);
            if (FOut.size() == FOutOffset)
                return;
            stallSince = FStallSinceMs;
        }
        R->Modify(FFd, EPOLLIN | EPOLLRDHUP | EPOLLOUT);
        if (FSendTimer == 0)
            FSendTimer = R->AddTimer(O.clock, stallSince + O.sendTimeoutMs, [s = shared_from_this()] {
                s->FSendTimer = 0;
                s->CheckSend();
            });
    }

    // Drains as much as the kernel takes while holding the mutex, so Send cannot interleave bytes;
    // each bit of progress restarts the stall clock.
    void Flush() {
        bool empty = false;
        int err = 0;
        {
            std::lock_guard<std::mutex> g(FMutex);
            while (FOutOffset < FOut.size()) {
                const ssize_t n = ::send(FFd, FOut.constData() + FOutOffset, size_t(FOut.size() - FOutOffset),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    FOutOffset += n;
                    FStallSinceMs = Now();
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    err = errno;
                break;
            }
            if (FOutOffset == FOut.size()) {
                FOut.clear();
                FOutOffset = 0;
                empty = true;
            }
        }
        // Drop runs only after the lock is released, because CloseSocket takes the same
        // non-recursive mutex.
        if (err != 0) {
            Drop(QStringLiteral("send: %1").arg(ErrnoText(err)));
            return;
        }
        // With nothing left, write interest and the send timer are removed until Send queues
        // again.
        if (empty) {
            R->Modify(FFd, EPOLLIN | EPOLLRDHUP);
            CancelTimer(FSendTimer);
        }
    }

    // The timer may fire after progress moved the stall start. Example: stall at 1000, limit 5000,
    // timer at 6000, progress at 4000: not yet expired, so it is re-armed for 9000.
    void CheckSend() {
        if (FPhase != TPhase::Up)
            return;
        qint64 stallSince = -1;
        {
            std::lock_guard<std::mutex> g(FMutex);
            if (FOut.size() == FOutOffset)
                return;
            stallSince = FStallSinceMs;
        }
        if (Now() - stallSince >= O.sendTimeoutMs) {
            Drop(QStringLiteral("the peer read nothing for %1 ms").arg(O.sendTimeoutMs));
            return;
        }
        FSendTimer = R->AddTimer(O.clock, stallSince + O.sendTimeoutMs, [s = shared_from_this()] {
            s->FSendTimer = 0;
            s->CheckSend();
        });
    }

    // Drops posted from other threads carry their session, so they cannot close a newer
    // connection.
    void DropIf(quint64 session, const QString& reason) {
        if (FPhase == TPhase::Up && FSession == session)
            Drop(reason);
    }

    // FFd becomes -1 under the mutex before the fd is closed, so Send refuses from then on; unsent
    // bytes are discarded.
    void CloseSocket() {
        CancelTimer(FSendTimer);
        int fd = -1;
        {
            std::lock_guard<std::mutex> g(FMutex);
            fd = std::exchange(FFd, -1);
            FOut.clear();
            FOutOffset = 0;
        }
        FUp.store(false);
        if (fd >= 0) {
            R->Unwatch(fd);
            ::close(fd);
        }
    }

    // A connection that lived at least healthyConnectionMs resets the failure count, otherwise it
    // grows by one. Example: 3 failures, 2000 ms lived with a 10000 ms limit, gives 4, a 200 ms
    // pause by default. The phase is Idle before onDropped, so a reconnect from the handler is
    // ignored and a Stop from it prevents the retry.
    void Drop(const QString& reason) {
        if (FPhase != TPhase::Up)
            return;
        CloseSocket();
        const qint64 lived = Now() - FConnectedAtMs;
        FFailures.store(lived >= O.healthyConnectionMs ? 0 : FFailures.load() + 1);
        qInfo().noquote() << Who() << "connection lost:" << reason;
        if (lumetra::TrafficLogEnabled())
            lumetra::TrafficLog(Who(), '!', "connection lost: " + reason.toUtf8());
        FPhase = TPhase::Idle;
        if (E.onDropped)
            Event("drop", [&] { E.onDropped(reason); });
        ScheduleRetry();
    }

    // Failures before a connection is up; FLastFailure is cleared by Established, so after a
    // success the first failure is logged again.
    void Fail(const QString& reason) {
        CancelTimer(FResolveTimer);
        CancelTimer(FConnectTimer);
        if (FConnectingFd >= 0) {
            R->Unwatch(FConnectingFd);
            ::close(FConnectingFd);
            FConnectingFd = -1;
        }
        FFailures.fetch_add(1);
        // A device that stays away is logged once, not on every retry.
        if (reason != FLastFailure)
            qInfo().noquote() << Who() << "cannot connect:" << reason;
        FLastFailure = reason;
        FPhase = TPhase::Idle;
        ScheduleRetry();
    }

    // When stopping no retry is armed, but the failure count is still published.
    void ScheduleRetry() {
        if (Stopping()) {
            FFailuresArmed.store(FFailures.load());
            return;
        }
        FPhase = TPhase::Waiting;
        // Negative delays from a custom policy become zero.
        const int delay = std::max(0, O.retryDelayMs(FFailures.load()));
        FRetryTimer = R->AddTimer(O.clock, Now() + delay, [s = shared_from_this()] { s->Attempt(); });
        // Published only now: whoever sees the new count may move the clock,
        // and the pause must already be counted from before that move.
        FFailuresArmed.store(FFailures.load());
    }

    // FStoppedSeen covers a Stop whose Teardown has not run yet.
    bool Stopping() const { return FPhase == TPhase::Stopped || FStoppedSeen(); }

    // The id is zeroed so a second cancel does nothing; timers zero their own id when they fire
    // for the same reason.
    void CancelTimer(TNetReactor::TTimerId& id) {
        if (id != 0)
            R->CancelTimer(std::exchange(id, 0));
    }

    // Runs once per Stop on the I/O thread: cancels every timer and closes both the pending and
    // the established socket.
    void Teardown() {
        CancelTimer(FRetryTimer);
        CancelTimer(FResolveTimer);
        CancelTimer(FConnectTimer);
        if (FConnectingFd >= 0) {
            R->Unwatch(FConnectingFd);
            ::close(FConnectingFd);
            FConnectingFd = -1;
        }
        CloseSocket();
        FPhase = TPhase::Stopped;
        // The handlers hold their owner's references; none runs again.
        E = TLineClientEvents{};
    }

    TLineClientOptions O;
    TLineClientEvents E;
    TNetReactor* R = nullptr;

    // I/O thread only.
    TPhase FPhase = TPhase::Idle;
    // Declared after O, whose maxLineBytes it is built from.
    TLineFramer FFramer;
    std::vector<TNetAddress> FAddresses;
    size_t FAddressIndex = 0;
    // The socket of a connect in progress, kept apart from FFd, which senders read only once it is
    // established.
    int FConnectingFd = -1;
    bool FLookupPending = false;
    qint64 FConnectedAtMs = 0;
    QString FLastFailure;
    // Zero means no timer is set.
    TNetReactor::TTimerId FRetryTimer = 0;
    TNetReactor::TTimerId FResolveTimer = 0;
    TNetReactor::TTimerId FConnectTimer = 0;
    TNetReactor::TTimerId FSendTimer = 0;

    // Written on the I/O thread and read from any thread by the accessors.
    std::atomic<bool> FUp{false};
    std::atomic<int> FAttempts{0};
    std::atomic<int> FFailures{0};
    std::atomic<int> FFailuresArmed{0}; // FFailures once the retry it causes is armed

    // Shared with senders and waiters.
    mutable std::mutex FMutex;
    std::condition_variable FIdle;
    bool FStopped = false;
    bool FInEvent = false;
    int FFd = -1; // the established connection; closed only by the I/O thread, under FMutex
    // Counts established connections; posted work captures it to recognise stale requests.
    quint64 FSession = 0;
    QByteArray FOut;
    // Bytes of FOut already sent; the buffer is cleared when drained instead of erasing its front
    // on each send.
    qsizetype FOutOffset = 0;
    qint64 FStallSinceMs = 0; // when the queued bytes last made progress
    // Set on the first overflow of a session so only one drop is posted.
    bool FOverCap = false;
};

// The connection is shared so posted closures can outlive this wrapper.
TLineClient::TLineClient(TLineClientOptions options, TLineClientEvents events)
    : FImpl(std::make_shared<TLineConnection>(std::move(options), std::move(events))) {}

// Stop then wait, so no handler runs once destruction finishes; the connection itself may live on
// until queued closures release it.
TLineClient::~TLineClient() {
    Stop();
    WaitStopped();
}

void TLineClient::Start() {
    FImpl->Start();
}
void TLineClient::Stop() {
    FImpl->Stop();
}
void TLineClient::WaitStopped() {
    FImpl->WaitStopped();
}
bool TLineClient::Send(const QByteArray& line) {
    return FImpl->Send(line);
}
void TLineClient::Reconnect(const QString& reason) {
    FImpl->Reconnect(reason);
}
bool TLineClient::Connected() const {
    return FImpl->Connected();
}
int TLineClient::Attempts() const {
    return FImpl->Attempts();
}
int TLineClient::Failures() const {
    return FImpl->Failures();
}
qsizetype TLineClient::QueuedBytes() const {
    return FImpl->QueuedBytes();
}
TNetReactor& TLineClient::Reactor() const {
    return FImpl->Reactor();
}
