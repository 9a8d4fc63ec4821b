/*
 * Supplies the default transport clock: one shared object, built on the first call, that reports
 * std::chrono::steady_clock time in whole milliseconds.
 */
#include "NetClock.h"

#include <chrono>

namespace {
class TSteadyClock final : public INetClock {
public:
    qint64 NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};
} // namespace

namespace lumetra::net {
INetClockPtr SteadyClock() {
    static const INetClockPtr clock = std::make_shared<TSteadyClock>();
    return clock;
}
} // namespace lumetra::net
