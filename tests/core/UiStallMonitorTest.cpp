#include "UiStallMonitor.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

QMutex gLogMutex;
QStringList gLog;

void Capture(QtMsgType, const QMessageLogContext&, const QString& text) {
    QMutexLocker l(&gLogMutex);
    gLog << text;
}

} // namespace

// A handler that holds the loop shows as one hold of about its length, in the
// long-run and the recent figures alike, and a long one is logged once.
TEST(UiStallMonitor, AHeldLoopIsMeasuredAndLoggedOnce) {
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    lumetra::TUiStallMonitor monitor(10);
    monitor.Start();
    ASSERT_TRUE(lumetra::test::WaitFor([&] { return monitor.Figures().watchedMs >= 50; }));
    const auto calm = monitor.Figures();

    // What is measured: a handler that does not return.
    constexpr qint64 kHoldMs = 300;
    QTimer::singleShot(0, [] { QThread::msleep(kHoldMs); });
    ASSERT_TRUE(lumetra::test::WaitFor([&] { return monitor.Figures().longestMs >= 200; }));
    QTimer::singleShot(0, [] { QThread::msleep(kHoldMs); });
    ASSERT_TRUE(
        lumetra::test::WaitFor([&] { return monitor.Figures().heldOver50Ms >= 2 + calm.heldOver50Ms; }));
    monitor.Stop();
    qInstallMessageHandler(previous);

    const auto held = monitor.Figures();
    EXPECT_EQ(held.intervalMs, 10);
    // A sleeping thread waits for no CPU: the whole hold counts, less a tick.
    EXPECT_GE(held.longestMs, kHoldMs - 20);
    EXPECT_LE(held.longestMs, held.longestWallMs);
    EXPECT_GE(held.recentLongestMs, kHoldMs - 20);
    EXPECT_EQ(held.recentLongestMs, held.longestMs);
    QMutexLocker l(&gLogMutex);
    // Two long holds within the quiet time: one line.
    EXPECT_EQ(gLog.filter(QStringLiteral("the UI thread was held for")).size(), 1)
        << gLog.join('\n').toStdString();
}

// Figures are read by the web server's threads while the loop updates them.
TEST(UiStallMonitor, FiguresMayBeReadFromOtherThreads) {
    lumetra::TUiStallMonitor monitor(1);
    monitor.Start();
    std::atomic<bool> stop{false};
    qint64 seen = 0;
    std::thread reader([&] {
        while (!stop.load())
            seen = std::max(seen, monitor.Figures().watchedMs);
    });
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return monitor.Figures().watchedMs >= 100; }));
    stop = true;
    reader.join();
    monitor.Stop();
    EXPECT_GT(seen, 0);
}

// When the kernel's figure cannot be read (descriptors ran out, say) the gap
// is no measurement: a failed read once made a 40-s hold out of nothing.
TEST(UiStallMonitor, AFailedReadOfTheWaitTimeIsNoHold) {
    lumetra::TUiStallMonitor monitor(5);
    std::atomic<int> reads{0};
    monitor.SetQueuedReader([&]() -> std::optional<qint64> {
        const int n = reads.fetch_add(1);
        // A thread that has waited 40 s for CPUs over its life, and reads that
        // fail in between.
        if (n % 3 == 1)
            return std::nullopt;
        return 40'000'000'000LL + n;
    });
    monitor.Start();
    ASSERT_TRUE(lumetra::test::WaitFor([&] { return reads.load() >= 30; }));
    monitor.Stop();
    const auto figures = monitor.Figures();
    // A failed read once counted as a 40-s hold; a loaded machine may hold
    // the loop for real, but never for that long.
    EXPECT_LT(figures.longestMs, 20000);
    EXPECT_LT(figures.recentLongestMs, 20000);
}
