// The console's derived states, without a socket.
#include "AxiaConsoleState.h"

#include <gtest/gtest.h>

using namespace lumetra::axia::console;

namespace {
using TField = std::optional<bool> TMonitorReport::*;
// A report that carries only the fields named.
TMonitorReport Report(std::initializer_list<std::pair<TField, bool>> fields = {}) {
    // Sets only the named fields through pointers to members. Every other optional stays empty,
    // which means the report does not mention it.
    TMonitorReport r;
    for (const auto& [field, value] : fields)
        r.*field = value;
    return r;
}
} // namespace

// Every row starts from a fresh, all-false state, so each expected true value is also reported as
// a change.
TEST(ConsoleState, DerivedStatesTable) {
    struct Row {
        const char* name;
        TMonitorReport monitor;
        // Fader index 64 in the table is the last of the 65 faders.
        int previewFader; // -1: none
        int talkbackFader;
        TDerivedStates expected;
    };
    const Row rows[] = {
        {"quiet", Report(), -1, -1, {false, false, false}},
        {"studio muted is on air",
         Report({{&TMonitorReport::Studio_Mute, true}}),
         -1,
         -1,
         {true, false, false}},
        {"control room muted is on air",
         Report({{&TMonitorReport::ControlRoom_Mute, true}}),
         -1,
         -1,
         {true, false, false}},
        {"dimming is not on air",
         Report({{&TMonitorReport::ControlRoom_Dim, true}, {&TMonitorReport::Studio_Dim, true}}),
         -1,
         -1,
         {false, false, false}},
        {"a fader in preview", Report(), 64, -1, {false, true, false}},
        {"talkback on a fader", Report(), -1, 0, {false, false, true}},
        {"talkback on the surface", Report({{&TMonitorReport::Tt_St, true}}), -1, -1, {false, false, true}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The faders start zeroed, so nothing is in preview or talkback unless the row sets it.
        TConsoleState::TFaders faders{};
        if (r.previewFader >= 0)
            faders[size_t(r.previewFader)].Asg_Prev = true;
        if (r.talkbackFader >= 0)
            faders[size_t(r.talkbackFader)].TalkBack = true;
        TConsoleState state;
        const auto changes = state.ApplyMonitor(r.monitor, faders);
        EXPECT_EQ(state.Derived(), r.expected);
        EXPECT_EQ(changes.ONAIR, r.expected.ONAIR);
        EXPECT_EQ(changes.PREVIEW, r.expected.PREVIEW);
        EXPECT_EQ(changes.TALKBACK, r.expected.TALKBACK);
    }
}

// A repeated report changes nothing.
TEST(ConsoleState, ChangesAreReportedOnceAndReportsKeepWhatTheyLeaveOut) {
    TConsoleState state;
    TConsoleState::TFaders faders{};
    EXPECT_TRUE(state.ApplyMonitor(Report({{&TMonitorReport::Studio_Mute, true}}), faders).ONAIR);
    EXPECT_FALSE(state.ApplyMonitor(Report({{&TMonitorReport::Studio_Mute, true}}), faders).Any());
    // A report about the control room alone leaves the studio muted.
    EXPECT_FALSE(state.ApplyMonitor(Report({{&TMonitorReport::ControlRoom_Mute, false}}), faders).Any());
    EXPECT_TRUE(state.Derived().ONAIR);
    faders[3].Asg_Prev = true;
    // Recompute reads the faders again. The second call finds no difference and reports no change.
    EXPECT_TRUE(state.Recompute(faders).PREVIEW);
    EXPECT_FALSE(state.Recompute(faders).Any());
    // Clearing the one flag that held ONAIR reports a change to false.
    EXPECT_TRUE(state.SetMonitorFlag(&TMonitorFlags::Studio_Mute, false, faders).ONAIR);
    EXPECT_FALSE(state.Derived().ONAIR);
}
