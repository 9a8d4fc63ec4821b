#pragma once
// The program's own watch over the UI thread's loop, with a finer tick, for
// tests that must show the UI was never held while something slow went on.
// The figures include the tick's period, as the gap a touch could have waited.

#include "UiStallMonitor.h"

#include <QElapsedTimer>

namespace lumetra::test {

class StallProbe {
public:
    void Start() {
        FClock.start();
        FMonitor.Start();
    }
    void Stop() { FMonitor.Stop(); }
    // Longest gap, in ms, with the time spent waiting for a CPU taken out.
    qint64 LongestStallMs() const { return FMonitor.Figures().longestMs + kTickMs; }
    // Longest gap as the wall clock saw it.
    qint64 LongestWallGapMs() const { return FMonitor.Figures().longestWallMs + kTickMs; }
    qint64 ElapsedMs() const { return FClock.elapsed(); }

private:
    static constexpr int kTickMs = 5;
    TUiStallMonitor FMonitor{kTickMs};
    QElapsedTimer FClock;
};

} // namespace lumetra::test
