/*
 * Counts time across runs: Stop adds the current run to a banked total, and ElapsedMs adds the
 * running span to that total.
 */
#include "Stopwatch.h"

#include <chrono>

TStopwatch::TimeSource TStopwatch::SteadySource() {
    return [] {
        using namespace std::chrono;
        return static_cast<qint64>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
}

// A null source falls back to the steady clock.
TStopwatch::TStopwatch(TimeSource source) : FNow(source ? std::move(source) : SteadySource()) {}

void TStopwatch::Start() {
    if (FRunning)
        return;
    FStartedAt = FNow();
    FRunning = true;
}

void TStopwatch::Stop() {
    if (!FRunning)
        return;
    // A run started at 1000 and stopped at 1500 banks 500. A new run started at 2000 and read at
    // 2300 gives 800.
    FBankedMs += FNow() - FStartedAt;
    FRunning = false;
}

// FStartedAt is left stale, which is harmless because Start or Restart sets it before it is read.
void TStopwatch::Reset() {
    FBankedMs = 0;
    FRunning = false;
}

void TStopwatch::Restart() {
    FBankedMs = 0;
    FStartedAt = FNow();
    FRunning = true;
}

qint64 TStopwatch::ElapsedMs() const {
    return FBankedMs + (FRunning ? FNow() - FStartedAt : 0);
}
