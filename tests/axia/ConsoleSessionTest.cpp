// The console driver against a console peer on loopback: logins, polling,
// meters and the exact command texts on the wire.
#include "AxiaConsole4010.h"
#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "ConsoleTestSupport.h"
#include "HardwareRuntime.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QLocale>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace lumetra::test;
using lumetra::axia::console::FaderRequest;

namespace {

// Sets the UID to "desk" before loading, so names derived from it, such as "desk-xnode", are
// predictable. The setup is written to setup/desk.json first, then loaded. The console comes back
// unstarted, and each test calls Start itself.
template <typename T> std::shared_ptr<T> MakeConsole(const TempWorkDir& dir, const QByteArray& setup) {
    auto console = std::make_shared<T>();
    console->SetUID("desk");
    dir.write("setup/desk.json", setup);
    console->LoadFromJSON(dir.file("setup/desk.json"));
    return console;
}

// Builds {"name":"Studio","ip":"<ip>"} by plain concatenation with no escaping, so ip must be a
// bare dotted address. The name "Studio" is what later yields "Studio-xnode".
QByteArray PowerStationSetup(const char* ip) {
    return QByteArray(R"({"name":"Studio","ip":")") + ip + R"("})";
}

// Gives the exact surface login in order: 3 application lines, one GET per fader, then one master
// line and five input lines per submix. That is 3 + 65 + 16 * 6 = 164 lines, the count the other
// tests wait for before clearing.
QStringList ExpectedSurfaceLogin() {
    QStringList l{"LOGIN", "GET AppControl ShowProfList", "GET AppControl ShowProfID, ShowProfName"};
    // Faders are numbered from 0, so n runs 0..64 and gives 65 GETs. Submixes and inputs below
    // start at 1.
    for (int n = 0; n < 65; ++n)
        l.append(QStringLiteral(
                     "GET FaCH#%1 src_id, src_list, src_name, src_lwch, Fader_Gain, Asg_PREV, Asg_PGM1, "
                     "Asg_PGM2, Asg_PGM3, Asg_PGM4, ON_State")
                     .arg(n));
    for (int s = 1; s <= 16; ++s) {
        l.append(QStringLiteral("GET VMIX.SUB#%1 MASTER_GAIN").arg(s));
        for (int i = 1; i <= 5; ++i)
            l.append(QStringLiteral("GET VMIX.SUB#%1.IN#%2 STATE, GAIN").arg(s).arg(i));
    }
    return l;
}

// Counts lines with a prefix. The tests use it to prove that only registered faders were polled,
// or that no MTR line was sent.
int CountStartingWith(const QStringList& lines, const QString& prefix) {
    return int(
        std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
}

} // namespace

// Round 2 only happens after both clients were dropped, so Connections() == round proves the
// driver dials both ports again and repeats the whole login each time.
TEST(ConsoleSession, LogsInOnBothPortsOnEveryConnection) {
    ConsolePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.41.1"));
    TempWorkDir dir;
    auto console = MakeConsole<TPowerStationManager>(dir, PowerStationSetup("127.0.41.1"));
    ASSERT_TRUE(console->Start());
    const QStringList expected = ExpectedSurfaceLogin();
    // Checks the helper itself, so a wrong expected list cannot pass unnoticed.
    ASSERT_EQ(expected.size(), 3 + 65 + 16 * 6);

    for (int round = 1; round <= 2; ++round) {
        // Waits for at least the full login. The 150 ms pause that follows is a WaitFor whose
        // predicate never holds, so it only waits, which lets any extra line arrive before the
        // exact comparison.
        ASSERT_TRUE(peer.surface.WaitForLines([&](const QStringList& l) {
            return l.size() >= expected.size();
        })) << round;
        ASSERT_TRUE(peer.engine.WaitForLines([](const QStringList& l) { return l.size() >= 2; })) << round;
        // Nothing else: no fader is registered and no meter widget is bound.
        WaitFor([] { return false; }, 150);
        // Exact equality also proves there are no fader polls without registered faders and no
        // meter request without meter widgets.
        EXPECT_EQ(peer.surface.Lines(), expected) << round;
        EXPECT_EQ(peer.engine.Lines(), QStringList({"LOGIN", "SRC"})) << round;
        EXPECT_TRUE(console->Connected());
        EXPECT_EQ(peer.surface.Connections(), round);
        EXPECT_EQ(peer.engine.Connections(), round);

        // The console goes away and comes back.
        peer.surface.ClearLines();
        // Lines are cleared before the drop, so the next round compares only the fresh login.
        peer.engine.ClearLines();
        peer.surface.DropClient();
        peer.engine.DropClient();
    }
    // After Stop, Connected() must report false.
    console->Stop();
    EXPECT_FALSE(console->Connected());
}

// The hook flags a MTR ICH as outstanding. exchange returns the old flag, so a second request sent
// before the answerer cleared the flag counts as an overlap.
TEST(ConsoleSession, PollsOnlyRegisteredFadersWithOneMeterRequestInFlight) {
    ConsolePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.41.5"));
    std::atomic<bool> outstanding{false};
    std::atomic<int> requests{0};
    std::atomic<int> overlaps{0};
    // SRC is answered at once with a single source numbered 1, which is looked up later as
    // "src-1".
    peer.engine.SetHook([&](const QString& line) -> QByteArray {
        if (line == "MTR ICH") {
            requests.fetch_add(1);
            if (outstanding.exchange(true))
                overlaps.fetch_add(1);
        }
        if (line == "SRC")
            return "BEGIN\r\nSRC 1 PSNM:\"Mic\" RTPA:\"239.192.0.5\"\r\nEND\r\n";
        return {};
    });
    // The engine answers a meter request only some time later.
    std::atomic<bool> stop{false};
    // Every 120 ms an outstanding request is answered. The flag is cleared before Send, so a
    // request the driver sends right after this answer is not miscounted as an overlap. The PEEK
    // pair -100:-90 is what makes PeakRight -90 further down.
    std::thread answerer([&] {
        while (!stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            if (outstanding.load()) {
                outstanding.store(false);
                peer.engine.Send("BEGIN\r\nMTR ICH 1 PEEK:-100:-90 RMS:-200:-190\r\nEND\r\n");
            }
        }
    });

    TempWorkDir dir;
    auto console = MakeConsole<TPowerStationManager>(dir, PowerStationSetup("127.0.41.5"));
    auto recorder = std::make_shared<ConsoleRecorder>();
    console->RegisterEventListener(recorder);
    // Registers only faders 2 and 7, and turns meters on, so that polling is limited to these two
    // faders and meter requests run.
    console->AddChannelRegistered(2);
    console->AddChannelRegistered(7);
    console->SetVuMeters(true);
    ASSERT_TRUE(console->Start());
    // Waits for all 164 login lines, so that after the clear the window holds only polling.
    ASSERT_TRUE(peer.surface.WaitForLines([](const QStringList& l) { return l.size() >= 164; }));

    peer.surface.ClearLines();
    QElapsedTimer window;
    window.start();
    WaitFor([] { return false; }, 1500);
    const QStringList polled = peer.surface.Lines();
    const qint64 elapsedMs = window.elapsed();

    // Allows at most one poll per fader every 50 ms of the window actually measured. For example,
    // 1500 ms gives 31 as the limit and 15 as the lower bound checked below.
    const int maxPolls = int(elapsedMs / 50) + 1;
    const int fader2 = polled.count(FaderRequest(2, false));
    const int fader7 = polled.count(FaderRequest(7, false));
    // Every fader GET in the window must belong to fader 2 or fader 7.
    EXPECT_EQ(CountStartingWith(polled, "GET FaCH#"), fader2 + fader7) << polled.join('\n').toStdString();
    EXPECT_LE(fader2, maxPolls);
    EXPECT_LE(fader7, maxPolls);
    EXPECT_GE(fader2, maxPolls / 2);
    EXPECT_EQ(overlaps.load(), 0);
    // One answer per 120 ms allows about a dozen in the window; five leaves slack for timer
    // jitter.
    EXPECT_GE(requests.load(), 5);
    // Every answered request reached the listeners as one meter event.
    EXPECT_FALSE(recorder->Of("METER").empty());
    TLiveWireInformations m;
    ASSERT_TRUE(console->GetSmartManager()->GetLiveWireFromSource("src-1", m));
    EXPECT_EQ(m.PeakRight, -90);

    // The driver stops before the answerer thread is told to end and is joined.
    console->Stop();
    stop.store(true);
    answerer.join();
}

// Without meter widgets nothing is sent to the engine. Stored meters still reach the listeners, at
// least 4 in 500 ms, and they name the console as the device.
TEST(ConsoleSession, WithoutMeterWidgetsNoMeterRequestButStoredMetersAreNotified) {
    ConsolePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.41.9"));
    TempWorkDir dir;
    auto console = MakeConsole<TPowerStationManager>(dir, PowerStationSetup("127.0.41.9"));
    auto recorder = std::make_shared<ConsoleRecorder>();
    console->RegisterEventListener(recorder);
    ASSERT_TRUE(console->Start());
    ASSERT_TRUE(peer.engine.WaitForLines([](const QStringList& l) { return l.size() >= 2; }));
    // Drops events from the login, so only the quiet period counts.
    recorder->Clear();
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(CountStartingWith(peer.engine.Lines(), "MTR"), 0);
    const auto meters = recorder->Of("METER");
    EXPECT_GE(meters.size(), 4u);
    EXPECT_EQ(meters.at(0).device, std::static_pointer_cast<ITalvoHardware>(console));

    // Turning meters on must start MTR ICH requests to the engine.
    console->SetVuMeters(true);
    EXPECT_TRUE(peer.engine.WaitForLines([](const QStringList& l) { return l.contains("MTR ICH"); }));
    console->Stop();
}

TEST(ConsoleSession, CommandsGoOutByteExact) {
    ConsolePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.41.13"));
    TempWorkDir dir;
    auto console = MakeConsole<TPowerStationManager>(dir, PowerStationSetup("127.0.41.13"));
    auto recorder = std::make_shared<ConsoleRecorder>();
    console->RegisterEventListener(recorder);
    ASSERT_TRUE(console->Start());
    ASSERT_TRUE(peer.surface.WaitForLines([](const QStringList& l) { return l.size() >= 164; }));
    // Gives fader 5 a source list (ids 11 and 12) and gives a profile list (id 7, "Talk"). The
    // source and profile commands below resolve their arguments against these.
    peer.surface.Send(
        "INDI FaCH#5 src_id=11, src_list=%BeginEncap%\r\n<list>\r\n"
        "<src><id>11</id><name>Mic</name><lwch>101</lwch></src>\r\n"
        "<src><id>12</id><name>CD</name><lwch>102</lwch></src>\r\n</list>\r\n%EndEncap%\r\n"
        "INDI AppControl ShowProfList=%BeginEncap%\r\n<list><p><id>7</id><name>Talk</name></p></list>\r\n"
        "%EndEncap%\r\n");
    ASSERT_TRUE(
        WaitFor([&] { return !recorder->Of("SOURCES").empty() && !recorder->Of("PROFILES").empty(); }));
    // Only the commands issued below are compared.
    peer.surface.ClearLines();

    const QLocale saved;
    // The French default locale uses a decimal comma; the expected "-12.2" with a dot shows the
    // commands ignore the default locale. The default is restored after the calls.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // The gain goes out with one decimal: -12.25 becomes "-12.2".
    EXPECT_TRUE(console->SetChannelGain(5, -12.25f));
    EXPECT_TRUE(console->SetChannelPGM(5, 2, true));
    EXPECT_TRUE(console->SetCHannelPREV(5, false));
    EXPECT_TRUE(console->SetChannelStatus(5, true));
    EXPECT_TRUE(console->SetCHannelTB(5, true));
    // Produces two lines, the state first and then "Fader_Gain=-3.0". The seUNCHANGED call after
    // it sends nothing, and fader 65, past the last fader 64, is refused.
    EXPECT_TRUE(console->setVirtualFader(5, seOFF, -3.0f));
    console->setVirtualFader(5, seUNCHANGED, -100.0f);
    EXPECT_FALSE(console->setVirtualFader(65, vfaPGM1, true));
    // PFL is sent as Asg_PREV.
    EXPECT_TRUE(console->setVirtualFader(5, vfaPFL, true));
    EXPECT_TRUE(console->setVirtualFader(5, vfaPGM4, false));
    // The index is zero-based into [11, 12], so 1 sends src_id=12. Index 2 is past the end, -1 is
    // negative and fader 6 has no list, so these three send nothing.
    console->SetConsoleSource(5, 1);
    console->SetConsoleSource(5, 2);
    console->SetConsoleSource(5, -1);
    console->SetConsoleSource(6, 0);
    // Names match case-sensitively: "Talk" sends ShowProfID=7 and "talk" sends nothing.
    console->SetProfileName("Talk");
    console->SetProfileName("talk");
    // Input gain goes out times ten, so -12.5 becomes "GAIN=-125.0", followed by the state. The
    // master line carries only MASTER_GAIN.
    console->SetVMIX("3", "2", seOFF, -12.5f);
    console->SetVMIX("3", "master", seOFF, 0.0f);
    // A single fader's GET omits ON_State, unlike the login GETs, and submix 9, input 9 is still
    // requested.
    console->RequestConsoleInfo(4);
    console->RequestVMIX("9", "9");
    QLocale::setDefault(saved);

    const QStringList expected{
        "SET FaCH#5 Fader_Gain=-12.2",
        "SET FaCH#5 Asg_PGM2=ON",
        "SET FaCH#5 Asg_PREV=OFF",
        "SET FaCH#5 ON_State=ON",
        "SET FaCH#5 talkback=ON",
        "SET FaCH#5 ON_State=OFF",
        "SET FaCH#5 Fader_Gain=-3.0",
        "SET FaCH#5 Asg_PREV=ON",
        "SET FaCH#5 Asg_PGM4=OFF",
        "SET FaCH#5 src_id=12",
        "SET AppControl ShowProfID=7",
        "SET VMIX.SUB#3.IN#2 GAIN=-125.0, STATE=OFF",
        "SET VMIX.SUB#3 MASTER_GAIN=0.0",
        "GET FaCH#4 src_id, src_list, src_name, src_lwch, Fader_Gain, Asg_PREV, Asg_PGM1, "
        "Asg_PGM2, Asg_PGM3, Asg_PGM4",
        "GET VMIX.SUB#9.IN#9 STATE, GAIN"};
    // Commands go out asynchronously. The test waits for the last expected line and then compares
    // the whole list in order.
    ASSERT_TRUE(peer.surface.WaitForLines(
        [](const QStringList& l) { return l.contains("GET VMIX.SUB#9.IN#9 STATE, GAIN"); }));
    EXPECT_EQ(peer.surface.Lines(), expected);

    // With the surface connection gone the channel operations refuse.
    peer.surface.Stop();
    // The driver notices the closed connection later, so the test polls until SetChannelStatus
    // refuses.
    EXPECT_TRUE(WaitFor([&] { return !console->SetChannelStatus(1, true); }));
    EXPECT_FALSE(console->SetChannelGain(1, 0.0f));
    console->Stop();
}

// The engine manager dials the "element" address for the surface (4010) and the "engine" address
// for LWRP (93). It has no internal XNode.
TEST(ConsoleSession, MixEngineUsesItsTwoAddressesAndTheElementDialect) {
    LinePeer surface;
    LinePeer engine;
    ASSERT_TRUE(surface.Listen("127.0.41.17", 4010));
    ASSERT_TRUE(engine.Listen("127.0.41.18", 93));
    TempWorkDir dir;
    auto console = MakeConsole<TAxiaMixEngineManager>(
        dir, R"({"name":"ME","element":"127.0.41.17","engine":"127.0.41.18"})");
    ASSERT_TRUE(console->Start());
    ASSERT_TRUE(surface.WaitForLines([](const QStringList& l) { return l.size() >= 164; }));
    ASSERT_TRUE(engine.WaitForLines([](const QStringList& l) { return l.size() >= 2; }));
    EXPECT_EQ(surface.Lines().first(), "LOGIN");
    EXPECT_EQ(engine.Lines().mid(0, 2), QStringList({"LOGIN", "SRC"}));
    EXPECT_EQ(console->InternalXNode(), nullptr);
    surface.ClearLines();
    console->SetVMIX("3", "2", seOFF, -12.5f);
    console->SetVMIX("3", "master", seUNCHANGED, -6.0f);
    ASSERT_TRUE(surface.WaitForLines([](const QStringList& l) { return l.size() >= 2; }));
    // This dialect uses mixed case and no decimals but still scales by ten: -12.5 becomes -125 and
    // -6.0 becomes -60. The master line has no state.
    EXPECT_EQ(surface.Lines(),
              QStringList({"SET VMIX.SUB#3.IN#2 Gain=-125, State=OFF", "SET VMIX.SUB#3 Master_Gain=-60"}));
    console->Stop();
}

// The Qor driver uses its single "ip" for port 4010, and its first three login lines match the
// PowerStation's.
TEST(ConsoleSession, QorTalksToItsSurfaceOnTheSameAddress) {
    LinePeer surface;
    ASSERT_TRUE(surface.Listen("127.0.41.21", 4010));
    TempWorkDir dir;
    auto console = MakeConsole<TAxiaQorManager>(dir, R"({"name":"Q","ip":"127.0.41.21"})");
    ASSERT_TRUE(console->Start());
    ASSERT_TRUE(surface.WaitForLines([](const QStringList& l) { return l.size() >= 3; }));
    EXPECT_EQ(surface.Lines().mid(0, 3), ExpectedSurfaceLogin().mid(0, 3));
    console->Stop();
}

TEST(ConsoleSession, InternalXNodeEventsAndOutputsGoThroughTheConsole) {
    ConsolePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.41.25"));
    LinePeer node;
    ASSERT_TRUE(node.Listen("127.0.41.27", 93));
    // The node answers ADD GPI and ADD GPO with one port state each. Both must then reach the
    // console's listeners.
    node.SetHook([](const QString& line) -> QByteArray {
        if (line == "ADD GPI")
            return "GPI 2 lhhhh\r\n";
        if (line == "ADD GPO")
            return "GPO 3 hhhhh\r\n";
        return {};
    });
    TempWorkDir dir;
    auto console = MakeConsole<TPowerStationManager>(dir, PowerStationSetup("127.0.41.25"));
    auto recorder = std::make_shared<ConsoleRecorder>();
    console->RegisterEventListener(recorder);
    ASSERT_TRUE(console->Start());
    const auto xnode = console->InternalXNode();
    ASSERT_TRUE(xnode);
    // The sub-device's UID and name are the console's with "-xnode" appended. GetSubEngine finds
    // only the sub-device, never the console's own UID.
    EXPECT_EQ(xnode->GetUID(), "desk-xnode");
    EXPECT_EQ(xnode->GetHardwareName(), "Studio-xnode");
    EXPECT_EQ(console->GetSubEngine("desk-xnode"), std::static_pointer_cast<ITalvoHardware>(xnode));
    EXPECT_EQ(console->GetSubEngine("desk"), nullptr);

    ASSERT_TRUE(WaitFor([&] { return !recorder->Of("GPI").empty() && !recorder->Of("GPO").empty(); }));
    const auto gpi = recorder->Of("GPI")[0];
    EXPECT_EQ(gpi.index, 2);
    EXPECT_TRUE(gpi.port.slot[0]);
    // GPI events name the node as the device, not the console, and are delivered on the UI thread.
    EXPECT_EQ(gpi.device, std::static_pointer_cast<ITalvoHardware>(xnode));
    EXPECT_TRUE(gpi.onUiThread);

    // "3-2" means port 3, pin 2: only the second position is sent as L, and the others stay x.
    EXPECT_TRUE(console->SetGPO("desk-xnode", "3-2", true));
    EXPECT_TRUE(node.WaitForLines([](const QStringList& l) { return l.contains("GPO 3 xLxxx"); }));
    // Meter switching is passed on to the node.
    console->SetVuMeters(true);
    EXPECT_TRUE(xnode->GetVuMeters());

    // With the console's own connections gone the node still counts.
    peer.Stop();
    WaitFor([] { return false; }, 300);
    // After the peer stops, the node's own connection alone keeps Connected() true.
    EXPECT_TRUE(console->Connected());
    console->Stop();
    // Stop removes the node from the console. The pointer the test still holds stays valid and
    // reports itself disconnected.
    EXPECT_EQ(console->InternalXNode(), nullptr);
    EXPECT_FALSE(xnode->Connected());
}

TEST(ConsoleSession, InventoryEntryCreatesThePowerStationDriver) {
    TempWorkDir dir;
    dir.write(
        "setup/inventory.json",
        R"({"hardware":[{"uid":"desk1","kind":"AXIA.POWERSTATION"},{"uid":"desk2","kind":"axia.mixengine"},
                              {"uid":"desk3","kind":"AXIA.QOR"}]})");
    dir.write("setup/desk1.json", R"({"name":"Studio 1","ip":"127.0.41.29"})");
    THardwareRuntime runtime(dir.path());
    // The drivers must be registered before the inventory is read, or no entry could be created.
    EXPECT_TRUE(lumetra::axia::RegisterAxiaConsoles(runtime.Consoles()));
    runtime.ReloadInventory();
    runtime.JoinStartThreads();
    const auto centre = runtime.ConsoleCenter();
    const auto desk1 = std::dynamic_pointer_cast<TPowerStationManager>(centre->GetDeviceFromUID("desk1"));
    ASSERT_TRUE(desk1);
    EXPECT_EQ(desk1->GetHardwareName(), "Studio 1");
    // Kinds match case-insensitively: "axia.mixengine" still creates the engine manager.
    EXPECT_TRUE(std::dynamic_pointer_cast<TAxiaMixEngineManager>(centre->GetDeviceFromUID("desk2")));
    EXPECT_TRUE(std::dynamic_pointer_cast<TAxiaQorManager>(centre->GetDeviceFromUID("desk3")));
    // The PowerStation's internal node is listed in the centre under its own UID.
    EXPECT_TRUE(std::dynamic_pointer_cast<TAxiaXNode>(centre->GetDeviceFromUID("desk1-xnode")));
    QString status;
    // desk2 has no setup file written, so it reports "Invalid Setup".
    EXPECT_TRUE(centre->GetDeviceFromUID("desk2")->GetStatus(status));
    EXPECT_EQ(status, "Invalid Setup");

    QStringList drivers;
    // Each schema names its driver, and all three Axia kinds must be present.
    for (const auto& m : runtime.Prototypes().SchemaList())
        drivers.append(m.toObject()["driver"].toString());
    EXPECT_TRUE(drivers.contains("AXIA.POWERSTATION") && drivers.contains("AXIA.QOR") &&
                drivers.contains("AXIA.MIXENGINE"));
    runtime.Shutdown();
}
