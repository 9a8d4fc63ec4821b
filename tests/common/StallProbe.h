#pragma once
// Measures how long the UI thread's event loop goes without running: a 5 ms
// timer notes the gap between its ticks. Time the thread spent ready but
// waiting for a CPU (the machine is busy with other work) is taken out using
// the kernel's per-thread scheduler figures, so what remains is time the loop
// itself was held: running something long, or blocked.

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>

namespace lumetra::test {

class StallProbe {
public:
    StallProbe() {
        FProbe.setInterval(5);
        QObject::connect(&FProbe, &QTimer::timeout, [this] { Tick(); });
    }
    void Start() {
        FClock.start();
        FLastWall = 0;
        FLastQueued = QueuedNs();
        FProbe.start();
    }
    void Stop() { FProbe.stop(); }
    // Longest gap, in ms, with the time spent waiting for a CPU taken out.
    qint64 LongestStallMs() const { return FLongest; }
    // Longest gap as the wall clock saw it.
    qint64 LongestWallGapMs() const { return FLongestWall; }
    qint64 ElapsedMs() const { return FClock.elapsed(); }

private:
    // Nanoseconds this thread has waited on a run queue (0 when unknown).
    static qint64 QueuedNs() {
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> parts = f.readAll().simplified().split(' ');
        return parts.size() >= 2 ? parts[1].toLongLong() : 0;
    }
    void Tick() {
        const qint64 now = FClock.elapsed();
        const qint64 queued = QueuedNs();
        const qint64 gap = now - FLastWall;
        FLongestWall = std::max(FLongestWall, gap);
        FLongest = std::max(FLongest, gap - (queued - FLastQueued) / 1000000);
        FLastWall = now;
        FLastQueued = queued;
    }

    QTimer FProbe;
    QElapsedTimer FClock;
    qint64 FLastWall = 0;
    qint64 FLastQueued = 0;
    qint64 FLongest = 0;
    qint64 FLongestWall = 0;
};

} // namespace lumetra::test
