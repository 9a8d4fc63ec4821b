/*
 * Holds the monitor flags and the derived on-air, preview and talkback states, and reports which
 * derived states flipped. Every mutator updates the flags, then calls Recompute with the caller's
 * faders, which stores the new derived states. Faders are not kept here, so each call needs the
 * current array.
 */
#include "AxiaConsoleState.h"

namespace lumetra::axia::console {

TDerivedStates TConsoleState::Derive(const TMonitorFlags& monitor, const TFaders& faders) {
    TDerivedStates d;
    bool anyTalk = false;
    for (const TConsoleChannel& c : faders) {
        // Preview is on if any fader is assigned to preview. Talkback is on if any fader's
        // talkback is pressed.
        d.PREVIEW = d.PREVIEW || c.Asg_Prev;
        anyTalk = anyTalk || c.TalkBack;
    }
    d.ONAIR = monitor.ControlRoom_Mute || monitor.Studio_Mute;
    d.TALKBACK = monitor.Tt_St || anyTalk;
    return d;
}

TConsoleState::TChanges TConsoleState::Recompute(const TFaders& faders) {
    const TDerivedStates next = Derive(FMonitor, faders);
    TChanges c;
    c.ONAIR = next.ONAIR != FDerived.ONAIR;
    c.PREVIEW = next.PREVIEW != FDerived.PREVIEW;
    c.TALKBACK = next.TALKBACK != FDerived.TALKBACK;
    FDerived = next;
    return c;
}

TConsoleState::TChanges TConsoleState::ApplyMonitor(const TMonitorReport& r, const TFaders& faders) {
    // A report field left empty keeps the stored flag.
    auto apply = [](const std::optional<bool>& v, bool& field) {
        if (v)
            field = *v;
    };
    apply(r.Tt_St, FMonitor.Tt_St);
    apply(r.ControlRoom_Dim, FMonitor.ControlRoom_Dim);
    apply(r.Studio_Dim, FMonitor.Studio_Dim);
    apply(r.ControlRoom_Mute, FMonitor.ControlRoom_Mute);
    apply(r.Studio_Mute, FMonitor.Studio_Mute);
    return Recompute(faders);
}

TConsoleState::TChanges TConsoleState::SetMonitorFlag(bool TMonitorFlags::*flag, bool value,
                                                      const TFaders& faders) {
    // An unchanged flag returns no changes without recomputing, even if the faders moved since the
    // last call.
    if (FMonitor.*flag == value)
        return {};
    FMonitor.*flag = value;
    return Recompute(faders);
}

} // namespace lumetra::axia::console
