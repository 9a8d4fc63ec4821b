// The xNode driver without a network: lines go straight into its handler.
#include "AxiaXNode.h"
#include "ConsoleCenter.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "XNodeTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <gtest/gtest.h>

using lumetra::test::RecordingListener;
using lumetra::test::TempWorkDir;

namespace {

// Builds a driver for a loopback address but never starts it, so no socket or reader thread runs.
// Every test checks the listener right after feeding, with no waiting, so these tests count on
// ProcessLine having raised its events by the time it returns.
struct XNodeLines : ::testing::Test {
    std::shared_ptr<TAxiaXNode> node = std::make_shared<TAxiaXNode>("127.0.0.1");
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    void SetUp() override { node->RegisterEventListener(listener); }
    // Lines go in one at a time, in the order given, decoded as UTF-8 and without line endings.
    void Feed(std::initializer_list<const char*> lines) {
        for (const char* l : lines)
            node->ProcessLine(QString::fromUtf8(l));
    }
    // EXPECT rather than ASSERT: a missing stream marks the test failed but still returns a
    // default-constructed value, so the caller's own checks still run and report.
    TLiveWireInformations Stream(int lwid) {
        TLiveWireInformations v;
        EXPECT_TRUE(node->GetSmartManager()->GetLiveWireFromId(lwid, v)) << lwid;
        return v;
    }
};

} // namespace

TEST_F(XNodeLines, SourceAndDestinationReportsFillTables) {
    Feed({"BEGIN", "SRC 3 PSNM:\"Mic, 1\" FASM:1 RTPE:1 RTPA:\"239.192.0.5\" INGN:0 SHAB:0 NCHN:2 RTPP:240",
          "SRC 4 PSNM:\"No stream\" RTPA:\"\"", "SRC 6 PSNM:\"Unset\"", "END",
          "DST 7 NAME:\"Out 7\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:-60",
          "DST 8 NAME:\"Spare\" ADDR:239.192.1.44 OUGN:-2.5"});
    const auto m = node->GetSmartManager();
    TSimpleLivewire d;
    ASSERT_TRUE(m->GetSimpleLiveWireFromDestination("dst-7", d));
    EXPECT_FLOAT_EQ(d.gain, -6.0f);
    ASSERT_TRUE(m->GetSimpleLiveWireFromDestination("dst-8", d));
    EXPECT_FLOAT_EQ(d.gain, -0.25f);
    EXPECT_EQ(d.livewireid, 300);
    const TLiveWireInformations s = Stream(5);
    EXPECT_EQ(s.Index, "3");
    EXPECT_EQ(s.Name, "Out 7");
    // Sources with an empty or absent RTPA are still listed, giving three.
    EXPECT_EQ(m->GetSources().size(), 3);

    // Only destination reports raise SWITCH events, one each, in the order they were fed.
    const auto switches = listener->Of("SWITCH");
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].key, "dst-7");
    EXPECT_EQ(switches[1].key, "dst-8");
    EXPECT_EQ(switches[0].device, std::static_pointer_cast<ITalvoHardware>(node));
}

TEST_F(XNodeLines, GainIsReadWithAPointWhateverTheLocale) {
    const QLocale saved;
    // The default locale becomes one with a decimal comma, to show that gain parsing ignores it.
    // It is restored before any ASSERT could return early and leak it into other tests.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    Feed({"DST 1 NAME:\"A\" ADDR:\"\" OUGN:-7.5", "DST 2 NAME:\"B\" ADDR:\"\" OUGN:-7,5",
          "DST 3 NAME:\"C\" ADDR:\"\" OUGN:loud", "DST 4 NAME:\"D\" ADDR:\"\" OUGN:1,000"});
    QLocale::setDefault(saved);
    const auto m = node->GetSmartManager();
    // Only a point counts as a decimal separator. -7,5, a word and 1,000 are all unreadable, and
    // each leaves the gain at 0.
    const float expected[] = {-0.75f, 0.0f, 0.0f, 0.0f};
    for (int i = 1; i <= 4; ++i) {
        TSimpleLivewire d;
        ASSERT_TRUE(m->GetSimpleLiveWireFromDestination(QStringLiteral("dst-%1").arg(i), d));
        EXPECT_FLOAT_EQ(d.gain, expected[i - 1]) << i;
    }
    // A number beyond float range gives no value rather than an infinite gain.
    EXPECT_FALSE(lumetra::axia::ParseGainTenths("1e400").has_value());
}

TEST_F(XNodeLines, MeterReportsUpdateLevelsAndEndRaisesOneEvent) {
    Feed({"SRC 3 PSNM:\"Mic\" RTPA:\"239.192.0.5\"", "DST 2 NAME:\"Out\" ADDR:\"239.192.0.9\"", "BEGIN",
          "MTR ICH 3 PEEK:-400:-380 RMS:-500:-480", "MTR OCH 2 PEEK:-100:-90", "MTR ICH 99 PEEK:-1:-1",
          "MTR XYZ 3 PEEK:-1:-1"});
    // Meter lines are held until END, so nothing is raised yet. The END then raises a single METER
    // event for the whole block.
    EXPECT_TRUE(listener->Of("METER").empty());
    Feed({"END"});
    EXPECT_EQ(listener->Of("METER").size(), 1u);
    // ICH 3 addresses source 3, whose stream is 5, and OCH 2 addresses destination 2, whose stream
    // is 9. Left and Right follow the PEEK pair, not RMS. The lines for unknown channel 99 and
    // kind XYZ are dropped.
    TLiveWireInformations s = Stream(5);
    EXPECT_EQ(s.PeakLeft, -400);
    EXPECT_EQ(s.PeakRight, -380);
    EXPECT_EQ(s.Left, -400);
    EXPECT_EQ(s.Right, -380);
    EXPECT_EQ(Stream(9).PeakRight, -90);

    // Non-numeric values keep what was there; half-numeric updates one side.
    Feed({"BEGIN", "MTR ICH 3 PEEK:abc:def", "MTR OCH 2 PEEK:-50", "END"});
    s = Stream(5);
    EXPECT_EQ(s.PeakLeft, -400);
    EXPECT_EQ(s.PeakRight, -380);
    EXPECT_EQ(Stream(9).PeakLeft, -50);
    EXPECT_EQ(Stream(9).PeakRight, -90);

    // An END that closes a list without meters raises nothing.
    listener->Clear();
    Feed({"BEGIN", "SRC 3 PSNM:\"Mic\" RTPA:\"239.192.0.5\"", "END"});
    EXPECT_TRUE(listener->Of("METER").empty());
}

// A level letter l or L sets a slot and h clears it. There are five slots per port, numbered 1 to
// 5 by GetGPOStatus and 0 to 4 in slot[]. Each report raises its own event, even a repeat, so port
// 2 yields two.
TEST_F(XNodeLines, LogicPortReportsUpdatePortsAndRaiseEvents) {
    Feed({"GPI 2 lhhhh", "GPI 3 hLhhh", "GPO 1 hhhhl", "GPI 2 hhhhh"});
    const auto gpi = listener->Of("GPI");
    ASSERT_EQ(gpi.size(), 3u);
    EXPECT_EQ(gpi[0].index, 2);
    EXPECT_TRUE(gpi[0].port.slot[0]);
    EXPECT_EQ(gpi[1].index, 3);
    EXPECT_TRUE(gpi[1].port.slot[1]); // upper case counts the same
    EXPECT_FALSE(gpi[2].port.slot[0]);
    const auto gpo = listener->Of("GPO");
    ASSERT_EQ(gpo.size(), 1u);
    EXPECT_TRUE(gpo[0].port.slot[4]);
    EXPECT_EQ(node->GetSmartManager()->GetGPIS().size(), 2);
    EXPECT_TRUE(node->GetSmartManager()->GetGPOStatus(1, 5));
}

// Version banners, errors, level alarms, free text, empty lines and blank lines touch no table and
// raise nothing.
TEST_F(XNodeLines, UnknownVerbsChangeNothing) {
    Feed({"VER LWRP:1.0 DEVN:\"xNode\" SYSV:2 NSRC:8/2 NDST:8 NGPI:8 NGPO:8", "ERROR 1000 bad command",
          "LVL ICH 3.L CLIP", "IP address 10.0.0.2 netmask 255.0.0.0", "", "   "});
    EXPECT_TRUE(listener->Events().empty());
    EXPECT_TRUE(node->GetSmartManager()->GetSources().isEmpty());
    EXPECT_TRUE(node->GetSmartManager()->GetGPIS().isEmpty());
}

// Replay ignores arrival order. It sends GPI ports by ascending number, then GPO ports, then one
// SWITCH per destination sorted by key and carrying index 0.
TEST_F(XNodeLines, TriggerEventsReplaysPortsThenDestinations) {
    Feed({"GPO 4 hhhhh", "GPI 9 lhhhh", "GPI 1 hhhhh", "DST 2 NAME:\"B\" ADDR:\"\"",
          "DST 1 NAME:\"A\" ADDR:\"\""});
    listener->Clear();
    node->TriggerEvents();
    QStringList seen;
    for (const auto& e : listener->Events())
        seen << QStringLiteral("%1 %2%3").arg(e.kind).arg(e.index).arg(e.key);
    EXPECT_EQ(seen, (QStringList{"GPI 1", "GPI 9", "GPO 4", "SWITCH 0dst-1", "SWITCH 0dst-2"}));
}

TEST_F(XNodeLines, UnregisteredOrReleasedListenersHearNothing) {
    node->UnRegisterEventListener(listener);
    Feed({"GPI 1 lhhhh"});
    EXPECT_TRUE(listener->Events().empty());
    auto transient = std::make_shared<RecordingListener>();
    node->RegisterEventListener(transient);
    transient.reset(); // the node holds listeners weakly
    // This Feed has no expectation: it passes as long as raising an event whose listener is
    // already freed does not crash.
    Feed({"GPI 1 hhhhh"});
}

// A default-constructed driver has no address. Its configuration is rejected, Start refuses, and
// the status reads Invalid Setup.
TEST(AxiaXNodeSetup, SchemaConfigurationAndOptions) {
    auto node = std::make_shared<TAxiaXNode>();
    EXPECT_EQ(node->InternalID(), 259);
    EXPECT_EQ(node->Description(), "[Axia] xNode");
    EXPECT_FALSE(node->ConfigurationIsOk());
    EXPECT_FALSE(node->Start());
    QString status;
    EXPECT_TRUE(node->GetStatus(status));
    EXPECT_EQ(status, "Invalid Setup");

    const QJsonObject model = node->GetModel();
    EXPECT_EQ(model["driver"].toString(), "AXIA.XNODE");
    EXPECT_EQ(model["friendlyname"].toString(), "[Axia] xNode");
    const QJsonObject group = model["setup"].toArray()[0].toObject();
    EXPECT_EQ(group["name"].toString(), "HARDWARE");
    EXPECT_EQ(group["id"].toInt(-1), 0);
    const QJsonArray params = group["parameters"].toArray();
    ASSERT_EQ(params.size(), 3);
    EXPECT_EQ(params[0].toObject()["id"].toString(), "name");
    EXPECT_EQ(params[0].toObject()["hint"].toString(), "Hardware Name");
    EXPECT_EQ(params[0].toObject()["default"].toString(), "xNode #");
    EXPECT_EQ(params[1].toObject()["id"].toString(), "ip");
    EXPECT_EQ(params[1].toObject()["hint"].toString(), "ip address or network name");
    EXPECT_EQ(params[1].toObject()["default"].toString(), "127.0.0.1");
    EXPECT_FALSE(params[1].toObject().contains("secret"));
    // Optional, empty by default, and masked by the form.
    const QJsonObject password = params[2].toObject();
    EXPECT_EQ(password["id"].toString(), "password");
    EXPECT_EQ(password["type"].toString(), "string");
    EXPECT_EQ(password["default"].toString(), "");
    EXPECT_FALSE(password["mandatory"].toBool());
    EXPECT_TRUE(password["secret"].toBool());

    TempWorkDir dir;
    // LoadFromJSON returns true only when it reads a valid setup that differs from the current
    // one. A missing file, unchanged content, a password holding a line break, a setup without ip,
    // and text that is not JSON all give false.
    EXPECT_FALSE(node->LoadFromJSON(dir.file("setup/missing.json")));
    dir.write("setup/node1.json", R"({"name":"Studio node","ip":"127.0.10.99"})");
    EXPECT_TRUE(node->LoadFromJSON(dir.file("setup/node1.json")));
    EXPECT_EQ(node->GetHardwareName(), "Studio node");
    EXPECT_EQ(node->Ip(), "127.0.10.99");
    EXPECT_FALSE(node->HasPassword());
    EXPECT_FALSE(node->LoadFromJSON(dir.file("setup/node1.json"))); // unchanged
    dir.write("setup/node1.json", R"({"name":"Locked node","ip":"127.0.10.99","password":"s3cret"})");
    EXPECT_TRUE(node->LoadFromJSON(dir.file("setup/node1.json")));
    EXPECT_TRUE(node->HasPassword());
    // A line break would end LOGIN and send the rest as commands.
    dir.write("setup/node1.json",
              R"({"name":"Locked node","ip":"127.0.10.99","password":"x\r\nGPO 1 lllll"})");
    EXPECT_FALSE(node->LoadFromJSON(dir.file("setup/node1.json")));
    dir.write("setup/node1.json", R"({"name":"No address"})");
    EXPECT_FALSE(node->LoadFromJSON(dir.file("setup/node1.json")));
    dir.write("setup/node1.json", "not json");
    EXPECT_FALSE(node->LoadFromJSON(dir.file("setup/node1.json")));

    node->SetUID("node1");
    node->SetHardwareName("Studio node");
    // These lines fill the tables that AddAllOptions lists. Names carry the stream id, as with
    // src-5 for source 3, while uids carry the node's own numbers. Each logic port expands into
    // five entries whose uid is port-slot.
    for (const char* l : {"SRC 3 PSNM:\"Mic\" RTPA:\"239.192.0.5\"",
                          "DST 2 NAME:\"Air\" ADDR:\"239.192.1.44\"", "GPI 1 hhhhh", "GPO 2 hhhhh"})
        node->ProcessLine(QString::fromLatin1(l));
    QJsonArray list;
    node->AddAllOptions(list);
    ASSERT_EQ(list.size(), 1);
    const QJsonObject entry = list[0].toObject();
    EXPECT_EQ(entry["uid"].toString(), "node1");
    EXPECT_EQ(entry["name"].toString(), "Studio node");
    const QJsonObject options = entry["options"].toObject();
    EXPECT_EQ(options["sources"].toArray()[0].toObject(),
              (QJsonObject{{"name", "<src-5> Mic"}, {"uid", "src-3"}}));
    EXPECT_EQ(options["destinations"].toArray()[0].toObject(),
              (QJsonObject{{"name", "<dst-300> : Air"}, {"uid", "dst-2"}}));
    const QJsonArray gpi = options["gpi"].toArray();
    ASSERT_EQ(gpi.size(), 5);
    EXPECT_EQ(gpi[4].toObject(), (QJsonObject{{"name", "Port:1 Slot:5"}, {"uid", "1-5"}}));
    EXPECT_EQ(options["gpo"].toArray()[0].toObject()["uid"].toString(), "2-1");
}

TEST(AxiaXNodeSetup, GainRoundsHalfToEven) {
    struct Case {
        float gain;
        int tenths;
    };
    const Case cases[] = {{0.25f, 2},   {0.75f, 8},    {-0.25f, -2}, {0.35f, 3},
                          {-6.0f, -60}, {12.34f, 123}, {0.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TAxiaXNode::GainToTenths(c.gain), c.tenths) << c.gain;
}

// The centre only knows kind 259 after RegisterAxiaXNode. What it then creates has no address and
// is a switcher and a meter unit, but not a console unit.
TEST(AxiaXNodeSetup, ConsoleCentreCreatesKind259AndRelaysItsEvents) {
    const auto centre = TConsoleCenter::Create();
    EXPECT_FALSE(centre->CreateHardwareFromId(259));
    ASSERT_TRUE(lumetra::axia::RegisterAxiaXNode(*centre));
    const auto hw = centre->CreateHardwareFromId(259);
    ASSERT_TRUE(hw);
    const auto node = std::dynamic_pointer_cast<TAxiaXNode>(hw);
    ASSERT_TRUE(node);
    EXPECT_TRUE(node->Ip().isEmpty());
    EXPECT_TRUE(std::dynamic_pointer_cast<IConsoleDeviceSwitcher>(hw));
    EXPECT_TRUE(std::dynamic_pointer_cast<IMeterDeviceUnit>(hw));
    EXPECT_FALSE(std::dynamic_pointer_cast<IConsoleUnit>(hw));

    hw->SetUID("node7");
    ASSERT_TRUE(centre->RegisterHardware(hw));
    auto window = std::make_shared<RecordingListener>();
    centre->RegisterEventListener(window);
    EXPECT_EQ(centre->GetDeviceFromUID("node7"), hw);
    EXPECT_FALSE(centre->Connected());

    // A line fed straight to the registered node reaches the centre's listener with the node as
    // the device, even though the centre is not connected.
    node->ProcessLine("GPI 3 hhlhh");
    const auto events = window->Of("GPI");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].index, 3);
    EXPECT_EQ(events[0].device, hw);

    QJsonObject json = centre->BuildJSON();
    EXPECT_EQ(json["units"].toArray()[0].toObject()["uid"].toString(), "node7");
    centre->Stop();
    centre->Clear();
}
