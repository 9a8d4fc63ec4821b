#include "WaiterThread.h"

#include "UiDispatch.h"

tWaiterThread::tWaiterThread(QString name, QThread::Priority priority, bool synchronized)
    : FName(std::move(name)), FPriority(priority), FSynchronizedEvent(synchronized),
      FLock(MakeNamedLock(QStringLiteral("tWaiterThread.") + FName)) {
    FThread.reset(QThread::create([this] { Run(); }));
    FThread->setObjectName(FName);
}

tWaiterThread::~tWaiterThread() {
    CloseWaiter();
    Wait();
    CancelCallBacks();
}

void tWaiterThread::Start() {
    TWriteGuard g(*FLock);
    if (FStarted.exchange(true))
        return;
    FThread->start(FPriority);
}

void tWaiterThread::Notify() {
    {
        std::lock_guard<std::mutex> g(FStateMutex);
        FEvent = true;
    }
    FEventCv.notify_all();
}

void tWaiterThread::CloseWaiter() {
    TWriteGuard g(*FLock);
    FTerminated.store(true);
    {
        std::lock_guard<std::mutex> s(FStateMutex);
        FOnWork = nullptr;
    }
    // A waiter that never ran is started just long enough to see the flag.
    if (!FStarted.exchange(true))
        FThread->start(FPriority);
    Notify();
    FThread->requestInterruption();
}

void tWaiterThread::Wait() {
    if (FStarted.load())
        FThread->wait();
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
    if (FSynchronizedEvent.load())
        RunOnUiAndWait(cb, &FTerminated);
    else
        cb();
}

void tWaiterThread::Run() {
    auto stopped = [this] { return FTerminated.load() || FThread->isInterruptionRequested(); };
    try {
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
            if (stopped() || (!work && !funcWork))
                break;
            Invoke(work);
            if (stopped())
                break;
            Invoke(funcWork);
        }
    } catch (...) {
        // A failing callback ends the waiter for good; the owner is not told.
    }
    FFinished.store(true);
}
