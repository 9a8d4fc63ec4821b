#include "MeterLevels.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace {
qint64 SteadyMs() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

float RecordDb(int32_t tenths) {
    return std::max(TMeterLevels::Silence, float(tenths) / 10.0f);
}
} // namespace

TMeterLevels::TMeterLevels(Clock clock) : FClock(clock ? std::move(clock) : Clock(&SteadyMs)) {
    FLeft.peakStampMs = FRight.peakStampMs = Now();
}

qint64 TMeterLevels::Now() const {
    return FClock();
}

void TMeterLevels::FeedPeak(Channel& c, float value, qint64 nowMs) {
    if (value > c.peak) {
        c.peak = value;
        c.peakStampMs = nowMs;
    } else if (nowMs - c.peakStampMs > PeakHoldMs) {
        c.peak = std::max(Silence, c.peak - PeakFallDb);
    }
}

void TMeterLevels::FeedVu(Channel& c, float value) {
    const double v = std::min(0.0, double(value));
    const double old = c.vu;
    const double next = -std::sqrt((old * old + v * v) / 2.0);
    // The mean only approaches its target; land on it once closer than the
    // eye can see, or a steady 0 dB would never light the top segment.
    c.vu = float(std::abs(next - v) < SettleDb ? v : next);
}

void TMeterLevels::FeedDb(float left, float right) {
    const qint64 now = Now();
    FeedPeak(FLeft, left, now);
    FeedPeak(FRight, right, now);
    FeedVu(FLeft, left);
    FeedVu(FRight, right);
}

void TMeterLevels::Feed(const TLiveWireInformations& record) {
    // Bars and markers both follow the record's peaks.
    FeedDb(RecordDb(record.PeakLeft), RecordDb(record.PeakRight));
}

void TMeterLevels::Feed(const TLivewireSnapshot* tables, const QString& key) {
    TLiveWireInformations record;
    if (tables == nullptr || !tables->FindLevels(key, record))
        record.Clear();
    // A destination that listens to no stream comes back with zero levels,
    // which would read as a full-scale signal: it is silent.
    if (record.LiveWire == 0)
        record.Clear();
    Feed(record);
}
