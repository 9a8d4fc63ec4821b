// The one LWRP apply routine, in the console engine's dialect and the node's.
#include "LwrpApply.h"
#include "LivewireSmartManager.h"
#include "QtPrinters.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace lumetra::axia;
using TKind = TLwrpOutcome::TKind;

namespace {

// One table row: its lines run in order against fresh tables, once per dialect, and `check` then
// sees those tables and only the last line's outcome; an empty `check` skips the extra assertions.
struct Case {
    const char* name;
    std::vector<const char*> lines; // applied in order; the last one's outcome is checked
    TKind engineKind;               // outcome of the last line, console engine dialect
    TKind nodeKind;                 // the same in the node dialect
    std::function<void(const TLivewireSmartManager&, const TLwrpOutcome&)> check; // both dialects
};

// Shared setup line that puts source 3 in the table under the key "src-3", which the meter cases
// then update.
const char* const kSrc3 = "SRC 3 PSNM:\"Mic 1\" RTPA:\"239.192.0.5\"";
// Shared destination 1: OUGN is read in tenths of a dB, so -250 becomes -25.0, and the address
// gives stream id 9 (0 * 256 + 9).
const char* const kDst1 = "DST 1 NAME:\"Out\" ADDR:\"239.192.0.9 <Studio>\" OUGN:-250";

// Looks in the source table first and then the destination table. A miss is a non-fatal failure
// tagged with the key, and it returns a default value so the rest of the check still runs.
TLiveWireInformations Levels(const TLivewireSmartManager& t, const char* key) {
    TLiveWireInformations v;
    EXPECT_TRUE(t.GetLiveWireFromSource(key, v) || t.GetLiveWireFromDestination(key, v)) << key;
    return v;
}

// A miss is reported the same way as in `Levels`, non-fatal and tagged with the key, and a default
// destination comes back.
TSimpleLivewire Destination(const TLivewireSmartManager& t, const char* key) {
    TSimpleLivewire d;
    EXPECT_TRUE(t.GetSimpleLiveWireFromDestination(key, d)) << key;
    return d;
}

// Built once on first call as a function-local static and shared by both dialects; the check
// lambdas capture nothing, so reuse carries no state.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"meter objects in any case",
         {kSrc3, "BEGIN", "mtr ich 3 PEEK:-400:-380 RMS:-500:-480"},
         TKind::Meter,
         TKind::Meter,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             // The meter line is lower case and comes after BEGIN, so the command and the ICH
             // object are matched without regard to case.
             const auto v = Levels(t, "src-3");
             EXPECT_EQ(std::make_pair(v.PeakLeft, v.PeakRight), std::make_pair(-400, -380));
             // Left and Right must equal the PEEK pair, not the RMS pair (-500, -480) that the
             // same line carries.
             EXPECT_EQ(std::make_pair(v.Left, v.Right), std::make_pair(-400, -380));
         }},
        {"a garbled level keeps the one shown",
         {kSrc3, "MTR ICH 3 PEEK:-400:-380", "MTR ICH 3 PEEK:x:-1"},
         TKind::Meter,
         TKind::Meter,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             const auto v = Levels(t, "src-3");
             // The earlier line set -400/-380; "x" cannot be read, so the left peak stays at -400
             // while the right takes the new -1.
             EXPECT_EQ(std::make_pair(v.PeakLeft, v.PeakRight), std::make_pair(-400, -1));
         }},
        {"the end of a meter report",
         {kSrc3, "BEGIN", "MTR ICH 3 PEEK:-1:-1", "END"},
         TKind::MetersDone,
         TKind::MetersDone,
         {}},
        {"the end of a list without meters", {"BEGIN", kSrc3, "END"}, TKind::Ignored, TKind::Ignored, {}},
        {"NAME names a destination before the bracketed name",
         {kDst1},
         TKind::Destination,
         TKind::Destination,
         [](const TLivewireSmartManager& t, const TLwrpOutcome& o) {
             // The outcome's key is built from the object and its number: "DST 1" gives "dst-1".
             EXPECT_EQ(o.key, "dst-1");
             const auto d = Destination(t, "dst-1");
             // NAME wins over the "<Studio>" text in the address when both are present.
             EXPECT_EQ(d.name, "Out");
             EXPECT_EQ(d.livewireid, 9);
             EXPECT_FLOAT_EQ(d.gain, -25.0f);
         }},
        {"the bracketed name stands in for a missing NAME",
         {"DST 2 ADDR:\"239.192.0.9 <Studio A>\""},
         TKind::Destination,
         TKind::Destination,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             // Without NAME, the text between the angle brackets is used, inner space included.
             EXPECT_EQ(Destination(t, "dst-2").name, "Studio A");
         }},
        {"a trim answer keeps what it leaves out",
         {kDst1, "DST 1 OUGN:0"},
         TKind::Destination,
         TKind::Destination,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             const auto d = Destination(t, "dst-1");
             // A line with only OUGN changes the gain (0 tenths gives 0.0) and leaves the name and
             // the id from kDst1 as they were.
             EXPECT_EQ(std::make_tuple(d.name, d.livewireid, d.gain),
                       std::make_tuple(QString("Out"), 9, 0.0f));
         }},
        {"gains read with a point, whatever else comes",
         {"DST 1 ADDR:\"\" OUGN:-7.5", "DST 2 ADDR:\"\" OUGN:-7,5", "DST 3 ADDR:\"\" OUGN:loud"},
         TKind::Destination,
         TKind::Destination,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             // "-7.5" tenths gives -0.75 dB. A comma decimal or a word is not read as a number,
             // and the gain falls to 0.
             EXPECT_FLOAT_EQ(Destination(t, "dst-1").gain, -0.75f);
             EXPECT_FLOAT_EQ(Destination(t, "dst-2").gain, 0.0f);
             EXPECT_FLOAT_EQ(Destination(t, "dst-3").gain, 0.0f);
         }},
        {"a gain beyond any float stays finite",
         {"DST 1 ADDR:\"\" OUGN:1e300", "DST 2 ADDR:\"\" OUGN:-1e300"},
         TKind::Destination,
         TKind::Destination,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             // 1e300 tenths is beyond any float, so it is held at the limit constants instead of
             // becoming infinite.
             EXPECT_FLOAT_EQ(Destination(t, "dst-1").gain, MaxGainDb);
             EXPECT_FLOAT_EQ(Destination(t, "dst-2").gain, MinGainDb);
         }},
        {"a single change line of source 1 keeps the others",
         {kSrc3, "SRC 1 PSNM:\"CD\" RTPA:\"239.192.0.6\""},
         TKind::Source,
         TKind::Source,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) { EXPECT_EQ(t.SourceCount(), 2); }},
        {"a list replaces the table it names",
         {kSrc3, kDst1, "BEGIN", "SRC 1 PSNM:\"CD\" RTPA:\"239.192.0.6\"", "SRC 2 PSNM:\"Line\"", "END"},
         TKind::Ignored,
         TKind::Ignored,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             // Between BEGIN and END the listed sources replace the source table: src-3 is gone
             // and sources 1 and 2 remain.
             EXPECT_EQ(t.SourceCount(), 2);
             EXPECT_FALSE(t.HasSource("src-3"));
             EXPECT_EQ(t.DestinationCount(), 1); // the list named no destinations
         }},
        {"logic ports are the node's",
         {"GPI 2 lhhhH"},
         TKind::Ignored,
         TKind::Gpi,
         [](const TLivewireSmartManager& t, const TLwrpOutcome& o) {
             // Only the node dialect reads GPI lines. In the engine dialect port 2 never enters
             // the table, so the check only confirms the line was ignored.
             TGPIOPort p;
             if (!t.GetGPI(2, p)) {
                 EXPECT_EQ(o.kind, TKind::Ignored);
                 return;
             }
             EXPECT_EQ(o.number, 2);
             // In "lhhhH" the lower-case 'l' in the first slot reads as true, and the upper-case
             // 'H' in the fifth reads as false.
             EXPECT_TRUE(p.slot[0]);
             EXPECT_FALSE(p.slot[4]);
         }},
        {"a stream field beyond a byte names no stream",
         {"SRC 1 PSNM:\"X\" RTPA:\"239.192.99999999.1\""},
         TKind::Source,
         TKind::Source,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) {
             TSimpleLivewire s;
             ASSERT_TRUE(t.GetSimpleLiveWireFromSource("src-1", s));
             // The third octet 99999999 does not fit in a byte, so the id is 0 rather than a
             // wrapped value, while the source itself is still stored.
             EXPECT_EQ(s.livewireid, 0);
         }},
        {"a refusal from the device",
         {"ERROR 1000 bad command"},
         TKind::Error,
         TKind::Error,
         [](const TLivewireSmartManager&, const TLwrpOutcome& o) {
             // The error text keeps the whole line, code included.
             EXPECT_EQ(o.text, "ERROR 1000 bad command");
         }},
        {"numbers no device has are refused",
         {"SRC 99999999999 PSNM:\"X\""},
         TKind::Refused,
         TKind::Refused,
         [](const TLivewireSmartManager& t, const TLwrpOutcome&) { EXPECT_EQ(t.SourceCount(), 0); }},
        {"lines it has no use for",
         {"VER LWRP:1.0 DEVN:\"x\"", "LVL ICH 2.L CLIP", ""},
         TKind::Ignored,
         TKind::Ignored,
         {}},
    };
    return cases;
}

} // namespace

// Each case runs in both dialects, and every run starts from empty tables.
TEST(LwrpApply, BothDialectsTable) {
    for (const Case& c : Cases()) {
        for (const TLwrpDialect dialect : {TLwrpDialect::ConsoleEngine, TLwrpDialect::Node}) {
            // Labels any failure with the case name and the dialect being run.
            SCOPED_TRACE(std::string(c.name) + (dialect == TLwrpDialect::Node ? " (node)" : " (engine)"));
            TLivewireSmartManager tables;
            TLwrpApplier applier(dialect, tables);
            TLwrpOutcome last;
            for (const char* l : c.lines)
                last = applier.Apply(QString::fromUtf8(l));
            // The expected kind is picked by the dialect under test; both sides are compared as
            // ints.
            EXPECT_EQ(int(last.kind), int(dialect == TLwrpDialect::Node ? c.nodeKind : c.engineKind));
            if (c.check)
                c.check(tables, last);
        }
    }
}

// Node dialect with small caps: 2 sources, 1 destination, 1 logic port and 8 name characters.
TEST(LwrpApply, TablesStopGrowingAtTheirCaps) {
    TLivewireSmartManager tables;
    TLwrpLimits limits;
    limits.maxSources = 2;
    limits.maxDestinations = 1;
    limits.maxPorts = 1;
    limits.maxNameChars = 8;
    TLwrpApplier applier(TLwrpDialect::Node, tables, limits);
    // The 23-character name is accepted and cut to its first 8 characters, "A very l", as checked
    // at the end.
    EXPECT_EQ(applier.Apply("SRC 1 PSNM:\"A very long source name\"").kind, TKind::Source);
    EXPECT_EQ(applier.Apply("SRC 2 PSNM:\"B\"").kind, TKind::Source);
    // A third new source is over the cap of 2, so it is refused and nothing is added.
    EXPECT_EQ(applier.Apply("SRC 3 PSNM:\"C\"").kind, TKind::Refused);
    EXPECT_EQ(applier.Apply("SRC 2 PSNM:\"B again\"").kind, TKind::Source); // a known one still changes
    EXPECT_EQ(applier.Apply("DST 1 NAME:\"A\"").kind, TKind::Destination);
    // A second destination is over the cap of 1 and is refused.
    EXPECT_EQ(applier.Apply("DST 2 NAME:\"B\"").kind, TKind::Refused);
    EXPECT_EQ(applier.Apply("GPI 1 hhhhh").kind, TKind::Gpi);
    // The single port slot is taken by GPI 1, so port 2 is refused.
    EXPECT_EQ(applier.Apply("GPI 2 hhhhh").kind, TKind::Refused);
    EXPECT_EQ(tables.SourceCount(), 2);
    EXPECT_EQ(tables.GetSources()[0].name, "A very l");
    EXPECT_EQ(tables.DestinationCount(), 1);
    EXPECT_EQ(tables.GPICount(), 1);
}

TEST(LwrpApply, NumbersThatWouldOverflowAreRefusedNotWrapped) {
    EXPECT_EQ(TLivewireSmartManager::GetLWIDFromAddress("239.192.99999999.1"), 0);
    EXPECT_EQ(TLivewireSmartManager::GetLWIDFromAddress("239.192.1.256"), 0);
    // The id is the third octet times 256 plus the fourth: 1 * 256 + 44 = 300.
    EXPECT_EQ(TLivewireSmartManager::GetLWIDFromAddress("239.192.1.44"), 300);
    // 255 * 256 + 255 = 65535, the largest id.
    EXPECT_EQ(TLivewireSmartManager::GetLWIDFromAddress("255.255.255.255"), 65535);
    // A third octet that is not a number counts as 0, so 0 * 256 + 5 = 5.
    EXPECT_EQ(TLivewireSmartManager::GetLWIDFromAddress("239.192.x.5"), 5);
    // 1e400 is beyond double range, so the parse fails, while 1e300 parses and is held at
    // MaxGainDb.
    EXPECT_FALSE(ParseGainTenths("1e400").has_value());
    EXPECT_FLOAT_EQ(*ParseGainTenths("1e300"), MaxGainDb);
    // 99999999999 does not fit an int, so it gives no value; this is what makes the "SRC
    // 99999999999" case come back Refused.
    EXPECT_FALSE(ParseLwrpInteger("99999999999").has_value());
}
