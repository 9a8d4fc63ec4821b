/*
 * Checks the reentrant named lock and the waiter thread. The lock counts nested BeginWrite calls
 * from one thread and keeps writers on different threads apart. The waiter runs its work callback
 * after each timeout, or at once on Notify, and keeps a Notify that arrives while work runs. It
 * stops for good when its callbacks are cancelled, when it is closed, or when the callback throws.
 * In synchronised mode it hands its work to the UI thread.
 */
#include "WaiterThread.h"
#include "NamedLock.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using lumetra::test::WaitFor;

TEST(NamedLock, IsReentrantAndReportsState) {
    TLightWeightLock lock(QStringLiteral("Socket Writer"));
    EXPECT_EQ(lock.Name(), QStringLiteral("Socket Writer"));
    EXPECT_FALSE(lock.isLocked());
    lock.BeginWrite();
    lock.BeginWrite(); // nested on the same thread must not deadlock
    EXPECT_TRUE(lock.isLocked());
    lock.EndWrite();
    // One EndWrite after two BeginWrite calls still holds the lock; only the matching second
    // EndWrite releases it.
    EXPECT_TRUE(lock.isLocked());
    lock.EndWrite();
    EXPECT_FALSE(lock.isLocked());
}

TEST(NamedLock, SerialisesWriters) {
    TLightWeightLock lock(QStringLiteral("x"));
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            // The lock has lock and unlock, so std::lock_guard can hold it. 20000 increments from
            // each of two threads add up to 40000 only if no two increments overlap.
            std::lock_guard<TLightWeightLock> g(lock);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(WaiterThread, RunsOnTimeoutAndAtOnceOnNotify) {
    std::atomic<int> runs{0};
    tWaiterThread w(QStringLiteral("t"));
    // A 20 ms timeout with no Notify still gives at least three runs within the 3000 ms wait.
    w.SetTimeOut(20);
    w.SetOnWork([&] { ++runs; });
    w.Start();
    EXPECT_TRUE(WaitFor([&] { return runs.load() >= 3; }, 3000));

    std::atomic<int> notified{0};
    tWaiterThread n(QStringLiteral("n"));
    n.SetTimeOut(0); // waits without limit: only a notify wakes it
    n.SetOnWork([&] { ++notified; });
    n.Start();
    // With no timeout and no Notify, 50 ms pass without a single run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(notified.load(), 0);
    n.Notify();
    EXPECT_TRUE(WaitFor([&] { return notified.load() == 1; }, 3000));
}

TEST(WaiterThread, NotifyDuringWorkIsNotLost) {
    // The logger relies on this: a line queued while the writer is busy must
    // trigger another pass.
    std::atomic<int> runs{0};
    tWaiterThread w(QStringLiteral("t"));
    w.SetOnWork([&] {
        if (++runs == 1) {
            // Notifying from inside the first run, then staying busy, checks that the signal is
            // remembered and causes a second run.
            w.Notify();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    w.Start();
    w.Notify();
    EXPECT_TRUE(WaitFor([&] { return runs.load() >= 2; }, 3000));
}

TEST(WaiterThread, StopConditions) {
    struct Case {
        const char* name;
        std::function<void(tWaiterThread&)> act;
    };
    // Each case ends the waiter before its first run, either by clearing callbacks and then waking
    // it or by closing it outright. Either way it must finish with zero runs.
    const Case cases[] = {
        {"callbacks cleared before wake",
         [](tWaiterThread& w) {
             w.CancelCallBacks();
             w.Notify();
         }},
        {"close", [](tWaiterThread& w) { w.CloseWaiter(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> runs{0};
        tWaiterThread w(QStringLiteral("t"));
        w.SetOnWork([&] { ++runs; });
        w.Start();
        c.act(w);
        EXPECT_TRUE(WaitFor([&] { return w.IsFinished(); }, 3000));
        EXPECT_EQ(runs.load(), 0);
    }
}

TEST(WaiterThread, CloseOnNeverStartedWaiterEndsIt) {
    std::atomic<int> runs{0};
    tWaiterThread w(QStringLiteral("never"));
    w.SetOnWork([&] { ++runs; });
    // A waiter that was never started must still let Wait return and report itself finished once
    // closed.
    w.CloseWaiter();
    w.Wait();
    EXPECT_TRUE(w.IsFinished());
    EXPECT_EQ(runs.load(), 0);
}

TEST(WaiterThread, RaisingCallbackStopsForGood) {
    std::atomic<int> runs{0};
    tWaiterThread w(QStringLiteral("t"));
    w.SetTimeOut(5);
    w.SetOnWork([&] {
        ++runs;
        // The first throw ends the thread, so a 5 ms timeout yields exactly one run instead of a
        // stream of them.
        throw std::runtime_error("boom");
    });
    w.Start();
    EXPECT_TRUE(WaitFor([&] { return w.IsFinished(); }, 3000));
    EXPECT_EQ(runs.load(), 1);
}

TEST(WaiterThread, SynchronizedWorkRunsOnUiThread) {
    std::atomic<bool> onUi{false};
    std::atomic<int> runs{0};
    QThread* ui = QThread::currentThread();
    // The third argument turns on synchronised mode. The thread running the test is taken as the
    // UI thread the callback must run on.
    tWaiterThread w(QStringLiteral("sync"), QThread::NormalPriority, true);
    w.SetOnWork([&] {
        onUi = QThread::currentThread() == ui;
        ++runs;
    });
    w.Start();
    w.Notify();
    EXPECT_TRUE(WaitFor([&] { return runs.load() == 1; }, 3000));
    EXPECT_TRUE(onUi.load());
}

TEST(WaiterThread, ClosingWhileBlockedOnUiHandOverDoesNotDeadlock) {
    // The UI thread closes and joins a synchronised waiter without pumping
    // events: the pending hand-over must be abandoned, not waited for.
    std::atomic<int> runs{0};
    auto w = std::make_unique<tWaiterThread>(QStringLiteral("sync"), QThread::NormalPriority, true);
    w->SetOnWork([&] { ++runs; });
    w->Start();
    w->Notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // waiter is now blocked on the UI
    w->CloseWaiter();
    w.reset(); // joins
    EXPECT_EQ(runs.load(), 0);
    QCoreApplication::processEvents(); // the abandoned task must not run now either
    EXPECT_EQ(runs.load(), 0);
}
