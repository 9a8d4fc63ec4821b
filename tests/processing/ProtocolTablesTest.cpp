// What the Voco 8 and Omnia 9 send, read line by line: preset lists, on-air
// notifications, licence lists, login answers and Omnia preset answers.

#include "OmniaProtocol.h"
#include "ProcessorBase.h"
#include "VocoProtocol.h"

#include <gtest/gtest.h>

using namespace lumetra;

namespace {

// Renders a preset map as "[uid=name]" pieces in the map's own iteration order, so each expected
// string also fixes that order.
std::string Dump(const TAudioPresetMap& m) {
    std::string out;
    for (const auto& [uid, p] : m)
        out += "[" + uid.toStdString() + "=" + p.name.toStdString() + "]";
    return out;
}

// The uid field is taken from fixed columns with its padding dropped. For example, "PRE       12
// Flat" gives the field "      12", which becomes uid "12".
TEST(VocoProtocol, PresetListTable) {
    struct Case {
        const char* what;
        QStringList lines;
        bool ok;
        std::string presets;
    };
    const Case cases[] = {
        {"columns: uid 4-11, name from 13",
         {"PRE        1 Natural Voice", "PRE       12 Flat", "OK"},
         true,
         "[1=Natural Voice][12=Flat]"},
        {"a line shorter than 13 characters has no name",
         {"PRE        7", "PRE        8 ", "OK"},
         true,
         "[7=][8=]"},
        {"OK ends the list; what follows is not a preset",
         {"PRE        1 One", "OK", "PRE        2 Two"},
         true,
         "[1=One]"},
        {"a line too short for a uid is skipped", {"PRE", "PRE        3 Three", "OK"}, true, "[3=Three]"},
        {"same uid twice: the later wins", {"PRE        4 Old", "PRE        4 New", "OK"}, true, "[4=New]"},
        {"error marked in the second character", {"+*ERROR", "OK"}, false, ""},
        {"empty list", {"OK"}, true, ""},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty map, so a failed parse is shown to leave nothing behind.
        TAudioPresetMap out;
        EXPECT_EQ(voco::ParsePresetList(c.lines, &out), c.ok) << c.what;
        EXPECT_EQ(Dump(out), c.presets) << c.what;
    }
}

// The line may start with "!", "*" or nothing. The processor number follows "CH", and the uid is
// the digits after the first "=" up to any second "=", with leading zeros dropped. "0" stays "0".
TEST(VocoProtocol, OnAirLineTable) {
    struct Case {
        const char* line;
        bool ok;
        int processor;
        const char* uid;
    };
    const Case cases[] = {
        {"!CH2.PRESET.ONAIRID=0003", true, 2, "3"}, // leading zeros go: the list says "3"
        {"!CH10.PRESET.ONAIRID=12", true, 10, "12"},      {"*CH1.PRESET.ONAIRID=5", true, 1, "5"},
        {"CH3.PRESET.ONAIRID=0", true, 3, "0"},           {"!CH2.PRESET.ONAIRID=7=9", true, 2, "7"},
        {"*CH1.PRESET.ONAIRID SUBSCRIBED", false, 0, ""}, {"!CH2.PRESET.ONAIRID=abc", false, 0, ""},
        {"!CHx.PRESET.ONAIRID=3", false, 0, ""},          {"!CH2.LEVEL=3", false, 0, ""},
        {"!CH2.PRESET.ONAIRID=", false, 0, ""},
    };
    for (const Case& c : cases) {
        int proc = 0;
        QString uid;
        EXPECT_EQ(voco::ParseOnAirLine(QString::fromLatin1(c.line), &proc, &uid), c.ok) << c.line;
        // Processor and uid are only checked for accepted lines; what a refused line leaves in
        // them is not part of the contract.
        if (c.ok) {
            EXPECT_EQ(proc, c.processor) << c.line;
            EXPECT_EQ(uid, QString::fromLatin1(c.uid)) << c.line;
        }
    }
}

TEST(VocoProtocol, LicencesLoginAndGreeting) {
    // Only lines starting exactly with "+VOCO8" count. Here three of the four plus-lines do, and
    // the Dante licence does not.
    EXPECT_EQ(voco::CountProcessorLicences({"+VOCO8 CH1", "+DANTE 8x8", "+VOCO8 CH2", "+VOCO8 CH3", "OK"}),
              3);
    EXPECT_EQ(voco::CountProcessorLicences({"+DANTE 8x8", "OK"}), 0);
    // A leading space or a missing "+" is enough for a licence line not to count.
    EXPECT_EQ(voco::CountProcessorLicences({" +VOCO8", "VOCO8", "OK"}), 0);

    // Only an exact OK is an acceptance: "NOT OK" contains "OK".
    EXPECT_TRUE(voco::LoginAccepted({"OK"}));
    EXPECT_FALSE(voco::LoginAccepted({"NOT OK"}));
    EXPECT_FALSE(voco::LoginAccepted({"OK?"}));
    // An empty answer is no acceptance either.
    EXPECT_FALSE(voco::LoginAccepted({}));

    // A greeting needs the welcome line followed by READY. READY alone is not one, and neither is
    // a welcome followed by OK.
    EXPECT_TRUE(voco::IsGreeting({"+Welcome to VOCO 8", "READY"}));
    EXPECT_FALSE(voco::IsGreeting({"READY"}));
    EXPECT_FALSE(voco::IsGreeting({"+Welcome to VOCO 8", "OK"}));

    // The password goes on the wire as given, comma included. The log text keeps the user but
    // hides the password.
    const voco::CmdLogin login(QStringLiteral("admin"), QStringLiteral("s3cret,x"));
    EXPECT_EQ(login.getCommand(), QStringLiteral("LOGIN admin,s3cret,x"));
    EXPECT_FALSE(login.getLogText().contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(login.getLogText().startsWith(QStringLiteral("LOGIN admin,")));
    // A refusal is one line too, so the login never waits out the time-out.
    EXPECT_TRUE(login.checkEOL(QStringLiteral("NOT OK")));
}

TEST(VocoProtocol, AStrayLineNeitherEndsNorAnswersAOneLineCommand) {
    // A garbled or unexpected line before the answer: were it to end the
    // wait, the real answer would arrive later and be taken for the next
    // command's.
    const QString junk = QStringLiteral("EV\uFFFDNT Fa CH#?? ==\",,=");
    voco::CmdLogin login(QStringLiteral("admin"), QStringLiteral("quibe"));
    voco::CmdSetPreset set(1, QStringLiteral("5"));
    voco::CmdChannelPreset subscribe(2);
    voco::CmdOnAirPreset onAir(2);
    voco::CmdPresetList list;
    struct Case {
        TBasicProcessingCommand* cmd;
        QString answer;
        bool accepted;
    };
    const Case cases[] = {
        {&login, QStringLiteral("OK"), true},
        {&login, QStringLiteral("NOT OK"), false},
        {&set, QStringLiteral("OK"), true},
        {&set, QStringLiteral("ERROR unknown preset"), false},
        {&subscribe, QStringLiteral("*CH2.PRESET.ONAIRID SUBSCRIBED"), true},
        {&subscribe, QStringLiteral("ERROR no such channel"), false},
        // An "OK" left over from the on-air question is no subscription's answer.
        {&onAir, QStringLiteral("CH2.PRESET.ONAIRID=0004"), true}, // the bare answer ends it
        {&onAir, QStringLiteral("ERROR no such channel"), false},
        {&list, QStringLiteral("OK"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd->getCommand().toStdString() + " / " + c.answer.toStdString());
        // The junk line must leave the wait open, only the proper answer may close it, and junk
        // read ahead of the answer must not change whether the command is accepted.
        EXPECT_FALSE(c.cmd->checkEOL(junk));
        EXPECT_TRUE(c.cmd->checkEOL(c.answer));
        // Feeds the junk and the answer as if both had been read for this command, in that order.
        c.cmd->SetData({junk, c.answer});
        EXPECT_EQ(c.cmd->interpretResponse(), c.accepted);
    }
    // A bare OK does not end the subscription's wait, since it may be the on-air question's
    // left-over closing line.
    EXPECT_FALSE(subscribe.checkEOL(QStringLiteral("OK")));
    EXPECT_FALSE(onAir.checkEOL(QStringLiteral("CH3.PRESET.ONAIRID=4"))) << "another processor's value";
    EXPECT_FALSE(onAir.checkEOL(QStringLiteral("!CH2.PRESET.ONAIRID=4"))) << "a notification";
    // OnAir ends as "4", the accepted CH2 answer "0004" with its leading zeros dropped.
    EXPECT_EQ(onAir.OnAir, QStringLiteral("4"));
}

// The first line names the preset on air, and the rest are "name,uid" rows where quotes keep a
// comma. The on-air uid comes from the last row whose name matches with ASCII case ignored, and
// the on-air name takes that row's spelling.
TEST(OmniaProtocol, PresetAnswerTable) {
    struct Case {
        const char* what;
        QStringList lines;
        bool ok;
        const char* onAirName;
        const char* onAirUid;
        std::string presets;
    };
    const Case cases[] = {
        {"on-air name between quotes, spelt as the list does",
         {"presetname=\"hot ac\"", "Rock,501", "Hot AC,502"},
         true,
         "Hot AC",
         "502",
         "[501=Rock][502=Hot AC]"},
        {"a quoted name keeps its comma",
         {"presetname=\"Rock, Loud\"", "\"Rock, Loud\",501", "Jazz,502"},
         true,
         "Rock, Loud",
         "501",
         "[501=Rock, Loud][502=Jazz]"},
        {"the last listed preset of that name gives the uid",
         {"presetname=\"Talk\"", "Talk,1", "Music,2", "TALK,3"},
         true,
         "TALK",
         "3",
         "[1=Talk][2=Music][3=TALK]"},
        {"letter case of A to Z ignored, accented letters not",
         {"presetname=\"élan\"", "Élan,1", "élan,2", "ÉLAN,3"},
         true,
         "élan",
         "2",
         "[1=Élan][2=élan][3=ÉLAN]"},
        {"on air but not listed: name without uid",
         {"presetname=\"Engineer Test\"", "Rock,1"},
         true,
         "Engineer Test",
         "",
         "[1=Rock]"},
        {"a field after the uid is not part of it",
         {"presetname=\"A\"", "A,7,extra"},
         true,
         "A",
         "7",
         "[7=A]"},
        {"a line without uid is left out", {"presetname=\"A\"", "A", "B,", "C,3"}, true, "A", "", "[3=C]"},
        {"empty answer", {}, false, "", "", ""},
    };
    for (const Case& c : cases) {
        // A fresh answer for each case, so an empty answer is shown to leave the name, uid and
        // list empty.
        omnia::PresetAnswer a;
        EXPECT_EQ(omnia::ParsePresetAnswer(c.lines, &a), c.ok) << c.what;
        EXPECT_EQ(a.onAir.name, QString::fromUtf8(c.onAirName)) << c.what;
        EXPECT_EQ(a.onAir.uid, QString::fromUtf8(c.onAirUid)) << c.what;
        EXPECT_EQ(Dump(a.presets), c.presets) << c.what;
    }
}

TEST(OmniaProtocol, RequestPaths) {
    using omnia::CmdChannelPreset;
    // GET and SET build their paths from the processor number; processors 1 and 7 map to different
    // path segments.
    EXPECT_EQ(CmdChannelPreset(TAudioCommandType::_GET, 1).getCommand(),
              QStringLiteral("/parameter/stu/proc/presetname?plain_list"));
    EXPECT_EQ(CmdChannelPreset(TAudioCommandType::_SET, 7, QStringLiteral("501")).getCommand(),
              QStringLiteral("/parameter/fm/proc_412/presetname=501"));
    // A uid from the device cannot add a query or a path of its own.
    EXPECT_EQ(CmdChannelPreset(TAudioCommandType::_SET, 7, QStringLiteral("1?x=/../y z")).getCommand(),
              QStringLiteral("/parameter/fm/proc_412/presetname=1%3Fx%3D%2F..%2Fy%20z"));
    // Empty lines are dropped and CR LF and LF both split, so "a", "", "b" gives two lines.
    EXPECT_EQ(omnia::BodyLines("a\r\n\r\nb\n").size(), 2);
}

TEST(PresetOrder, NamesSortAsTheListShowsThem) {
    // Builds a map with uids 0, 1, 2… in input order, then returns the names in the order
    // SortedPresets gives them.
    auto names = [](std::initializer_list<const char*> in) {
        TAudioPresetMap m;
        int uid = 0;
        for (const char* n : in) {
            const QString id = QString::number(uid++);
            m[id] = TAudioPreset{id, QString::fromUtf8(n)};
        }
        QStringList out;
        for (const auto& p : processing::SortedPresets(m))
            out << p.name;
        return out;
    };
    // "A" comes before "ab", which comes before "b", and a name sorts before a longer one it
    // prefixes, as "Talk" before "Talk Loud" shows.
    EXPECT_EQ(names({"b", "A", "ab"}), (QStringList{"A", "ab", "b"}));
    const QStringList bAa = names({"b", "A", "a"});
    // Only "b" being last is checked; the relative order of "A" and "a" is left open.
    EXPECT_EQ(bAa.last(), QStringLiteral("b"));
    EXPECT_EQ(names({"Talk Loud", "Talk"}), (QStringList{"Talk", "Talk Loud"}));
    // Compared as UTF-16LE bytes: the low byte comes first, so "ā" (U+0101,
    // bytes 01 01) sorts before "b" (62 00).
    EXPECT_EQ(names({"b", "\xC4\x81"}), (QStringList{"\xC4\x81", "b"}));
}

TEST(PresetNames, LogFolderNamesStayInTheLogFolder) {
    // Spaces, dots and hyphens pass through unchanged.
    EXPECT_EQ(processing::SafeLogName(QStringLiteral("Omnia 9 FM-127.0.0.50-7380")),
              QStringLiteral("Omnia 9 FM-127.0.0.50-7380"));
    // Each "/" becomes "_", and a name that starts with a dot gets a leading "_". So "../../etc/x"
    // becomes "_.._.._etc_x", and ".." becomes "_..".
    EXPECT_EQ(processing::SafeLogName(QStringLiteral("../../etc/x")), QStringLiteral("_.._.._etc_x"));
    EXPECT_EQ(processing::SafeLogName(QStringLiteral("..")), QStringLiteral("_.."));
    // An empty name becomes "_" rather than the log folder itself.
    EXPECT_EQ(processing::SafeLogName(QString()), QStringLiteral("_"));
}

TEST(PresetNames, AsciiCaseOnly) {
    EXPECT_TRUE(processing::SameNameAsciiCase(QStringLiteral("Hot AC"), QStringLiteral("hot ac")));
    EXPECT_FALSE(processing::SameNameAsciiCase(QStringLiteral("Élan"), QStringLiteral("élan")));
    // Letter case is the only thing ignored: a trailing space makes two names differ.
    EXPECT_FALSE(processing::SameNameAsciiCase(QStringLiteral("Talk"), QStringLiteral("Talk ")));
}

} // namespace
