// The console surface (port 4010) as a client sees it.

#include "SimTestClient.h"

#include <QXmlStreamReader>

namespace lumetra::sim::test {
namespace {

// Fixture with two surface clients, FA and FB, so each test can check that a reply reaches only
// the client that asked while an EVENT reaches both.
class ConsoleSurfaceTest : public SimFixture {
protected:
    // Connects and logs in FA, then FB, each on port 4010; reading the monitor EVENT that follows
    // each login also clears it, so the next line() in a test is the test's own traffic.
    void start(ConsoleKind kind = ConsoleKind::PowerStation) {
        startSim(kind);
        for (LineClient* c : {&FA, &FB}) {
            ASSERT_TRUE(c->connectTo(FAddr.console, 4010));
            c->send("LOGIN");
            // Login is not answered; the monitor state follows it.
            ASSERT_EQ(c->line(),
                      "EVENT mon tt_st=OFF,cr_dim=NORMAL,st_dim=NORMAL,cr_mute=NORMAL,st_mute=NORMAL");
        }
    }
    // Children of <list> as {child: text}, with the child's own element name under "".
    static QList<QMap<QString, QString>> ParseList(const QList<QByteArray>& lines) {
        // The lines are joined into one document, so the caller must pass only the XML between the
        // marker lines, with a single root such as <list>.
        QXmlStreamReader r(lines.join('\n'));
        QList<QMap<QString, QString>> out;
        // Depth 1 is the root, 2 an entry, 3 a field of that entry; for
        // <list><src><id>101</id></src></list> this yields one map {"": "src", "id": "101"}.
        int depth = 0;
        QString field;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement()) {
                ++depth;
                if (depth == 2)
                    out.append(QMap<QString, QString>{{QString(), r.name().toString()}});
                // Set at every start element, so at depth 3 it names the field whose text follows;
                // the text is appended because the reader may hand one field's text over in more
                // than one characters token.
                field = r.name().toString();
            } else if (r.isEndElement()) {
                --depth;
            } else if (r.isCharacters() && depth == 3) {
                // out.last() relies on every depth-3 text sitting inside a depth-2 entry, which
                // holds for the root-wrapped lists used here.
                out.last()[field] += r.text().toString();
            }
        }
        // A parse error is a non-fatal failure and the entries read so far are still returned.
        EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
        return out;
    }
    LineClient FA, FB;
};

TEST_F(ConsoleSurfaceTest, FaderGetAnswersRequestedPropertiesWithTheSourceListLast) {
    start();
    // src_list is asked second but answered last: the INDI line carries the other values in the
    // console's order and ends with the marker that opens the XML on the lines after it.
    FA.send("GET FaCH#1 src_id, src_list, src_name, src_lwch, Fader_Gain, Asg_PREV, Asg_PGM1, Asg_PGM2, "
            "Asg_PGM3, Asg_PGM4, ON_State");
    EXPECT_EQ(FA.line(), "INDI FaCH#1 src_id=101, src_name=\"Mic 1 Host\", src_lwch=2001, Fader_Gain=0.0, "
                         "Asg_PREV=OFF, Asg_PGM1=ON, Asg_PGM2=OFF, Asg_PGM3=OFF, Asg_PGM4=OFF, ON_State=OFF, "
                         "src_list=%BeginEncap%");
    // linesUntil includes the line it waited for, so the closing marker is checked and then
    // dropped to leave only the XML.
    QList<QByteArray> block = FA.linesUntil("%EndEncap%");
    ASSERT_EQ(block.last(), "%EndEncap%");
    block.removeLast();
    EXPECT_EQ(block.first(), "<list>");
    EXPECT_EQ(block.last(), "</list>");
    const auto list = ParseList(block);
    // 24 sources; entries 16 and 17 carry an ampersand and a comma, which must come through the
    // XML and the quoted INDI form unchanged.
    ASSERT_EQ(list.size(), 24);
    EXPECT_EQ(list[0].value(QString()), "src");
    EXPECT_EQ(list[0].value("id"), "101");
    EXPECT_EQ(list[0].value("name"), "Mic 1 Host");
    EXPECT_EQ(list[0].value("lwch"), "2001");
    // Names that need escaping survive the XML.
    EXPECT_EQ(list[16].value("name"), "Traffic & Weather");
    EXPECT_EQ(list[17].value("name"), "Remote, Stadium");
    // Only the asking client gets the reply.
    EXPECT_TRUE(FB.quiet());
}

TEST_F(ConsoleSurfaceTest, GetOfUnknownObjectsAndPropertiesAndVerbs) {
    start();
    // FaCH#0 and FaCH#25 fall outside faders 1 to 24; an unknown property alone is an error but
    // next to a known one it is dropped; verbs, objects and properties match without regard to
    // case and come back in their own spelling; leading control bytes make the whole line an
    // unknown command; an empty property name in a SET is an invalid value.
    const struct {
        const char* sent;
        const char* reply;
    } cases[] = {
        {"GET FaCH#0 src_id", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"GET FaCH#25 src_id", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"GET FaCH#3 no_such_thing", "ACK $STATUS=UNKNOWN_PROPERTY"},
        {"GET FaCH#3 no_such_thing,Fader_Gain", "INDI FaCH#3 Fader_Gain=0.0"},
        {"get fach#3 fader_gain", "INDI FaCH#3 Fader_Gain=0.0"},
        {"GET Nothing here", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"HELLO", "UNKNOWN COMMAND"},
        {"GET mon", "INDI mon tt_st=OFF, cr_dim=NORMAL, st_dim=NORMAL, cr_mute=NORMAL, st_mute=NORMAL"},
        {"\x01\xff\xfe GET", "UNKNOWN COMMAND"},
        {"SET FaCH#1 src_name=\"x\", =", "ACK $STATUS=INVALID_VALUE"},
    };
    for (const auto& c : cases) {
        FA.send(c.sent);
        EXPECT_EQ(FA.line(), c.reply) << c.sent;
    }
}

TEST_F(ConsoleSurfaceTest, SetIsAnnouncedToEveryClientAndOnlyWhenSomethingChanged) {
    start();
    // The EVENT lists the properties in the order sent, joined by commas without spaces, while an
    // INDI reply uses ", ".
    FA.send("SET FaCH#4 Fader_Gain=-12.3, ON_State=ON,Asg_PGM2=ON");
    const QByteArray expected = "EVENT FaCH#4 Fader_Gain=-12.3,ON_State=ON,Asg_PGM2=ON";
    EXPECT_EQ(FA.line(), expected);
    EXPECT_EQ(FB.line(), expected);
    // The same values again change nothing and are not announced.
    FA.send("SET FaCH#4 Fader_Gain=-12.3");
    // Only FA is checked, since a change would have gone to both clients.
    EXPECT_TRUE(FA.quiet());
    FA.send("GET FaCH#4 Fader_Gain, ON_State, Asg_PGM2, talkback");
    EXPECT_EQ(FA.line(), "INDI FaCH#4 Fader_Gain=-12.3, ON_State=ON, Asg_PGM2=ON, talkback=OFF");
    // Gains are kept to the console's range and resolution.
    FB.send("SET FaCH#4 Fader_Gain=-250");
    // Below the range the gain is clamped to -100.0, and the EVENT shows the stored value rather
    // than the one sent.
    EXPECT_EQ(FA.line(), "EVENT FaCH#4 Fader_Gain=-100.0");
    EXPECT_EQ(FB.line(), "EVENT FaCH#4 Fader_Gain=-100.0");
    // Gains keep one decimal: 3.46 becomes 3.5; FA also receives this EVENT but the test ends
    // without reading it.
    FB.send("SET FaCH#4 Fader_Gain=3.46");
    EXPECT_EQ(FB.line(), "EVENT FaCH#4 Fader_Gain=3.5");
}

TEST_F(ConsoleSurfaceTest, BadSetsAreRefusedWholeWithAnAck) {
    start();
    // Each line is refused as a whole: ON_State=ON next to the unknown colour is not applied
    // either, and a SET with no properties is an invalid value.
    const struct {
        const char* sent;
        const char* reply;
    } cases[] = {
        {"SET FaCH#2 Fader_Gain=-12,5", "ACK $STATUS=INVALID_VALUE"}, // regional decimal comma
        {"SET FaCH#2 Fader_Gain=loud", "ACK $STATUS=INVALID_VALUE"},
        {"SET FaCH#2 ON_State=MAYBE", "ACK $STATUS=INVALID_VALUE"},
        {"SET FaCH#2 src_id=999", "ACK $STATUS=INVALID_VALUE"},
        {"SET FaCH#2 ON_State=ON, colour=red", "ACK $STATUS=UNKNOWN_PROPERTY"},
        {"SET FaCH#2 Asg_PGM5=ON", "ACK $STATUS=UNKNOWN_PROPERTY"},
        {"SET FaCH#99 ON_State=ON", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"SET FaCH#2", "ACK $STATUS=INVALID_VALUE"},
    };
    for (const auto& c : cases) {
        FA.send(c.sent);
        EXPECT_EQ(FA.line(), c.reply) << c.sent;
    }
    // Nothing of the refused lines was applied (ON_State=ON above included).
    EXPECT_TRUE(FB.quiet());
    FA.send("GET FaCH#2 ON_State, Fader_Gain");
    EXPECT_EQ(FA.line(), "INDI FaCH#2 ON_State=OFF, Fader_Gain=0.0");
}

TEST_F(ConsoleSurfaceTest, SourceChangeIsAnnouncedWithNameAndChannelAndRefusedOnAir) {
    start();
    // The EVENT adds the name and channel taken from the source list entry for 118; src_id=-1
    // clears both, to an empty name and channel 0.
    FA.send("SET FaCH#9 src_id=118");
    const QByteArray ev = "EVENT FaCH#9 src_id=118,src_name=\"Remote, Stadium\",src_lwch=2018";
    EXPECT_EQ(FA.line(), ev);
    EXPECT_EQ(FB.line(), ev);
    FA.send("SET FaCH#9 src_id=-1");
    EXPECT_EQ(FA.line(), "EVENT FaCH#9 src_id=-1,src_name=\"\",src_lwch=0");
    FA.send("SET FaCH#9 src_id=105");
    EXPECT_EQ(FA.line(), "EVENT FaCH#9 src_id=105,src_name=\"Phone 1\",src_lwch=2005");
    FA.send("SET FaCH#9 ON_State=ON");
    EXPECT_EQ(FA.line(), "EVENT FaCH#9 ON_State=ON");
    // While the fader is on, a source change is refused with INVALID_VALUE.
    FA.send("SET FaCH#9 src_id=106");
    EXPECT_EQ(FA.line(), "ACK $STATUS=INVALID_VALUE");
}

TEST_F(ConsoleSurfaceTest, MicrophonesAndTalkbackDriveTheMonitorSection) {
    start();
    // Fader 1 holds the control-room microphone.
    FA.send("SET FaCH#1 ON_State=ON");
    EXPECT_EQ(FA.line(), "EVENT FaCH#1 ON_State=ON");
    // Turning on fader 1 gives two lines in order, the fader EVENT and then the monitor EVENT,
    // here muting the control room.
    EXPECT_EQ(FA.line(), "EVENT mon tt_st=OFF,cr_dim=NORMAL,st_dim=NORMAL,cr_mute=MUTED,st_mute=NORMAL");
    FA.send("SET FaCH#2 ON_State=ON"); // a studio guest microphone
    // Skips the fader EVENT so the monitor EVENT that follows it can be compared.
    FA.line();
    EXPECT_EQ(FA.line(), "EVENT mon tt_st=OFF,cr_dim=NORMAL,st_dim=NORMAL,cr_mute=MUTED,st_mute=MUTED");
    FA.send("SET FaCH#5 talkback=ON");
    EXPECT_EQ(FA.line(), "EVENT FaCH#5 talkback=ON");
    // Talkback on fader 5 dims the control room while both mutes stay.
    EXPECT_EQ(FA.line(), "EVENT mon tt_st=OFF,cr_dim=DIMMED,st_dim=NORMAL,cr_mute=MUTED,st_mute=MUTED");
    // A fader that is not a microphone changes nothing in the monitors.
    FA.send("SET FaCH#6 ON_State=ON");
    EXPECT_EQ(FA.line(), "EVENT FaCH#6 ON_State=ON");
    // Fader 6 brings no monitor EVENT after its own.
    EXPECT_TRUE(FA.quiet());
}

TEST_F(ConsoleSurfaceTest, ShowProfilesListCurrentAndSwitch) {
    start();
    FA.send("Get Appcontrol ShowProfList");
    QList<QByteArray> reply = FA.linesUntil("%EndEncap%");
    ASSERT_EQ(reply.first(), "INDI AppControl ShowProfList=%BeginEncap%");
    ASSERT_EQ(reply.last(), "%EndEncap%");
    // mid(1, size - 2) drops the opening INDI line and the closing marker.
    const auto list = ParseList(reply.mid(1, reply.size() - 2));
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list[0].value(QString()), "showprofile");
    EXPECT_EQ(list[0].value("id"), "1");
    EXPECT_EQ(list[0].value("name"), "Morning Show");
    EXPECT_EQ(list[1].value("name"), "News");

    FA.send("GET AppControl ShowProfID, ShowProfName");
    EXPECT_EQ(FA.line(), "INDI AppControl ShowProfID=1, ShowProfName=\"Morning Show\"");
    // Asked together, the list comes in a reply of its own after the rest.
    FA.send("GET AppControl ShowProfID,ShowProfName,ShowProfStat,ShowProfList");
    EXPECT_EQ(FA.line(), "INDI AppControl ShowProfID=1, ShowProfName=\"Morning Show\", ShowProfStat=READY");
    EXPECT_EQ(FA.line(), "INDI AppControl ShowProfList=%BeginEncap%");
    FA.linesUntil("%EndEncap%");

    // Switching re-patches the faders that are off, then announces the profile.
    FA.send("SET FaCH#3 ON_State=ON"); // a studio microphone: the monitors follow
    // Turning on fader 3 gives each client two lines, the fader EVENT and the monitor EVENT; both
    // are read so the profile switch starts from a clean stream.
    FA.lines(2);
    FB.lines(2);
    // Each client sees the re-patched faders in rising number, then the profile EVENT with its id,
    // name and status.
    FA.send("SET AppControl ShowProfID=2");
    for (LineClient* c : {&FA, &FB}) {
        EXPECT_EQ(c->line(), "EVENT FaCH#4 src_id=117,src_name=\"Traffic & Weather\",src_lwch=2017");
        EXPECT_EQ(c->line(), "EVENT FaCH#5 src_id=105,src_name=\"Phone 1\",src_lwch=2005");
        EXPECT_EQ(c->line(), "EVENT FaCH#7 src_id=107,src_name=\"Codec 1\",src_lwch=2007");
        EXPECT_EQ(c->line(), "EVENT AppControl ShowProfID=2,ShowProfName=\"News\",ShowProfStat=READY");
    }
    FA.send("GET FaCH#3 src_id"); // on air: kept its source
    EXPECT_EQ(FA.line(), "INDI FaCH#3 src_id=103");
    // 42 names no profile, and ShowProfName cannot be set, so it counts as an unknown property.
    FA.send("SET AppControl ShowProfID=42");
    EXPECT_EQ(FA.line(), "ACK $STATUS=INVALID_VALUE");
    FA.send("SET AppControl ShowProfName=News");
    EXPECT_EQ(FA.line(), "ACK $STATUS=UNKNOWN_PROPERTY");
}

// One exchange: the SET or GET line, and the single line the sender is to read back.
struct VmixCase {
    ConsoleKind kind;
    const char* sent;
    const char* reply; // to the sender; an EVENT goes to both clients
};

// A parameter is a whole vector, so all cases of one dialect share one simulator and run in order,
// and a later GET sees what an earlier SET stored.
class VmixTest : public ConsoleSurfaceTest, public ::testing::WithParamInterface<std::vector<VmixCase>> {};

TEST_P(VmixTest, DialectOfTheKind) {
    // The console kind is taken from the first case, so every case in one vector must use the same
    // kind.
    start(GetParam().front().kind);
    for (const VmixCase& c : GetParam()) {
        FA.send(c.sent);
        const QByteArray reply = c.reply;
        EXPECT_EQ(FA.line(), reply) << c.sent;
        if (reply.startsWith("EVENT")) {
            EXPECT_EQ(FB.line(), reply) << c.sent;
        }
    }
    // After the loop FB must have nothing left: it got the EVENTs and none of the sender-only
    // replies.
    EXPECT_TRUE(FB.quiet(100));
}

// In the first dialect names are upper case, gains carry one decimal, an input EVENT always
// carries STATE and GAIN together, gains clamp at -1000.0, submixes run to 16 and inputs to 5; in
// the second, names are in mixed case, gains are whole numbers (tenths, as the case comment says),
// an input EVENT also carries TimeUp and TimeDown, and upper-case names in a GET are answered in
// the dialect's own spelling.
INSTANTIATE_TEST_SUITE_P(
    Dialects, VmixTest,
    ::testing::Values(
        std::vector<VmixCase>{
            {ConsoleKind::PowerStation, "GET VMIX.SUB#3.IN#2 STATE, GAIN",
             "INDI VMIX.SUB#3.IN#2 STATE=ON, GAIN=0.0"},
            {ConsoleKind::PowerStation, "SET VMIX.SUB#3.IN#2 GAIN=-125.0, STATE=OFF",
             "EVENT VMIX.SUB#3.IN#2 STATE=OFF,GAIN=-125.0"},
            {ConsoleKind::PowerStation, "GET VMIX.SUB#3.IN#2 STATE, GAIN",
             "INDI VMIX.SUB#3.IN#2 STATE=OFF, GAIN=-125.0"},
            {ConsoleKind::PowerStation, "SET VMIX.SUB#16 MASTER_GAIN=-35.0",
             "EVENT VMIX.SUB#16 MASTER_GAIN=-35.0"},
            {ConsoleKind::PowerStation, "GET VMIX.SUB#16 MASTER_GAIN", "INDI VMIX.SUB#16 MASTER_GAIN=-35.0"},
            {ConsoleKind::PowerStation, "SET VMIX.SUB#1.IN#5 STATE=OFF",
             "EVENT VMIX.SUB#1.IN#5 STATE=OFF,GAIN=0.0"},
            {ConsoleKind::PowerStation, "SET VMIX.SUB#1.IN#5 GAIN=-2000",
             "EVENT VMIX.SUB#1.IN#5 STATE=OFF,GAIN=-1000.0"},
            {ConsoleKind::PowerStation, "SET VMIX.SUB#3 STATE=OFF", "ACK $STATUS=UNKNOWN_PROPERTY"},
            {ConsoleKind::PowerStation, "SET VMIX.SUB#3.IN#2 TimeUp=10", "ACK $STATUS=UNKNOWN_PROPERTY"},
            {ConsoleKind::PowerStation, "SET VMIX.SUB#17 MASTER_GAIN=0.0", "ACK $STATUS=UNKNOWN_OBJECT"},
            {ConsoleKind::PowerStation, "GET VMIX.SUB#3.IN#6 STATE", "ACK $STATUS=UNKNOWN_OBJECT"},
        },
        std::vector<VmixCase>{
            {ConsoleKind::MixEngine, "GET VMIX.SUB#3.IN#2 STATE, GAIN",
             "INDI VMIX.SUB#3.IN#2 State=ON, Gain=0"},
            {ConsoleKind::MixEngine, "SET VMIX.SUB#3.IN#2 Gain=-125, State=OFF",
             "EVENT VMIX.SUB#3.IN#2 State=OFF,Gain=-125,TimeUp=0,TimeDown=0"},
            // Element takes whole tenths only.
            {ConsoleKind::MixEngine, "SET VMIX.SUB#3.IN#2 Gain=-125.0", "ACK $STATUS=INVALID_VALUE"},
            {ConsoleKind::MixEngine, "SET VMIX.SUB#3.IN#2 TimeUp=250",
             "EVENT VMIX.SUB#3.IN#2 State=OFF,Gain=-125,TimeUp=250,TimeDown=0"},
            {ConsoleKind::MixEngine, "SET VMIX.SUB#3 Master_Gain=-35", "EVENT VMIX.SUB#3 Master_Gain=-35"},
            {ConsoleKind::MixEngine, "GET VMIX.SUB#3 Master_Gain", "INDI VMIX.SUB#3 Master_Gain=-35"},
            {ConsoleKind::MixEngine, "SET VMIX.SUB#3.IN#2 State=ON",
             "EVENT VMIX.SUB#3.IN#2 State=ON,Gain=-125,TimeUp=250,TimeDown=0"},
            {ConsoleKind::MixEngine, "SET VMIX.SUB#3.IN#2 State=HALF", "ACK $STATUS=INVALID_VALUE"},
        }));

} // namespace
// The exchanges a public client of the protocol failed on: it compares the
// list marker as consoles spell it and reads the entries by their element name.
TEST_F(ConsoleSurfaceTest, ListsOpenWithTheMarkerAndEntriesConsolesUse) {
    start();
    struct Case {
        const char* request;
        const char* opening;
        const char* entry;
    };
    // The first two requests open the list with the same line, with or without other values asked
    // beside it; the third is the fader list.
    const Case cases[] = {
        {"Get Appcontrol ShowProfList", "INDI AppControl ShowProfList=%BeginEncap%", "showprofile"},
        {"GET AppControl ShowProfID,ShowProfList", "INDI AppControl ShowProfList=%BeginEncap%",
         "showprofile"},
        {"GET FaCH#2 src_list", "INDI FaCH#2 src_list=%BeginEncap%", "src"},
    };
    for (const Case& c : cases) {
        FA.send(c.request);
        QList<QByteArray> reply = FA.linesUntil("%EndEncap%");
        // A reply of values may come first; the list opens a line of its own.
        while (!reply.isEmpty() && !reply.first().contains("%BeginEncap%"))
            reply.removeFirst();
        // At least the opening line, one line of XML and the closing marker.
        ASSERT_GE(reply.size(), 3) << c.request;
        EXPECT_EQ(reply.first(), c.opening) << c.request;
        const auto list = ParseList(reply.mid(1, reply.size() - 2));
        ASSERT_FALSE(list.isEmpty()) << c.request;
        // Every entry must carry the element name the request expects.
        for (const auto& item : list)
            EXPECT_EQ(item.value(QString()), c.entry) << c.request;
    }
}

} // namespace lumetra::sim::test
