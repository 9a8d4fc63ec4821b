/*
 * Runs a std::thread that calls the init callbacks once and then loops: it waits for a
 * manual-reset event or a time-out and calls the two work callbacks. Each callback runs either
 * inline or on the UI thread, through a hand-over that is abandoned once the waiter is terminated.
 * Callbacks, the name and the event flag share one mutex. CloseWaiter sets the stop flags and
 * wakes the loop, Wait joins the thread, and the destructor does both.
 */
#include "WaiterThread.h"

#include "Guarded.h"
#include "UiDispatch.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

tWaiterThread::tWaiterThread(QString name, QThread::Priority priority, bool synchronized)
    : FName(std::move(name)), FPriority(priority), FSynchronizedEvent(synchronized),
      FLock(MakeNamedLock(QStringLiteral("tWaiterThread.") + FName)) {}

// Closing and joining come before the callbacks are cleared, so the thread cannot pick up a
// callback that is being destroyed.
tWaiterThread::~tWaiterThread() {
    CloseWaiter();
    Wait();
    CancelCallBacks();
}

// The exchange makes a second Start, or a Start after CloseWaiter, do nothing.
void tWaiterThread::Start() {
    TWriteGuard g(*FLock);
    if (FStarted.exchange(true))
        return;
    FThread = std::thread([this] { Run(); });
}

void tWaiterThread::Notify() {
    {
        std::lock_guard<std::mutex> g(FStateMutex);
        // The flag is set under the mutex the waiter checks it with, so a Notify between the
        // waiter's check and its sleep is not lost.
        FEvent = true;
    }
    FEventCv.notify_all();
}

void tWaiterThread::CloseWaiter() {
    TWriteGuard g(*FLock);
    // Set first: it is also the cancel flag of a pending UI hand-over in Invoke, which is then
    // abandoned unless the UI thread has already started it.
    FTerminated.store(true);
    {
        std::lock_guard<std::mutex> s(FStateMutex);
        FOnWork = nullptr;
    }
    // A waiter that never ran is started just long enough to see the flag.
    if (!FStarted.exchange(true))
        FThread = std::thread([this] { Run(); });
    FInterrupt.store(true);
    Notify();
}

void tWaiterThread::Wait() {
    // std::thread rather than QThread: its join is visible to the race
    // detectors, so what the thread wrote is known to be published.
    std::lock_guard<std::mutex> g(FJoinMutex);
    // The mutex keeps two callers from joining at once; a call from the waiter's own thread, such
    // as from a callback, skips the join, which could never finish there.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void tWaiterThread::CancelCallBacks() {
    std::lock_guard<std::mutex> g(FStateMutex);
    FOnWork = nullptr;
    FOnFuncWork = nullptr;
}

void tWaiterThread::SetName(const QString& name) {
    std::lock_guard<std::mutex> g(FStateMutex);
    FName = name;
}

QString tWaiterThread::Name() const {
    std::lock_guard<std::mutex> g(FStateMutex);
    return FName;
}

void tWaiterThread::SetOnWork(Callback cb) {
    std::lock_guard<std::mutex> g(FStateMutex);
    FOnWork = std::move(cb);
}
void tWaiterThread::SetOnFuncWork(Callback cb) {
    std::lock_guard<std::mutex> g(FStateMutex);
    FOnFuncWork = std::move(cb);
}
void tWaiterThread::SetOnThreadInit(Callback cb) {
    std::lock_guard<std::mutex> g(FStateMutex);
    FOnThreadInit = std::move(cb);
}
void tWaiterThread::SetOnFuncThreadInit(Callback cb) {
    std::lock_guard<std::mutex> g(FStateMutex);
    FOnFuncThreadInit = std::move(cb);
}

void tWaiterThread::SetOnFailure(std::function<void(const QString&)> cb) {
    std::lock_guard<std::mutex> g(FStateMutex);
    FOnFailure = std::move(cb);
}

// A time-out of 0 or less waits for Notify only; otherwise the loop also wakes every `timeout` ms
// to run the work again. The flag is not cleared here.
bool tWaiterThread::WaitEvent() {
    std::unique_lock<std::mutex> lk(FStateMutex);
    const int timeout = FTimeOut.load();
    if (timeout <= 0) {
        FEventCv.wait(lk, [this] { return FEvent; });
        return true;
    }
    return FEventCv.wait_for(lk, std::chrono::milliseconds(timeout), [this] { return FEvent; });
}

void tWaiterThread::Invoke(const Callback& cb) {
    if (!cb)
        return;
    // When synchronized, the callback runs on the UI thread while this thread waits, and it is
    // skipped if the waiter is terminated before the UI thread picks it up.
    if (FSynchronizedEvent.load())
        RunOnUiAndWait(cb, &FTerminated);
    else
        cb();
}

void tWaiterThread::Run() {
    {
        const QByteArray name = Name().toUtf8().left(15); // the kernel keeps 15 bytes
        pthread_setname_np(pthread_self(), name.constData());
        if (FPriority < QThread::NormalPriority) {
            // Background work (loggers) yields to the UI and the drivers.
            const int nice = FPriority <= QThread::LowestPriority ? 19 : 10;
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
        }
    }
    auto stopped = [this] { return FTerminated.load() || FInterrupt.load(); };
    try {
        // Callbacks are copied under the lock and called outside it, so a callback may call the
        // setters or Notify without deadlocking.
        Callback init, funcInit;
        {
            std::lock_guard<std::mutex> g(FStateMutex);
            init = FOnThreadInit;
            funcInit = FOnFuncThreadInit;
        }
        if (!stopped()) {
            Invoke(init);
            Invoke(funcInit);
        }
        while (!stopped()) {
            WaitEvent();
            Callback work, funcWork;
            {
                std::lock_guard<std::mutex> g(FStateMutex);
                // Reset before working rather than after: a Notify that arrives
                // while the work runs must cause another pass, not be lost.
                FEvent = false;
                work = FOnWork;
                funcWork = FOnFuncWork;
            }
            // With both work callbacks empty, as after CloseWaiter or CancelCallBacks, the loop
            // ends rather than waking for nothing.
            if (stopped() || (!work && !funcWork))
                break;
            Invoke(work);
            if (stopped())
                break;
            Invoke(funcWork);
        }
    } catch (...) {
        // A failing callback ends the waiter for good: say so, and tell the owner.
        const QString what = lumetra::FailureText(std::current_exception());
        lumetra::ReportFailure(QStringLiteral("waiter thread \"%1\"").arg(Name()));
        std::function<void(const QString&)> onFailure;
        {
            std::lock_guard<std::mutex> g(FStateMutex);
            onFailure = FOnFailure;
        }
        if (onFailure)
            lumetra::Guarded("waiter thread failure handler", [&] { onFailure(what); });
    }
    // Reached on every exit, normal or after a failure, so IsFinished becomes true once Run has
    // returned.
    FFinished.store(true);
}
