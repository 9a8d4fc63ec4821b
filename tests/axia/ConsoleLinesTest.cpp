// The console driver's line handlers, fed directly. The driver runs (it has
// its tables) against an address where nothing listens, and 4010 lines are
// fed from a thread of their own as the reader would.
#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "ConsoleTestSupport.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <gtest/gtest.h>
#include <thread>

using namespace lumetra::test;

namespace {

constexpr const char* kSilentAddress = "127.0.40.1"; // nothing listens here

template <typename T> std::shared_ptr<T> MakeConsole(const TempWorkDir& dir, const QByteArray& setup) {
    auto console = std::make_shared<T>();
    console->SetUID("desk");
    dir.write("setup/desk.json", setup);
    console->LoadFromJSON(dir.file("setup/desk.json"));
    return console;
}

struct ConsoleLines : ::testing::Test {
    TempWorkDir dir;
    std::shared_ptr<TPowerStationManager> console;
    std::shared_ptr<ConsoleRecorder> recorder = std::make_shared<ConsoleRecorder>();

    void SetUp() override {
        console = MakeConsole<TPowerStationManager>(dir, QByteArray(R"({"name":"Studio","ip":")") +
                                                             kSilentAddress + R"("})");
        console->RegisterEventListener(recorder);
        ASSERT_TRUE(console->Start());
    }
    void TearDown() override { console->Stop(); }

    // On a thread of its own, as the "Fusion4010" reader hands them over.
    void Feed(const QStringList& lines) {
        std::thread t([&] {
            for (const QString& l : lines)
                console->Process4010Line(l);
        });
        t.join();
    }
    // Lets queued events arrive.
    void Settle(int ms = 60) {
        WaitFor([] { return false; }, ms);
    }
    size_t Count(const char* kind) const { return recorder->Of(kind).size(); }
    TConsoleChannel Fader(int n) const { return console->GetSmartManager()->GetConsoleChannel(n); }
};

} // namespace

TEST_F(ConsoleLines, FaderReportsReachListenersAsCopiesOnTheUiThread) {
    Feed({"EVENT FaCH#3 src_id=12, src_name=\"Mic, 1\", src_lwch=101, Fader_Gain=-6.5, ON_State=ON, "
          "Asg_PGM2=ON"});
    ASSERT_TRUE(WaitFor([&] { return Count("CHANNEL") == 1; }));
    const TConsoleChannel c = recorder->Of("CHANNEL")[0].channel;
    EXPECT_EQ(c.id, 3);
    EXPECT_EQ(c.src_id, 12);
    EXPECT_EQ(c.name, "Mic, 1");
    EXPECT_EQ(c.liveWire, 101);
    EXPECT_FLOAT_EQ(c.gain, -6.5f);
    EXPECT_TRUE(c.On_State && c.pgm2 && !c.pgm1);
    EXPECT_EQ(Fader(3), c);
    EXPECT_TRUE(recorder->AllOnUiThread());
    EXPECT_EQ(recorder->Of("CHANNEL")[0].device, std::static_pointer_cast<ITalvoHardware>(console));
}

TEST_F(ConsoleLines, FadersThatDoNotExistAreIgnoredWithTheirLists) {
    Feed({"INDI FaCH#0 src_list=%BeginEncap%", "<list><s><id>1</id><name>A</name><lwch>1</lwch></s></list>",
          "%EndEncap%"});
    ASSERT_TRUE(WaitFor([&] { return Count("SOURCES") == 1; }));
    recorder->Clear();
    // The block after a fader the console does not have must not land on
    // the fader tagged before it.
    Feed({"EVENT FaCH#65 src_id=3, Fader_Gain=-1", "INDI FaCH#-1 src_id=3",
          "INDI FaCH#70 src_list=%BeginEncap%", "<list><s><id>9</id><name>B</name><lwch>9</lwch></s></list>",
          "%EndEncap%"});
    Settle();
    EXPECT_TRUE(recorder->Kinds().isEmpty()) << recorder->Kinds().join(' ').toStdString();
    EXPECT_EQ(Fader(0).Sources.size(), 1);
    EXPECT_EQ(Fader(0).src_id, 0);
}

TEST_F(ConsoleLines, MonitorMuteTurnsOnAirOnWithOneNotification) {
    Feed({"EVENT mon cr_mute=MUTED"});
    ASSERT_TRUE(WaitFor([&] { return Count("ONAIR") == 1; }));
    EXPECT_TRUE(recorder->Of("ONAIR")[0].status);
    EXPECT_TRUE(console->ONAIR());
    // Still muted, in any letter case, by either room: no new event.
    Feed({"EVENT mon cr_mute=muted", "EVENT MON st_mute=Muted, cr_mute=NORMAL", "EVENT mon cr_dim=DIMMED"});
    Settle();
    EXPECT_EQ(Count("ONAIR"), 1u);
    EXPECT_TRUE(console->ControlRoom_Dim());
    Feed({"EVENT mon st_mute=normal"});
    ASSERT_TRUE(WaitFor([&] { return Count("ONAIR") == 2; }));
    EXPECT_FALSE(recorder->Of("ONAIR")[1].status);
    // The published setters recompute the same way.
    console->SetStudio_Mute(true);
    ASSERT_TRUE(WaitFor([&] { return Count("ONAIR") == 3; }));
    console->SetStudio_Mute(true);
    Settle();
    EXPECT_EQ(Count("ONAIR"), 3u);
}

TEST_F(ConsoleLines, PreviewAndTalkbackFollowFadersAndTheTalkbackKey) {
    Feed({"EVENT FaCH#4 Asg_PREV=ON", "EVENT FaCH#9 talkback=ON"});
    ASSERT_TRUE(WaitFor([&] { return Count("PREVIEW") == 1 && Count("TALKBACK") == 1; }));
    EXPECT_TRUE(console->PREVIEW() && console->TALKBACK());
    Feed({"EVENT mon tt_st=ON", "EVENT FaCH#9 talkback=OFF"});
    Settle();
    EXPECT_TRUE(console->TALKBACK()); // the key still holds it
    Feed({"EVENT mon tt_st=OFF", "EVENT FaCH#4 Asg_PREV=OFF"});
    ASSERT_TRUE(WaitFor([&] { return Count("PREVIEW") == 2 && Count("TALKBACK") == 2; }));
    EXPECT_FALSE(console->PREVIEW() || console->TALKBACK());
}

TEST_F(ConsoleLines, SourceListBlocksAsConsolesSendThem) {
    Feed({"INDI FaCH#3 src_id=5, src_list=%BeginEncap%", "<list>", "<src>", "<id>5</id>",
          "<name>Mic 1</name>", "<lwch>101</lwch>", "</src>", "INDI LwCH#1 src_stat=OK",
          "<src><id>6</id><name>CD</name><lwch>102</lwch></src>", "</list>", "%EndEncap%"});
    ASSERT_TRUE(WaitFor([&] { return Count("SOURCES") == 1; }));
    QList<TFaderSource> expected{{5, "Mic 1", 101}, {6, "CD", 102}};
    EXPECT_EQ(Fader(3).Sources, expected);
    EXPECT_EQ(Fader(3).src_id, 5);

    // One line holding the whole encapsulated block.
    Feed({"INDI FaCH#4 "
          "src_list=%BeginEncap%<list><src><id>1</id><name>A</name><lwch>7</lwch></src></list>%EndEncap%"});
    ASSERT_TRUE(WaitFor([&] { return Count("SOURCES") == 2; }));
    EXPECT_EQ(Fader(4).Sources, (QList<TFaderSource>{{1, "A", 7}}));

    // "</list>" with no block open is a block of that line alone: not XML,
    // so the tagged fader's list is emptied and that is announced.
    Feed({"</list>"});
    ASSERT_TRUE(WaitFor([&] { return Count("SOURCES") == 3; }));
    EXPECT_TRUE(Fader(4).Sources.isEmpty());
    EXPECT_EQ(Fader(3).Sources, expected);
}

TEST_F(ConsoleLines, ProfileListAndActiveProfile) {
    Feed({"INDI AppControl ShowProfList=%BeginEncap%", "<list>",
          "<profile><id>1</id><name>Morning</name></profile>", "<profile>", "<id>2</id>", "<name>Talk</name>",
          "</profile>", "<profile><id>3</id><name>Morning</name></profile>",
          "<profile><id>4</id><name>Night</name></profile>", "</list>", "%EndEncap%"});
    ASSERT_TRUE(WaitFor([&] { return Count("PROFILE") == 1; }));
    EXPECT_EQ(recorder->Kinds(), QStringList({"PROFILES", "PROFILE"}));
    const TProfileList listed = recorder->Of("PROFILES")[0].profiles;
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].second, (TProfile{"2", "Talk"}));
    EXPECT_EQ(console->GetProfiles().keys(), QStringList({"Morning", "Talk"}));

    recorder->Clear();
    Feed({"INDI AppControl ShowProfID=2, ShowProfName=\"Talk\""});
    ASSERT_TRUE(WaitFor([&] { return Count("PROFILE") == 1; }));
    EXPECT_EQ(recorder->Of("PROFILE")[0].profile, (TProfile{"2", "Talk"}));
    // Same id under another name, and reports that carry no id: nothing.
    Feed({"EVENT AppControl ShowProfID=2,ShowProfName=Renamed", "EVENT AppControl ShowProfStat=Modified"});
    Settle();
    EXPECT_EQ(Count("PROFILE"), 1u);
    EXPECT_EQ(console->GetActiveProfile(), (TProfile{"2", "Talk"}));

    // The profile tag holds: a lone "</list>" empties the table.
    recorder->Clear();
    Feed({"</list>"});
    ASSERT_TRUE(WaitFor([&] { return Count("PROFILE") == 1; }));
    EXPECT_TRUE(console->GetProfiles().isEmpty());
    EXPECT_EQ(recorder->Kinds(), QStringList({"PROFILES", "PROFILE"}));
}

TEST_F(ConsoleLines, VirtualMixerReportsFillTheTable) {
    Feed({"EVENT VMIX.SUB#4 Master_Gain=-60", "INDI VMIX.SUB#3.IN#2 State=OFF",
          "EVENT VMIX.SUB#3.IN#2 State=on, Gain=-125, TimeUp=0"});
    // Two reports of one input waiting together reach the UI as the newer.
    ASSERT_TRUE(WaitFor([&] { return Count("VMIX") == 2; }));
    Settle();
    EXPECT_EQ(Count("VMIX"), 2u);
    TVMix v;
    ASSERT_TRUE(console->GetVMIX("4", "master", v));
    EXPECT_EQ(v, (TVMix{"4", "master", sON, -6.0f}));
    ASSERT_TRUE(console->GetVMIX("3", "2", v));
    EXPECT_EQ(v, (TVMix{"3", "2", sOFF, -12.5f}));
    EXPECT_EQ(recorder->Of("VMIX")[1].vmix, (TVMix{"3", "2", sOFF, -12.5f}));
    EXPECT_FALSE(console->GetVMIX("3", "Master", v));

    recorder->Clear();
    console->RequestVMixStatus(true);
    ASSERT_TRUE(WaitFor([&] { return Count("VMIX") == 2; }));
    // The table outlives a stop.
    console->Stop();
    EXPECT_TRUE(console->GetVMIX("4", "master", v));
}

// The table is keyed by what the console sends: one mixer in many spellings
// (the fuzzer sent "VMIX.SUB#03" beside "VMIX.SUB#3") must stay one entry, or a
// peer grows the table without end.
TEST_F(ConsoleLines, OneMixerIsOneEntryHoweverItIsSpelt) {
    QStringList lines{"EVENT VMIX.SUB#3.IN#2 State=OFF", "EVENT VMIX.SUB#03.IN#+2 Gain=-90",
                      "EVENT VMIX.SUB#3 Master_Gain=-30", "EVENT VMIX.SUB#+03.IN#MASTER Master_Gain=-40",
                      "EVENT VMIX.SUB#3.IN#Master Master_Gain=-50"};
    for (int zeros = 1; zeros <= 500; ++zeros)
        lines << "EVENT VMIX.SUB#" + QString(zeros, QLatin1Char('0')) + "3.IN#2 State=ON, Gain=-60";
    Feed(lines);
    recorder->Clear();
    console->TriggerEvents();
    ASSERT_EQ(Count("VMIX"), 2u);
    TVMix v;
    ASSERT_TRUE(console->GetVMIX("3", "2", v));
    EXPECT_EQ(v, (TVMix{"3", "2", sON, -6.0f}));
    // Asked in another spelling, the answer is the same entry.
    ASSERT_TRUE(console->GetVMIX("003", "MASTER", v));
    EXPECT_EQ(v, (TVMix{"3", "master", sON, -5.0f}));
    EXPECT_FALSE(console->GetVMIX("65", "1", v));
    EXPECT_FALSE(console->GetVMIX("3", "6", v));
}

TEST_F(ConsoleLines, LwrpTablesAndMeters) {
    for (const char* l :
         {"SRC 1 PSNM:\"Mic\" RTPA:\"239.192.0.5\"",
          "SRC 2 PSNM:\"CD\" FASM:1 RTPE:1 RTPA:239.192.0.6 NCHN:2",
          "DST 1 NAME:\"Out\" ADDR:\"239.192.0.9 <Studio>\"", "BEGIN",
          "MTR ICH 2 PEEK:-400:-380 RMS:-500:-480", "MTR ICH 77 PEEK:-1:-1", "LVL ICH 2.L CLIP"})
        console->Process93Line(l);
    const auto tables = console->GetSmartManager();
    TLiveWireInformations e;
    ASSERT_TRUE(tables->GetLiveWireFromSource("src-2", e));
    EXPECT_EQ(std::make_pair(e.PeakLeft, e.Right), std::make_pair(-400, -380));
    EXPECT_EQ(tables->GetDestinations()[0].name, "Out");
    EXPECT_EQ(Count("METER"), 0u);
    console->Process93Line("END");
    EXPECT_EQ(Count("METER"), 1u);
    // A garbled level keeps the one shown.
    console->Process93Line("MTR ICH 2 PEEK:x:-1");
    ASSERT_TRUE(tables->GetLiveWireFromSource("src-2", e));
    EXPECT_EQ(std::make_pair(e.Left, e.Right), std::make_pair(-400, -1));

    // A single change line, source 1 included, leaves the rest of the table
    // alone; only a list replaces it.
    console->Process93Line("SRC 2 PSNM:\"CD 2\" RTPA:239.192.0.6");
    EXPECT_EQ(tables->GetSources().size(), 2);
    console->Process93Line("SRC 1 PSNM:\"Mic\" RTPA:\"239.192.0.5\"");
    EXPECT_EQ(tables->GetSources().size(), 2);
    for (const char* l : {"BEGIN", "SRC 1 PSNM:\"Mic\" RTPA:\"239.192.0.5\"", "END"})
        console->Process93Line(l);
    EXPECT_EQ(tables->GetSources().size(), 1);

    Feed({"EVENT FaCH#7 src_id=1"});
    QJsonArray options;
    console->AddAllOptions(options);
    ASSERT_GE(options.size(), 1);
    const QJsonObject own = options[0].toObject();
    EXPECT_EQ(own["uid"].toString(), "desk");
    EXPECT_EQ(own["name"].toString(), "Studio");
    const QJsonObject o = own["options"].toObject();
    EXPECT_EQ(o["sources"].toArray()[0].toObject(), (QJsonObject{{"name", "<src:5> Mic"}, {"uid", "src-1"}}));
    EXPECT_EQ(o["destinations"].toArray()[0].toObject(),
              (QJsonObject{{"name", "<dst:9> Out"}, {"uid", "dst-1"}}));
    EXPECT_EQ(o["channels"].toArray(), (QJsonArray{QJsonObject{{"name", "Channel #7"}, {"uid", 7}}}));
    // The internal node follows with its own entry.
    ASSERT_EQ(options.size(), 2);
    EXPECT_EQ(options[1].toObject()["uid"].toString(), "desk-xnode");
}

TEST_F(ConsoleLines, TriggerEventsReplaysTheModelSynchronously) {
    console->AddChannelRegistered(5);
    console->AddChannelRegistered(2);
    console->AddChannelRegistered(65);
    Feed({"EVENT FaCH#2 Fader_Gain=-3", "EVENT mon cr_mute=MUTED", "EVENT VMIX.SUB#1 Master_Gain=0",
          "INDI AppControl ShowProfID=1, ShowProfName=Morning"});
    ASSERT_TRUE(WaitFor([&] { return Count("PROFILE") == 1; }));
    recorder->Clear();
    console->TriggerEvents();
    EXPECT_EQ(recorder->Kinds(), QStringList({"ONAIR", "PREVIEW", "TALKBACK", "PROFILE", "SOURCES", "VMIX",
                                              "CHANNEL", "CHANNEL"}));
    const auto channels = recorder->Of("CHANNEL");
    EXPECT_EQ(channels[0].channel.id, 2);
    EXPECT_FLOAT_EQ(channels[0].channel.gain, -3.0f);
    EXPECT_TRUE(channels[1].channel.registered);
    EXPECT_TRUE(recorder->Of("ONAIR")[0].status);
}

TEST_F(ConsoleLines, RegistrationsMadeWhileStoppedHoldAfterTheStart) {
    // A reload registers its faders while the start thread may not yet have
    // started the driver again.
    console->Stop();
    console->ClearChannelRegistration();
    console->AddChannelRegistered(6);
    EXPECT_EQ(console->GetSmartManager(), nullptr);
    ASSERT_TRUE(console->Start());
    EXPECT_TRUE(Fader(6).registered);
    EXPECT_FALSE(Fader(5).registered);
    console->TriggerEvents();
    ASSERT_EQ(Count("CHANNEL"), 1u);
    EXPECT_TRUE(recorder->Of("CHANNEL")[0].channel.registered);
}

TEST(ConsoleSetup, APowerStationSetUpByHostNameGetsItsInternalNode) {
    TempWorkDir dir;
    auto ps = MakeConsole<TPowerStationManager>(dir, R"({"name":"PS","ip":"localhost"})");
    EXPECT_EQ(ps->XNodeIP(), ""); // nothing to derive from a name before it is resolved
    // Started as the centres start their drivers: on a thread of their own.
    std::thread([&] { ps->Start(); }).join();
    const auto node = ps->InternalXNode();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->Ip(), "127.0.0.3");
    EXPECT_EQ(node->GetUID(), ps->GetUID() + "-xnode");
    ps->Stop();
}

TEST(ConsoleSetup, KindsReadTheirKeysAndDeriveTheirAddresses) {
    TempWorkDir dir;
    auto ps = MakeConsole<TPowerStationManager>(dir, R"({"name":"PS","ip":"10.1.2.3"})");
    EXPECT_EQ(std::make_tuple(ps->FusionIP(), ps->ElementIP(), ps->XNodeIP()),
              std::make_tuple(QString("10.1.2.3"), QString("10.1.2.3"), QString("10.1.2.5")));
    EXPECT_EQ(ps->GetHardwareName(), "PS");
    EXPECT_EQ(ps->ConsoleType(), ctFUSION);
    EXPECT_EQ(TPowerStationManager::XNodeAddressOf("10.1.2.254"), "");
    EXPECT_EQ(TPowerStationManager::XNodeAddressOf("console.studio"), "");

    TempWorkDir dir2;
    auto qor = MakeConsole<TAxiaQorManager>(dir2, R"({"name":"Q","ip":"10.1.2.3"})");
    EXPECT_EQ(std::make_tuple(qor->FusionIP(), qor->ElementIP(), qor->XNodeIP()),
              std::make_tuple(QString("10.1.2.3"), QString("10.1.2.3"), QString("10.1.2.3")));

    TempWorkDir dir3;
    auto me = MakeConsole<TAxiaMixEngineManager>(dir3, R"({"name":"M","engine":"10.0.0.1"})");
    EXPECT_FALSE(me->ConfigurationIsOk());
    EXPECT_FALSE(me->Start());
    QString status;
    EXPECT_TRUE(me->GetStatus(status));
    EXPECT_EQ(status, "Invalid Setup");
    EXPECT_EQ(me->ConsoleType(), ctELEMENT);
    // Stopped: nothing to send with, nothing appended, nothing connected.
    QJsonArray options;
    me->AddAllOptions(options);
    EXPECT_TRUE(options.isEmpty());
    EXPECT_FALSE(me->Connected());
    EXPECT_FALSE(me->SetChannelGain(1, 0.0f));

    const QJsonObject model = me->GetModel();
    EXPECT_EQ(model["driver"].toString(), "AXIA.MIXENGINE");
    EXPECT_EQ(model["friendlyname"].toString(), "[Axia] MixEngine Console");
    const QJsonArray params = model["setup"].toArray()[0].toObject()["parameters"].toArray();
    ASSERT_EQ(params.size(), 3);
    EXPECT_EQ(params[1].toObject()["name"].toString(), "element ip");
    EXPECT_EQ(params[2].toObject()["default"].toString(), "127.0.0.1");
    EXPECT_EQ(
        qor->GetModel()["setup"].toArray()[0].toObject()["parameters"].toArray()[0].toObject()["default"],
        "IQ #");
}

// Profile lists as the consoles in the field and the emulators send them: the
// marker in any letter case, entries named <profile> or <showprofile>, their
// fields as child elements or as attributes, and the empty list as an empty
// element.
TEST_F(ConsoleLines, ProfileListsInEveryFormConsolesSend) {
    struct Case {
        QStringList lines;
        QStringList names;
    };
    const Case cases[] = {
        {{"INDI AppControl ShowProfList=%BeginEncap%", "<list>",
          "<showprofile><id>1</id><name>Morning</name></showprofile>",
          "<showprofile><id>2</id><name>Talk</name></showprofile>", "</list>", "%EndEncap%"},
         {"Morning", "Talk"}},
        {{"INDI AppControl ShowProfList=%BeginEnCap%", "<list>",
          "<profile><id>3</id><name>News</name></profile>", "</list>", "%EndEncap%"},
         {"News"}},
        {{"INDI AppControl ShowProfList=%BEGINENCAP%", "<list>", R"(<showprofile id="4" name="Night"/>)",
          "</list>", "%ENDENCAP%"},
         {"Night"}},
        {{"INDI AppControl ShowProfList=%beginencap%<list><showprofile><id>5</id><name>Sport</name>"
          "</showprofile></list>%endencap%"},
         {"Sport"}},
        {{"INDI AppControl ShowProfList=%BeginEncap%", "<list>",
          "<showprofile><id>6</id><name>Late</name>"
          "</showprofile>",
          "</list>", "%EndEncap%"},
         {"Late"}},
        // An empty list as an empty element: on a line of its own (what the
        // console emulator answers when it has no profiles) or inline.
        {{"INDI AppControl ShowProfList=%BeginEncap%", "<list/>", "%EndEncap%"}, {}},
        {{"INDI AppControl ShowProfList=%BeginEncap%", "<list>",
          "<showprofile><id>7</id><name>Early</name>"
          "</showprofile>",
          "</list>", "%EndEncap%"},
         {"Early"}},
        {{"INDI AppControl ShowProfList=%BeginEncap%<list/>%EndEncap%"}, {}},
    };
    size_t lists = 0;
    for (const Case& c : cases) {
        Feed(c.lines);
        ++lists;
        ASSERT_TRUE(WaitFor([&] { return Count("PROFILES") == lists; })) << c.lines.join('|').toStdString();
        EXPECT_EQ(console->GetProfiles().keys(), c.names) << c.lines.join('|').toStdString();
    }
}
