#pragma once
// The console's own state apart from its connections: the monitor flags the
// surface reports and the three states derived from them and the faders
// (on air, preview, talkback). Plain values, so that it is tested without a
// socket; the driver keeps one under its model lock.

#include "AxiaConsole4010.h"
#include "AxiaRecords.h"

#include <array>

namespace lumetra::axia::console {

struct TMonitorFlags {
    bool Studio_Mute = false;
    bool Studio_Dim = false;
    bool ControlRoom_Mute = false;
    bool ControlRoom_Dim = false;
    bool Tt_St = false;
};

struct TDerivedStates {
    bool ONAIR = false;    // a monitor is muted: a microphone is open
    bool PREVIEW = false;  // a fader is assigned to preview
    bool TALKBACK = false; // talkback is pressed on the surface or a fader

    bool operator==(const TDerivedStates&) const = default;
};

class TConsoleState {
public:
    using TFaders = std::array<TConsoleChannel, FaderCount>;

    struct TChanges {
        bool ONAIR = false;
        bool PREVIEW = false;
        bool TALKBACK = false;
        bool Any() const { return ONAIR || PREVIEW || TALKBACK; }
    };

    // A monitor report; fields it does not carry stay.
    TChanges ApplyMonitor(const TMonitorReport& report, const TFaders& faders);
    TChanges SetMonitorFlag(bool TMonitorFlags::*flag, bool value, const TFaders& faders);
    // After a fader changed.
    TChanges Recompute(const TFaders& faders);

    const TMonitorFlags& Monitor() const { return FMonitor; }
    const TDerivedStates& Derived() const { return FDerived; }

    static TDerivedStates Derive(const TMonitorFlags& monitor, const TFaders& faders);

private:
    TMonitorFlags FMonitor;
    TDerivedStates FDerived;
};

} // namespace lumetra::axia::console
