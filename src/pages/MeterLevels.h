#pragma once
// The level side of a stereo meter: bar ballistics and peak hold, fed from a
// Livewire stream's level record. Shared by the level meter and the switcher.

#include "AxiaRecords.h"
#include "LivewireSnapshot.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class TMeterLevels {
public:
    static constexpr float Floor = -60.0f;    // bottom of the scale
    static constexpr float Silence = -100.0f; // what "no value" reads as
    static constexpr qint64 PeakHoldMs = 2500;
    static constexpr float PeakFallDb = 0.5f;
    static constexpr double SettleDb = 0.05;

    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit TMeterLevels(Clock clock = {});

    // One channel: peak hold and the smoothed bar.
    struct Channel {
        float vu = Floor;
        float peak = Floor;
        qint64 peakStampMs = 0;
    };

    // A new peak is held for PeakHoldMs, then every later value lowers the
    // held one by PeakFallDb until a higher peak arrives.
    static void FeedPeak(Channel& c, float value, qint64 nowMs);
    // The bar follows the quadratic mean of its old level and the new one.
    // Values above 0 dB count as 0 dB: they must light the full bar, not
    // mirror to a level below it.
    static void FeedVu(Channel& c, float value);

    // Reads `key` (a source or destination key) from a driver's snapshot and
    // feeds both channels; an unknown key feeds silence.
    void Feed(const TLivewireSnapshot* tables, const QString& key);
    void Feed(const TLiveWireInformations& record);
    void FeedDb(float left, float right);

    const Channel& Left() const { return FLeft; }
    const Channel& Right() const { return FRight; }
    qint64 Now() const;

private:
    Clock FClock;
    Channel FLeft;
    Channel FRight;
};
