/*
 * Measures how long the UI thread's event loop is held by timing the gaps between ticks of a short
 * precise timer. From each gap it subtracts the tick period and the time the kernel reports the
 * thread waited for a CPU. Results accumulate as totals since Start and as a ten-slot per-second
 * ring, both under one mutex, so Figures can read them from any thread while Tick writes them on
 * the watched thread.
 */
#include "UiStallMonitor.h"

#include <QDebug>
#include <QFile>
#include <algorithm>

namespace lumetra {

TUiStallMonitor::TUiStallMonitor(int intervalMs, QObject* parent) : QObject(parent), FTimer(this) {
    FTimer.setTimerType(Qt::PreciseTimer);
    // The period is clamped to 1–1000 ms; for example, 0 becomes 1 and 5000 becomes 1000.
    FTimer.setInterval(std::clamp(intervalMs, 1, 1000));
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TUiStallMonitor::Start() {
    {
        std::lock_guard<std::mutex> g(FMutex);
        FFigures = TUiStallFigures{};
        FFigures.intervalMs = FTimer.interval();
        FRecent.fill(TSecond{});
    }
    FClock.start();
    FLastWall = 0;
    // The first tick needs a CPU-wait baseline; without one, that tick takes no measurement.
    FLastQueued = FQueuedReader();
    FTimer.start();
}

void TUiStallMonitor::Stop() {
    FTimer.stop();
}

// Reads the second field of the thread's schedstat line; for "12345 67890 12" it returns 67890.
std::optional<qint64> TUiStallMonitor::QueuedNs() {
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "run-time wait-time timeslices": a few dozen bytes.
    const QList<QByteArray> parts = f.read(128).simplified().split(' ');
    bool ok = false;
    const qint64 waited = parts.size() >= 2 ? parts[1].toLongLong(&ok) : 0;
    if (!ok)
        return std::nullopt;
    return waited;
}

void TUiStallMonitor::Tick() {
    const qint64 now = FClock.elapsed();
    const std::optional<qint64> read = FQueuedReader();
    if (!read || !FLastQueued) {
        // Without the time spent waiting for a CPU (descriptors ran out, say)
        // the gap since the last tick is no measurement: take none, and start
        // again from here.
        FLastWall = now;
        FLastQueued = read;
        return;
    }
    const qint64 queued = *read;
    const qint64 wall = now - FLastWall;
    // The tick's own period is not a hold.
    const qint64 held = std::max<qint64>(0, wall - (queued - *FLastQueued) / 1000000 - FTimer.interval());
    FLastWall = now;
    FLastQueued = queued;
    {
        std::lock_guard<std::mutex> g(FMutex);
        FFigures.longestMs = std::max(FFigures.longestMs, held);
        FFigures.longestWallMs = std::max(FFigures.longestWallMs, wall - FTimer.interval());
        if (held >= 50)
            ++FFigures.heldOver50Ms;
        FFigures.watchedMs = now;
        // Slot for this second in a ten-slot ring: at now = 23456 ms, second 23 uses slot 3 and
        // replaces whatever an older second left there.
        TSecond& s = FRecent[size_t((now / 1000) % kRecentSeconds)];
        if (s.second != now / 1000)
            s = TSecond{now / 1000, 0, 0};
        s.held = std::max(s.held, held);
        s.wall = std::max(s.wall, wall - FTimer.interval());
    }
    // FLastLogged starts at −kLogQuietMs, so the first hold of 250 ms or more is logged at once;
    // later ones are logged at most every 10 s.
    if (held >= kLogHoldMs && now - FLastLogged >= kLogQuietMs) {
        FLastLogged = now;
        qWarning().noquote() << "the UI thread was held for" << held << "ms";
    }
}

TUiStallFigures TUiStallMonitor::Figures() const {
    std::lock_guard<std::mutex> g(FMutex);
    TUiStallFigures out = FFigures;
    const qint64 nowSecond = out.watchedMs / 1000;
    // Only slots from the last ten seconds of watched time count; unused slots with second −1 are
    // skipped.
    for (const TSecond& s : FRecent)
        if (s.second >= 0 && nowSecond - s.second < kRecentSeconds) {
            out.recentLongestMs = std::max(out.recentLongestMs, s.held);
            out.recentLongestWallMs = std::max(out.recentLongestWallMs, s.wall);
        }
    return out;
}

} // namespace lumetra
