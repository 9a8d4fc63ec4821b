#pragma once
// Watches the UI thread's event loop from inside: a short timer notes the gap
// between its ticks. Time the thread spent ready but waiting for a CPU (the
// machine busy with other work) is taken out using the kernel's per-thread
// scheduler figures, so what remains is time the loop itself was held:
// running something long, or blocked. A presenter feels such a hold as a
// touch that does nothing, so a long one is logged, and the figures are there
// for the status page and the soak.
//
// Construct, start and stop it on the thread it watches; Figures() may be
// read from any thread.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <mutex>
#include <optional>

namespace lumetra {

struct TUiStallFigures {
    qint64 longestMs = 0;           // since Start, CPU waits taken out
    qint64 longestWallMs = 0;       // since Start, as the wall clock saw it
    qint64 recentLongestMs = 0;     // over the last kRecentSeconds
    qint64 recentLongestWallMs = 0; // the same, wall clock
    qint64 heldOver50Ms = 0;        // holds of 50 ms or more since Start
    qint64 watchedMs = 0;           // how long it has watched
    int intervalMs = 0;             // the timer's period: the figures' resolution
};

class TUiStallMonitor : public QObject {
public:
    static constexpr int kRecentSeconds = 10;
    // Holds this long are logged, at most once per kLogQuietMs.
    static constexpr qint64 kLogHoldMs = 250;
    static constexpr qint64 kLogQuietMs = 10000;

    explicit TUiStallMonitor(int intervalMs = 10, QObject* parent = nullptr);

    void Start();
    void Stop();
    TUiStallFigures Figures() const;

    // Nanoseconds the calling thread has waited on a run queue; nothing when
    // the kernel does not say.
    static std::optional<qint64> QueuedNs();
    // Tests replace the kernel's figure with their own.
    void SetQueuedReader(std::function<std::optional<qint64>()> reader) { FQueuedReader = std::move(reader); }

private:
    void Tick();

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastWall = 0;
    std::optional<qint64> FLastQueued;
    std::function<std::optional<qint64>()> FQueuedReader = &TUiStallMonitor::QueuedNs;
    qint64 FLastLogged = -kLogQuietMs;

    struct TSecond {
        qint64 second = -1;
        qint64 held = 0;
        qint64 wall = 0;
    };
    mutable std::mutex FMutex;
    TUiStallFigures FFigures;
    std::array<TSecond, kRecentSeconds> FRecent{};
};

} // namespace lumetra
