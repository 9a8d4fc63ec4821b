#pragma once
// A pausable stopwatch on a monotonic millisecond source. The source is
// replaceable so that timing behaviour is tested without sleeping.

#include <QtGlobal>
#include <functional>

class TStopwatch {
public:
    using TimeSource = std::function<qint64()>; // monotonic milliseconds
    static TimeSource SteadySource();

    explicit TStopwatch(TimeSource source = SteadySource());

    void Start();   // runs on from the time already counted
    void Stop();    // pauses, keeping the time counted
    void Reset();   // zero, stopped
    void Restart(); // zero, running
    bool IsRunning() const { return FRunning; }
    qint64 ElapsedMs() const;

private:
    TimeSource FNow;
    bool FRunning = false;
    qint64 FBankedMs = 0;  // time counted before the current run
    qint64 FStartedAt = 0; // source time of the current run's start
};
