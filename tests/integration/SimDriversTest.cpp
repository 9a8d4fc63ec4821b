// The console and xNode drivers against lumetra-sim: the studio drops every
// connection, refuses for a while, and sends garbled and split lines; the
// drivers must come back by themselves and keep reading what follows.

#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "ConsoleTestSupport.h"
#include "HardwareRuntime.h"
#include "Simulator.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using lumetra::test::ConsoleRecorder;
using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;
namespace sim = lumetra::sim;

namespace {

class SimDriversTest : public ::testing::Test {
protected:
    const QString consoleIp = QStringLiteral("127.0.90.1");
    const QString nodeIp = QStringLiteral("127.0.90.10");

    void SetUp() override {
        sim::SimConfig cfg;
        cfg.consoles.append(sim::ConsoleSpec{QHostAddress(consoleIp), sim::ConsoleKind::PowerStation});
        cfg.xnodes.append(QHostAddress(nodeIp));
        QString error;
        ASSERT_TRUE(studio.start(cfg, &error)) << error.toStdString();

        // The setup files are written before the runtime is built on dir.path() and before
        // ReloadInventory, so each inventory uid already has a file with its name and the
        // simulator's address.
        dir.write(
            QStringLiteral("setup/inventory.json"),
            R"({"hardware":[{"uid":"studio-a","kind":"AXIA.POWERSTATION"},{"uid":"node-1","kind":"AXIA.XNODE"}]})");
        dir.write(QStringLiteral("setup/studio-a.json"),
                  "{\"name\":\"Studio A\",\"ip\":\"" + consoleIp.toLatin1() + "\"}");
        dir.write(QStringLiteral("setup/node-1.json"),
                  "{\"name\":\"Rack\",\"ip\":\"" + nodeIp.toLatin1() + "\"}");
        runtime = std::make_unique<THardwareRuntime>(dir.path());
        ASSERT_TRUE(lumetra::axia::RegisterAxiaConsoles(runtime->Consoles()));
        ASSERT_TRUE(lumetra::axia::RegisterAxiaXNode(runtime->Consoles()));
        recorder = std::make_shared<ConsoleRecorder>();
        // The recorder listens before ReloadInventory starts the drivers, so events from the first
        // connection are recorded too.
        runtime->ConsoleCenter()->RegisterEventListener(recorder);
        runtime->ReloadInventory();
        // Registers channel 3 on studio-a; fader3Gain reads only CHANNEL events whose id is 3.
        runtime->ConsoleCenter()->AddChannelRegistered(QStringLiteral("studio-a"), 3);
        // Every test starts with both drivers connected, or SetUp fails after 10 s.
        ASSERT_TRUE(WaitFor([&] { return bothConnected(); }, 10000));
    }

    // runtime may be null here: an ASSERT in SetUp returns early, for example when the simulator
    // fails to start. The drivers are shut down before the simulator stops.
    void TearDown() override {
        if (runtime)
            runtime->Shutdown();
        runtime.reset();
        studio.stop();
    }

    // Also false while either uid has no device in the centre yet, so it can be polled from the
    // start.
    bool bothConnected() {
        auto centre = runtime->ConsoleCenter();
        auto console = centre->GetDeviceFromUID(QStringLiteral("studio-a"));
        auto node = centre->GetDeviceFromUID(QStringLiteral("node-1"));
        return console && node && console->Connected() && node->Connected();
    }

    // The fader-3 gain the console last reported, or -1000.
    float fader3Gain() {
        // The loop keeps the last matching event, so the newest report wins: gains of -12 then -20
        // give -20. If nothing was recorded, the result is -1000, which no wait below accepts.
        float gain = -1000.0f;
        for (const auto& e : recorder->Of(QStringLiteral("CHANNEL")))
            if (e.channel.id == 3)
                gain = e.channel.gain;
        return gain;
    }

    // Any recorded GPI event for this uid and port whose slot 0 equals pin1 counts. An older event
    // could therefore match, which is why the caller clears the recorder first.
    bool gpi(const QString& uid, int port, bool pin1) {
        for (const auto& e : recorder->Of(QStringLiteral("GPI")))
            if (e.device && e.device->GetUID() == uid && e.index == port && e.port.slot[0] == pin1)
                return true;
        return false;
    }

    QString cmd(const QString& line) { return studio.command(line); }

    sim::SimulatorHost studio;
    TempWorkDir dir;
    std::unique_ptr<THardwareRuntime> runtime;
    std::shared_ptr<ConsoleRecorder> recorder;
};

} // namespace

TEST_F(SimDriversTest, FollowTheStudioAcrossDropsAndRefusals) {
    ASSERT_TRUE(cmd(QStringLiteral("fader %1 3 -12").arg(consoleIp)).startsWith("OK"));
    // The gain is a float, so it is compared within 0.05 of -12 rather than for equality.
    EXPECT_TRUE(WaitFor([&] { return qAbs(fader3Gain() + 12.0f) < 0.05f; }, 5000));

    // Every connection dropped and refused for a second: both drivers come
    // back, log in again and report what changed meanwhile.
    ASSERT_TRUE(cmd(QStringLiteral("refuse all 1000")).startsWith("OK"));
    ASSERT_TRUE(cmd(QStringLiteral("drop")).startsWith("OK"));
    EXPECT_TRUE(WaitFor([&] { return !bothConnected(); }, 5000));
    // The fader moves while the console is unreachable, so -20 can only be seen if the driver
    // reads the state again after it reconnects.
    ASSERT_TRUE(cmd(QStringLiteral("fader %1 3 -20").arg(consoleIp)).startsWith("OK"));
    EXPECT_TRUE(WaitFor([&] { return bothConnected(); }, 15000));
    EXPECT_TRUE(WaitFor([&] { return qAbs(fader3Gain() + 20.0f) < 0.05f; }, 5000));

    // The node's logic inputs are subscribed again after the reconnect.
    recorder->Clear();
    ASSERT_TRUE(cmd(QStringLiteral("gpi %1 2 lhhhh").arg(nodeIp)).startsWith("OK"));
    EXPECT_TRUE(WaitFor([&] { return gpi(QStringLiteral("node-1"), 2, true); }, 5000));
}

TEST_F(SimDriversTest, GarbledAndSplitLinesDoNotDerailTheDrivers) {
    ASSERT_TRUE(cmd(QStringLiteral("garble %1 4010").arg(consoleIp)).startsWith("OK"));
    ASSERT_TRUE(cmd(QStringLiteral("garble %1 93").arg(nodeIp)).startsWith("OK"));
    // A line that arrives in two halves 300 ms apart is still one line.
    ASSERT_TRUE(cmd(QStringLiteral("half %1 93 300 GPI 4 lhhhh").arg(nodeIp)).startsWith("OK"));
    EXPECT_TRUE(WaitFor([&] { return gpi(QStringLiteral("node-1"), 4, true); }, 5000));

    ASSERT_TRUE(cmd(QStringLiteral("fader %1 3 -6").arg(consoleIp)).startsWith("OK"));
    EXPECT_TRUE(WaitFor([&] { return qAbs(fader3Gain() + 6.0f) < 0.05f; }, 5000));
    EXPECT_TRUE(bothConnected());
    // Every event still reaches the listener on the UI thread while garbled and split lines are
    // being parsed.
    EXPECT_TRUE(recorder->AllOnUiThread());
}

TEST_F(SimDriversTest, LogicPortsAreKnownWhetherOrNotTheNodeAnswersASubscription) {
    // The same check runs once with the node not answering a subscription and once with it
    // answering.
    for (const char* mode : {"off", "on"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(cmd(QStringLiteral("gpio-echo %1 %2").arg(nodeIp, QLatin1String(mode))).startsWith("OK"));
        // A driver of its own, so that its tables start empty.
        auto node = std::make_shared<TAxiaXNode>(nodeIp);
        node->SetUID(QStringLiteral("probe"));
        ASSERT_TRUE(node->Start());
        // The GPO table fills from the node in either mode; SetGPO is only tried once it has
        // entries.
        EXPECT_TRUE(WaitFor([&] { return node->GetSmartManager()->GetGPOS().size() > 0; }, 5000));
        EXPECT_TRUE(node->SetGPO(QString(), QStringLiteral("1-2"), true));
        // The probe is stopped in each pass, so the next mode starts with a fresh driver.
        node->Stop();
    }
    // A mode other than off or on is rejected by the simulator with ERROR.
    EXPECT_TRUE(cmd(QStringLiteral("gpio-echo %1 maybe").arg(nodeIp)).startsWith("ERROR"));
}
