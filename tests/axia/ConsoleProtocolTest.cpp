// The console protocol's pure parts: reports, list blocks and command texts.
#include "AxiaConsole4010.h"
#include "AxiaConsole93.h"
#include "AxiaConsoleProfiles.h"
#include "AxiaLineGrammar.h"
#include "QtPrinters.h"

#include <QLocale>
#include <cstdio>
#include <gtest/gtest.h>

using namespace lumetra::axia;
using namespace lumetra::axia::console;

namespace {
// Splits report text into name=value items with the driver's own separators; the cases below
// expect a quoted value such as "Mic, 2" to stay whole despite its comma.
QStringList Params(const char* text) {
    return SplitParams(QString::fromUtf8(text), QLatin1Char(','), QLatin1Char('='));
}

// Makes every Qt number conversion that follows the default locale use a comma.
struct CommaLocale {
    // A default-constructed QLocale is the current default, so this holds the locale in force
    // before the switch, and the destructor puts it back so later tests are not affected.
    QLocale saved;
    // French writes decimals with a comma, so any formatting that follows the default locale would
    // print "-12,2" where the console needs "-12.2".
    CommaLocale() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    ~CommaLocale() { QLocale::setDefault(saved); }
};
} // namespace

TEST(ConsoleProtocol, FaderReportsFillTheRecord) {
    struct Case {
        const char* params;
        int src_id;
        QString name;
        float gain;
        bool on, prev, pgm1, talk;
        int lwch;
    };
    // Fields set away from their plain values let each case show which fields a report changes and
    // which it leaves as they were.
    TConsoleChannel start;
    start.src_id = 7;
    start.name = "Old";
    start.gain = -3.0f;
    start.liveWire = 11;
    start.pgm1 = true;
    // Gains below the floor are clamped, so -200 gives -100. A gain that is not a number gives
    // 0.0, and an unreadable src_id gives 0 while src_lwch in the same report still applies.
    const Case cases[] = {
        // src_id -1 empties the name before src_name is applied, in either order.
        {"src_id=-1, src_name=\"Mic, 2\"", -1, "Mic, 2", -3.0f, false, false, true, false, 11},
        {"src_name=\"Mic 2\",src_id=-1", -1, "Mic 2", -3.0f, false, false, true, false, 11},
        {"src_id=-1", -1, "", -3.0f, false, false, true, false, 11},
        {"Fader_Gain=-200", 7, "Old", -100.0f, false, false, true, false, 11},
        {"Fader_Gain=loud", 7, "Old", 0.0f, false, false, true, false, 11},
        {"Fader_Gain=-7.5,ON_State=on, Asg_PREV=ON ,Asg_PGM1=off, talkback=ON", 7, "Old", -7.5f, true, true,
         false, true, 11},
        // Values other than ON/OFF, unknown names and extra spacing change nothing.
        {"ON_State=maybe,  src_stat=OK, Asg_PGM1=", 7, "Old", -3.0f, false, false, true, false, 11},
        {"src_id=x, src_lwch=2001", 0, "Old", -3.0f, false, false, true, false, 2001},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the same record, so no case sees another's
        // changes.
        TConsoleChannel ch = start;
        ApplyFaderReport(ch, Params(c.params));
        EXPECT_EQ(ch.src_id, c.src_id) << c.params;
        EXPECT_EQ(ch.name, c.name) << c.params;
        EXPECT_FLOAT_EQ(ch.gain, c.gain) << c.params;
        EXPECT_EQ(ch.On_State, c.on) << c.params;
        EXPECT_EQ(ch.Asg_Prev, c.prev) << c.params;
        EXPECT_EQ(ch.pgm1, c.pgm1) << c.params;
        EXPECT_EQ(ch.TalkBack, c.talk) << c.params;
        EXPECT_EQ(ch.liveWire, c.lwch) << c.params;
    }
}

TEST(ConsoleProtocol, FaderNumbersOutsideTheConsoleHaveNoFader) {
    // Fader numbers run from 0 to 64. Text that is not a number reads as fader 0, while a number
    // outside that range gives no fader at all.
    EXPECT_EQ(FaderNumberOf("FaCH#12"), 12);
    EXPECT_EQ(FaderNumberOf("FaCH#0"), 0);
    EXPECT_EQ(FaderNumberOf("FaCH#64"), 64);
    EXPECT_EQ(FaderNumberOf("FaCH#x"), 0);
    EXPECT_EQ(FaderNumberOf("FaCH#65"), std::nullopt);
    EXPECT_EQ(FaderNumberOf("FaCH#-1"), std::nullopt);
}

TEST(ConsoleProtocol, MonitorWordsIgnoreCaseAndOtherWordsChangeNothing) {
    // Studio_Dim stays unset because "ON" is not a dim word; the other words match in any letter
    // case.
    const TMonitorReport r =
        ParseMonitorReport(Params("cr_mute=muted, st_mute=NORMAL, cr_dim=Dimmed, st_dim=ON, tt_st=on"));
    EXPECT_EQ(r.ControlRoom_Mute, true);
    EXPECT_EQ(r.Studio_Mute, false);
    EXPECT_EQ(r.ControlRoom_Dim, true);
    EXPECT_EQ(r.Studio_Dim, std::nullopt);
    EXPECT_EQ(r.Tt_St, true);
}

TEST(ConsoleProtocol, GainGoesOutWithOneDecimalAndAPoint) {
    const CommaLocale comma;
    // -12.25 is exact in binary, and it comes out as -12.2, the same rounding printf gives.
    EXPECT_EQ(ChannelGainCommand(5, -12.25f), "SET FaCH#5 Fader_Gain=-12.2");
    // Same digits as printf's "%3.1f" in the C locale, padding included.
    for (double v : {0.0, 1.0, -0.04, 0.05, 0.15, 2.25, -99.95, 10.0, 123.456, -0.0}) {
        char expected[32];
        // snprintf uses the C locale, which QLocale::setDefault does not touch, so this always
        // yields a point. Width 3 pads short results, for example 0.0 gives "0.0".
        std::snprintf(expected, sizeof expected, "%3.1f", v);
        EXPECT_EQ(FormatFixed(v, 1, 3), QString::fromLatin1(expected)) << v;
    }
    // Zero decimals in width 2 pads 5 to " 5".
    EXPECT_EQ(FormatFixed(5.0, 0, 2), " 5");
    EXPECT_EQ(ParsePointDecimal("-7.5"), -7.5);
    // Only a point decimal is accepted; a comma decimal and "inf" give no value.
    EXPECT_EQ(ParsePointDecimal("-7,5"), std::nullopt);
    EXPECT_EQ(ParsePointDecimal("inf"), std::nullopt);
}

TEST(ConsoleProtocol, SetVmixCommandsInBothDialects) {
    struct Case {
        TConsoleType type;
        const char* input;
        TStatusEvent state;
        float gain;
        const char* expected; // nullptr: nothing is sent
    };
    // Fusion sends gain in tenths with one decimal and upper-case names, so -12.5 becomes -125.0.
    // A gain of -1000 or below leaves gain out, and seUNCHANGED leaves state out. "master" in any
    // case targets the sub-mixer itself, with MASTER_GAIN and no state. Element writes whole
    // tenths in mixed case, and an IQ console gets no command.
    const Case cases[] = {
        {ctFUSION, "2", seOFF, -12.5f, "SET VMIX.SUB#3.IN#2 GAIN=-125.0, STATE=OFF"},
        {ctFUSION, "master", seON, 0.0f, "SET VMIX.SUB#3 MASTER_GAIN=0.0"},
        {ctFUSION, "Master", seOFF, -1000.0f, "SET VMIX.SUB#3"},
        {ctFUSION, "2", seON, -1000.0f, "SET VMIX.SUB#3.IN#2 STATE=ON"},
        {ctFUSION, "2", seUNCHANGED, -1000.0f, "SET VMIX.SUB#3.IN#2"},
        {ctFUSION, "4", seUNCHANGED, 3.14f, "SET VMIX.SUB#3.IN#4 GAIN=31.4"},
        {ctFUSION, "1", seUNCHANGED, -0.001f, "SET VMIX.SUB#3.IN#1 GAIN=0.0"},
        {ctELEMENT, "2", seOFF, -12.5f, "SET VMIX.SUB#3.IN#2 Gain=-125, State=OFF"},
        {ctELEMENT, "2", seON, -1500.0f, "SET VMIX.SUB#3.IN#2 State=ON"},
        {ctELEMENT, "MASTER", seON, -6.0f, "SET VMIX.SUB#3 Master_Gain=-60"},
        {ctIQ, "2", seON, 0.0f, nullptr},
    };
    const CommaLocale comma;
    for (const Case& c : cases) {
        const auto cmd = BuildSetVMIX(c.type, "3", c.input, c.state, c.gain);
        if (c.expected == nullptr)
            EXPECT_EQ(cmd, std::nullopt) << c.input;
        else
            EXPECT_EQ(cmd.value_or("<none>"), QString::fromLatin1(c.expected)) << c.input;
    }
}

TEST(ConsoleProtocol, VirtualMixerReports) {
    // Addresses are normalised: leading zeros and plus signs are dropped and MASTER is
    // lower-cased. A missing "#", an oversized sub number and input 6 give no address.
    EXPECT_EQ(VMixAddressOf("VMIX.SUB#4"), std::make_pair(QString("4"), QString("master")));
    EXPECT_EQ(VMixAddressOf("VMIX.SUB#3.IN#2"), std::make_pair(QString("3"), QString("2")));
    EXPECT_EQ(VMixAddressOf("VMIX.SUB"), std::nullopt);
    EXPECT_EQ(VMixAddressOf("VMIX.SUB#004.IN#+2"), std::make_pair(QString("4"), QString("2")));
    EXPECT_EQ(VMixAddressOf("VMIX.SUB#4.IN#MASTER"), std::make_pair(QString("4"), QString("master")));
    EXPECT_EQ(VMixAddressOf("VMIX.SUB#0777777.IN#2"), std::nullopt);
    EXPECT_EQ(VMixAddressOf("VMIX.SUB#4.IN#6"), std::nullopt);
    EXPECT_EQ(VMixKey("3", "master"), "3-master");

    struct Case {
        TConsoleType type;
        const char* params;
        TFaderStatus state;
        float level;
    };
    // Gains arrive in tenths under either name, and the later item wins: -60 then -30 ends at
    // -3.0. State=OFF alone sets the level to -1000. A gain that does not read as a point decimal
    // gives 0.0, which includes the quoted "-7,5".
    const Case cases[] = {
        {ctFUSION, "State=OFF", sOFF, -1000.0f},
        {ctFUSION, "State=on, GAIN=-125.0", sON, -12.5f},
        {ctFUSION, "MASTER_GAIN=-60", sON, -6.0f},
        {ctFUSION, "Master_Gain=-60, Gain=-30", sON, -3.0f},
        {ctFUSION, "Gain=soft", sON, 0.0f},
        {ctFUSION, "State=OFF,Gain=\"-7,5\"", sOFF, 0.0f},
        {ctELEMENT, "State=OFF, Gain=-125, TimeUp=0, TimeDown=0", sOFF, -12.5f},
        {ctELEMENT, "Master_Gain=-60.5", sON, 0.0f},
        {ctELEMENT, "Gain=-12.5", sON, -1.25f},
    };
    const CommaLocale comma;
    for (const Case& c : cases) {
        // Each case starts at level 5.0 and state on, so every expected level here is one the
        // report itself set.
        TVMix v{"3", "2", sON, 5.0f};
        ApplyVMixReport(v, Params(c.params), c.type);
        EXPECT_EQ(v.state, c.state) << c.params;
        EXPECT_FLOAT_EQ(v.level, c.level) << c.params;
    }
}

TEST(ConsoleProtocol, SourceListBlocks) {
    const QStringList block = {
        "<list>",
        "<src><id>3</id><name>Mic &amp; Co</name><lwch>101</lwch><stat>OK</stat></src>",
        "<src>",
        "  <id> 4 </id>",
        "  <name>CD, 1</name>",
        "  <lwch>102</lwch>",
        "</src>",
        "</list>"};
    // Entities are decoded and spaces around the id are trimmed, and a comma inside a name is
    // kept.
    const auto sources = ParseSourceList(block);
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0], (TFaderSource{3, "Mic & Co", 101}));
    EXPECT_EQ(sources[1], (TFaderSource{4, "CD, 1", 102}));

    // A lone "</list>" is not a readable block and yields an empty list.
    EXPECT_TRUE(ParseSourceList({"</list>"}).isEmpty());
    // A broken tail keeps what came before it.
    const auto cut =
        ParseSourceList({"<list>", "<src><id>3</id><name>A</name><lwch>1</lwch></src>", "<src><id>4"});
    EXPECT_EQ(cut.size(), 1);
    // Entries may be named anything. Once an entry has an id that is not a number, neither it nor
    // the entry after it with id 3 is returned, so only one entry is expected.
    const auto badId =
        ParseSourceList({"<list><s><id>1</id><lwch>1</lwch></s><s><id>x</id><lwch>2</lwch></s>",
                         "<s><id>3</id><lwch>3</lwch></s></list>"});
    EXPECT_EQ(badId.size(), 1);
}

TEST(ConsoleProtocol, ProfileListKeepsTheFirstOfTwoEqualNames) {
    // The second "Morning" entry, id 3, does not replace the first, and this input is expected to
    // give exactly two entries.
    const TProfileList list =
        ParseProfileList({"<list>", "<profile><id>1</id><name>Morning</name></profile>",
                          "<profile><id>2</id><name>Talk</name></profile>",
                          "<profile><id>3</id><name>Morning</name></profile>",
                          "<profile><id>4</id><name>Night</name></profile>", "</list>"});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].second, (TProfile{"1", "Morning"}));
    EXPECT_EQ(list[1].second, (TProfile{"2", "Talk"}));
    EXPECT_TRUE(ParseProfileList({"</list>"}).isEmpty());
}

TEST(ConsoleProtocol, LwrpMeterAndDestinationFields) {
    // An unreadable or missing side reads as -1000, while the other side keeps its value.
    EXPECT_EQ(ParsePeekLevels("-400:-380"), std::make_pair(-400, -380));
    EXPECT_EQ(ParsePeekLevels("x:-1"), std::make_pair(-1000, -1));
    EXPECT_EQ(ParsePeekLevels(""), std::make_pair(-1000, -1000));
    // The destination's own NAME first; the name in angle brackets after the
    // address only stands in for a device that sends no NAME.
    EXPECT_EQ(lumetra::axia::DestinationName("239.192.0.5 <Studio A>", "Other"), QString("Other"));
    EXPECT_EQ(lumetra::axia::DestinationName("239.192.0.5 <Studio A>", ""), QString("Studio A"));
    EXPECT_EQ(lumetra::axia::DestinationName("239.192.0.5", "Out 7"), QString("Out 7"));
}
