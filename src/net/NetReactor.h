#pragma once
// One I/O thread that waits on many sockets at once (epoll) and runs their
// handlers, timers and posted work. Every line client shares one reactor, so
// a thousand devices in an inventory cost one thread, not a thousand.
//
// Watch/Unwatch/AddTimer/CancelTimer are for the I/O thread itself (handlers
// and posted work); any thread may Post, Wake or wait on a Barrier.

#include "NetClock.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class TNetReactor {
public:
    using TIoHandler = std::function<void(uint32_t epollEvents)>;
    using TTimerId = quint64;

    // Starts the I/O thread at once; throws std::runtime_error when the
    // system refuses the descriptors it needs.
    explicit TNetReactor(const QString& name);
    // Joins the I/O thread; work still posted is dropped.
    ~TNetReactor();
    TNetReactor(const TNetReactor&) = delete;
    TNetReactor& operator=(const TNetReactor&) = delete;

    // The reactor of the line clients, started on first use and joined at exit.
    static TNetReactor& Shared();

    // --- I/O thread only
    // Handlers of a descriptor are looked up by a generation, so events still
    // queued for a descriptor closed and reused in the same round are dropped.
    bool Watch(int fd, uint32_t events, TIoHandler handler);
    bool Modify(int fd, uint32_t events);
    void Unwatch(int fd);
    TTimerId AddTimer(const INetClockPtr& clock, qint64 dueMs, std::function<void()> fn);
    void CancelTimer(TTimerId id);

    // --- any thread
    void Post(std::function<void()> fn);
    // Makes the I/O thread look at its timers again (after a manual clock moved).
    void Wake();
    bool InIoThread() const { return std::this_thread::get_id() == FThreadId.load(); }
    // Returns once everything posted before it (and the work that was due)
    // has run. Called on the I/O thread itself, it returns at once.
    void Barrier();
    // Handler rounds completed; tests read it to tell a busy loop from an idle one.
    quint64 Rounds() const { return FRounds.load(); }
    QString Name() const { return FName; }

private:
    struct TWatch {
        quint32 generation = 0;
        TIoHandler handler;
    };
    struct TTimer {
        INetClockPtr clock;
        qint64 dueMs = 0;
        std::function<void()> fn;
    };

    void Run();
    int NextWaitMs();
    void RunDueTimers();
    void RunPosted();

    const QString FName;
    int FEpoll = -1;
    int FWakeFd = -1;
    std::atomic<bool> FStop{false};
    std::atomic<std::thread::id> FThreadId{};
    std::atomic<quint64> FRounds{0};

    std::mutex FPostLock;
    std::vector<std::function<void()>> FPosted;
    bool FWakePending = false;

    // I/O thread only.
    std::unordered_map<int, TWatch> FWatches;
    quint32 FGeneration = 0;
    TTimerId FNextTimer = 1;
    std::unordered_map<TTimerId, TTimer> FTimers;
    // Per clock, the timers in due order (clocks do not share a time base).
    std::map<INetClock*, std::multimap<qint64, TTimerId>> FDue;

    std::thread FThread;
};
