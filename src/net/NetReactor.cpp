/*
 * Runs one epoll loop on its own thread, started in the constructor and joined in the destructor.
 * Each round waits until the nearest timer is due (at most a minute). It then dispatches socket
 * events to the handler registered for each descriptor, then runs work posted from other threads,
 * then timers whose clock has reached their due time. An eventfd watched under generation 0 lets
 * Post, Wake and the destructor cut the wait short. Watches, timers and due queues are touched
 * only on the loop thread; the posted list is the state shared across threads, under FPostLock.
 */
#include "NetReactor.h"

#include "Guarded.h"

#include <QDebug>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
// With no timer due, the loop still looks up now and then; it costs nothing
// measurable and bounds the harm of a missed wake-up.
constexpr int kIdleWaitMs = 60'000;
// Ready descriptors beyond this many are reported by the next epoll_wait.
constexpr int kEventsPerRound = 128;

// Generation in the high 32 bits, descriptor in the low 32: fd 9 with generation 3 gives
// 0x0000000300000009, and Run splits it back the same way.
uint64_t Key(int fd, quint32 generation) {
    return (uint64_t(generation) << 32) | uint32_t(fd);
}
} // namespace

TNetReactor::TNetReactor(const QString& name) : FName(name) {
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Both descriptors exist before the thread does, so a failure can throw with no thread to
    // join, after closing whichever one did open.
    if (FEpoll < 0 || FWakeFd < 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        if (FEpoll >= 0)
            ::close(FEpoll);
        if (FWakeFd >= 0)
            ::close(FWakeFd);
        throw std::runtime_error(QStringLiteral("%1: %2").arg(name, why).toStdString());
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Generation 0 marks the wake descriptor; Watch hands out generations from 1 upward, so Run
    // can tell the two apart.
    ev.data.u64 = Key(FWakeFd, 0);
    ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWakeFd, &ev);
    FThread = std::thread([this] {
        // Stored first thing on the new thread, so the constructor's spin below ends and
        // InIoThread answers correctly from then on.
        FThreadId.store(std::this_thread::get_id());
        QThread::currentThread()->setObjectName(FName);
        Run();
    });
    // Callers may ask InIoThread at once.
    while (FThreadId.load() == std::thread::id())
        std::this_thread::yield();
}

TNetReactor::~TNetReactor() {
    // The flag goes up before the wake, and Run checks it right after epoll_wait returns, so no
    // handler runs once the destructor has begun; the descriptors are closed only after the join.
    FStop.store(true);
    Wake();
    if (FThread.joinable())
        FThread.join();
    ::close(FEpoll);
    ::close(FWakeFd);
}

TNetReactor& TNetReactor::Shared() {
    // A function-local static: built on the first call, with initialisation thread-safe by the
    // language rules, and destroyed at program exit.
    static TNetReactor reactor(QStringLiteral("Line I/O"));
    return reactor;
}

bool TNetReactor::Watch(int fd, uint32_t events, TIoHandler handler) {
    // operator[] gives any entry for this descriptor a fresh generation, so events still queued
    // under the old key no longer match in Run.
    TWatch& w = FWatches[fd];
    w.generation = ++FGeneration;
    w.handler = std::move(handler);
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = Key(fd, w.generation);
    if (::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev) == 0)
        return true;
    // epoll refused the descriptor, so the entry is dropped and Run never finds a handler for it.
    FWatches.erase(fd);
    return false;
}

bool TNetReactor::Modify(int fd, uint32_t events) {
    const auto it = FWatches.find(fd);
    if (it == FWatches.end())
        return false;
    epoll_event ev{};
    ev.events = events;
    // Keeps the watch's existing generation, so events already queued stay valid.
    ev.data.u64 = Key(fd, it->second.generation);
    return ::epoll_ctl(FEpoll, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void TNetReactor::Unwatch(int fd) {
    // Only a descriptor still in the table is removed from epoll; a second Unwatch does nothing.
    if (FWatches.erase(fd) > 0)
        ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
}

TNetReactor::TTimerId TNetReactor::AddTimer(const INetClockPtr& clock, qint64 dueMs,
                                            std::function<void()> fn) {
    const TTimerId id = FNextTimer++;
    FTimers.emplace(id, TTimer{clock, dueMs, std::move(fn)});
    // Queued under its own clock; equal due times keep insertion order in the multimap.
    FDue[clock.get()].emplace(dueMs, id);
    return id;
}

void TNetReactor::CancelTimer(TTimerId id) {
    const auto it = FTimers.find(id);
    if (it == FTimers.end())
        return;
    // Only the entry with this id is removed from its equal range; operator[] may leave an empty
    // queue behind, which NextWaitMs prunes.
    auto& due = FDue[it->second.clock.get()];
    for (auto [b, e] = due.equal_range(it->second.dueMs); b != e; ++b)
        if (b->second == id) {
            due.erase(b);
            break;
        }
    FTimers.erase(it);
}

void TNetReactor::Post(std::function<void()> fn) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(FPostLock);
        FPosted.push_back(std::move(fn));
        // Only the first post since the loop last drained the list writes the eventfd; RunPosted
        // clears the flag under the same lock, so a post made after that drain wakes the loop
        // again.
        wake = !FWakePending;
        FWakePending = true;
    }
    if (wake)
        Wake();
}

void TNetReactor::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
}

void TNetReactor::Barrier() {
    // On the loop thread, waiting for posted work would wait on itself forever.
    if (InIoThread())
        return;
    std::promise<void> done;
    auto f = done.get_future();
    // The promise lives in this frame, and f.wait keeps the frame alive until the loop has run the
    // lambda.
    Post([&done] { done.set_value(); });
    f.wait();
}

int TNetReactor::NextWaitMs() {
    // Over all clocks, the earliest due time minus that clock's now: a timer due at 1500 on a
    // clock reading 1200 gives 300, an overdue one gives 0, and no timers give kIdleWaitMs.
    qint64 wait = kIdleWaitMs;
    for (auto it = FDue.begin(); it != FDue.end();) {
        if (it->second.empty()) {
            it = FDue.erase(it);
            continue;
        }
        const INetClock* clock = FTimers.at(it->second.begin()->second).clock.get();
        wait = std::min(wait, it->second.begin()->first - clock->NowMs());
        ++it;
    }
    return int(std::max<qint64>(wait, 0));
}

void TNetReactor::RunDueTimers() {
    // Collected first: a timer may add or cancel others.
    std::vector<TTimerId> due;
    for (auto& [clockPtr, queue] : FDue) {
        if (queue.empty())
            continue;
        // Every entry in a queue shares one clock, so reading it once, through the first entry,
        // serves the whole queue.
        const qint64 now = FTimers.at(queue.begin()->second).clock->NowMs();
        for (auto it = queue.begin(); it != queue.end() && it->first <= now;) {
            due.push_back(it->second);
            it = queue.erase(it);
        }
    }
    for (TTimerId id : due) {
        const auto it = FTimers.find(id);
        if (it == FTimers.end())
            continue; // cancelled by an earlier one of this round
        // The function is moved out and its timer erased before it runs, so a CancelTimer of its
        // own id from inside it finds nothing.
        std::function<void()> fn = std::move(it->second.fn);
        FTimers.erase(it);
        lumetra::Guarded("network timer", fn);
    }
}

void TNetReactor::RunPosted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> g(FPostLock);
        // Swapped out under the lock, so the work runs without the lock held and may Post again.
        work.swap(FPosted);
        FWakePending = false;
    }
    for (auto& fn : work)
        lumetra::Guarded("network work", fn);
}

void TNetReactor::Run() {
    epoll_event events[kEventsPerRound];
    while (!FStop.load()) {
        // The wait counts real milliseconds even for a manual clock; that clock's timers are
        // looked at again only after a Wake or a later round.
        const int n = ::epoll_wait(FEpoll, events, kEventsPerRound, NextWaitMs());
        if (FStop.load())
            break;
        // On EINTR, n is negative: no events are dispatched, but posted work and timers still run.
        if (n < 0 && errno != EINTR) {
            qWarning().noquote() << FName
                                 << "stops: epoll_wait:" << QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = int(uint32_t(events[i].data.u64));
            const quint32 generation = quint32(events[i].data.u64 >> 32);
            if (fd == FWakeFd && generation == 0) {
                uint64_t v = 0;
                // Reading resets the eventfd counter, so the next epoll_wait can block again.
                [[maybe_unused]] const ssize_t r = ::read(FWakeFd, &v, sizeof v);
                continue;
            }
            const auto it = FWatches.find(fd);
            if (it == FWatches.end() || it->second.generation != generation)
                continue; // closed (and perhaps reused) earlier in this round
            // A copy: the handler may unwatch itself.
            TIoHandler handler = it->second.handler;
            const uint32_t ev = events[i].events;
            lumetra::Guarded("network I/O", [&] { handler(ev); });
        }
        // Work posted by a handler in this round runs in this same round, before the timers.
        RunPosted();
        RunDueTimers();
        FRounds.fetch_add(1);
    }
    // Work left behind holds references to connections: release it here, on
    // this thread, so nothing it owns is destroyed on a foreign one.
    std::vector<std::function<void()>> left;
    {
        std::lock_guard<std::mutex> g(FPostLock);
        left.swap(FPosted);
    }
    left.clear();
    // Timers and watch handlers are released on this thread as well; the destructor closes the
    // descriptors only after the join.
    FTimers.clear();
    FDue.clear();
    FWatches.clear();
}
