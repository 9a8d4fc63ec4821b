#pragma once
// Time as the transport sees it: a monotonic millisecond count. Tests hand in
// a clock they move themselves, so back-off, send and idle time-outs are
// proved without waiting for real time to pass.

#include <QtGlobal>
#include <atomic>
#include <memory>

class INetClock {
public:
    virtual ~INetClock() = default;
    virtual qint64 NowMs() const = 0;
};
using INetClockPtr = std::shared_ptr<INetClock>;

namespace lumetra::net {
// The machine's monotonic clock (never jumps with the wall clock).
INetClockPtr SteadyClock();
} // namespace lumetra::net

// A clock that moves only when told. After moving it, wake the reactor that
// runs the timers (TNetReactor::Wake) so they are looked at again.
class TManualNetClock final : public INetClock {
public:
    explicit TManualNetClock(qint64 startMs = 1'000'000) : FNow(startMs) {}
    qint64 NowMs() const override { return FNow.load(); }
    void AdvanceMs(qint64 ms) { FNow.fetch_add(ms); }

private:
    std::atomic<qint64> FNow;
};
