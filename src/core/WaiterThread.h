#pragma once
// A worker that sleeps on an event with a time-out and runs its work callbacks
// each time it wakes. Runs the scheduler, the drivers' pollers and the loggers'
// writers.

#include "NamedLock.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class tWaiterThread {
public:
    using Callback = std::function<void()>;

    // Created suspended: the owner sets callbacks and TimeOut, then calls Start.
    tWaiterThread(QString name, QThread::Priority priority = QThread::NormalPriority,
                  bool synchronized = false);
    // Closes the waiter if still running and waits for its thread.
    ~tWaiterThread();

    tWaiterThread(const tWaiterThread&) = delete;
    tWaiterThread& operator=(const tWaiterThread&) = delete;

    void Start();
    void Notify();
    // Stops the loop; does not wait. Safe from any thread, also before Start.
    void CloseWaiter();
    // Blocks until the thread has ended (no-op if it never started).
    void Wait();
    void CancelCallBacks();
    void SetName(const QString& name);
    QString Name() const;

    void SetOnWork(Callback cb);
    void SetOnFuncWork(Callback cb);
    void SetOnThreadInit(Callback cb);
    void SetOnFuncThreadInit(Callback cb);
    // Called on the waiter's own thread when a callback throws and the loop
    // ends for good, with the failure's text: the owner learns its poller died.
    void SetOnFailure(std::function<void(const QString& what)> cb);
    void SetTimeOut(int ms) { FTimeOut.store(ms); }
    int TimeOut() const { return FTimeOut.load(); }
    void SetSynchronizedEvent(bool v) { FSynchronizedEvent.store(v); }
    bool SynchronizedEvent() const { return FSynchronizedEvent.load(); }

    bool IsStarted() const { return FStarted.load(); }
    bool IsFinished() const { return FFinished.load(); }
    bool IsTerminated() const { return FTerminated.load(); }

private:
    void Run();
    bool WaitEvent(); // true when the event was signalled (vs. time-out)
    void Invoke(const Callback& cb);

    mutable std::mutex FStateMutex; // guards callbacks, name and the event flag
    std::condition_variable FEventCv;
    bool FEvent = false; // manual-reset event
    Callback FOnWork, FOnFuncWork, FOnThreadInit, FOnFuncThreadInit;
    std::function<void(const QString&)> FOnFailure;
    QString FName;
    QThread::Priority FPriority;
    std::atomic<int> FTimeOut{0};
    std::atomic<bool> FSynchronizedEvent;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    IReaderWriterLockPtr FLock;
    std::thread FThread;
    std::atomic<bool> FInterrupt{false};
    std::mutex FJoinMutex;
};
