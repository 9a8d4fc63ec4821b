/*
 * Tests for THardwareRuntime: reloading setup/inventory.json makes drivers through the factories
 * registered per kind, configures each from setup/<uid>.json, registers it and starts it on its
 * own thread. The tests also cover centre order at start and close, scheduler ticks and the
 * prototype schema list. The fixture writes every file into a temporary directory. A shared
 * CallLog records each fake driver call in order, so most tests check the sequence of log entries
 * rather than driver state.
 */
#include "FakeDrivers.h"
#include "HardwareRuntime.h"
#include "TestSupport.h"
#include "UiDispatch.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

using namespace lumetra::test;

namespace {

class RuntimeTest : public ::testing::Test {
protected:
    // Each factory logs "create <kind>" and builds a FakeConsole of that kind, so the log shows
    // how many drivers were made and of which kind.
    void SetUp() override {
        runtime = std::make_unique<THardwareRuntime>(dir.path());
        for (int kind : {256, 263})
            runtime->Consoles().RegisterDriverFactory(kind, [this, kind] {
                log->Add(QString("create %1").arg(kind));
                return std::make_shared<FakeConsole>(log, static_cast<uint16_t>(kind));
            });
    }
    void Inventory(const QByteArray& hardware) {
        dir.write("setup/inventory.json", R"({"hardware":)" + hardware + "}");
    }
    void Setup(const QString& uid, const QByteArray& content) {
        dir.write("setup/" + uid + ".json", content);
    }
    std::shared_ptr<FakeConsole> Console(const QString& uid) {
        return std::dynamic_pointer_cast<FakeConsole>(runtime->ConsoleCenter()->GetDeviceFromUID(uid));
    }
    // Starts run on their own threads, so joining them makes any "start" entry appear in the log
    // before the test reads it.
    void ReloadAndJoin() {
        runtime->ReloadInventory();
        runtime->JoinStartThreads();
    }

    TempWorkDir dir;
    CallLogPtr log = std::make_shared<CallLog>();
    std::unique_ptr<THardwareRuntime> runtime;
};

TEST_F(RuntimeTest, ReloadCreatesConfiguresRegistersThenStarts) {
    // The kind matches in any letter case: "axia.powerstation" creates kind 256 and "Axia.Qor"
    // creates kind 263. The expected log below shows that only desk1 and desk2 get drivers from
    // this list.
    Inventory(R"([{"uid":"desk1","kind":"axia.powerstation"},
                  {"uid":"vx","kind":"AXIA.VX"},
                  {"uid":"application","kind":"AXIA.QOR"},
                  {"uid":"../escape","kind":"AXIA.QOR"},
                  {"uid":"nokind"},
                  {"uid":"desk2","kind":"Axia.Qor"},
                  {"uid":"desk1","kind":"AXIA.QOR"}])");
    Setup("desk1", R"({"name":"Studio 1"})");
    Setup("desk2", R"({"name":"Studio 2"})");
    runtime->ReloadInventory();
    // Starts are asynchronous, so the test waits for both before closing.
    ASSERT_TRUE(WaitFor([&] { return log->Matching("start").size() == 2; }));
    runtime->Shutdown();

    const QStringList entries = log->Entries();
    // Per entry: created, configured (stopped then read), registered; the
    // second desk1 entry only offers the unchanged file again.
    EXPECT_EQ(entries.mid(0, 6), QStringList({"create 256", "stop desk1", "load desk1", "create 263",
                                              "stop desk2", "load desk2"}));
    // The two starts run on separate threads and may log in either order, so only their presence
    // is checked.
    EXPECT_EQ(entries.mid(6, 2).size(), 2);
    EXPECT_TRUE(entries.mid(6, 2).contains("start desk1") && entries.mid(6, 2).contains("start desk2"));
    EXPECT_EQ(entries.mid(8).filter("stop").size(), 2) << "closing stops both";

    auto centre = runtime->ConsoleCenter();
    EXPECT_EQ(centre->GetTotalDevices(), 0) << "cleared at close";
    EXPECT_EQ(runtime->PendingStartThreads(), 0);
}

// Change is judged by file content: an identical rewrite, or a delete followed by the same content
// again, never reloads the setup.
TEST_F(RuntimeTest, ReloadReappliesOnlyChangedSetupAndNeverRecreates) {
    Inventory(R"([{"uid":"desk1","kind":"AXIA.POWERSTATION"}])");
    Setup("desk1", R"({"name":"A"})");
    ReloadAndJoin();
    auto desk = Console("desk1");
    ASSERT_NE(desk, nullptr);
    EXPECT_EQ(desk->InternalID(), 256);
    EXPECT_EQ(desk->GetHardwareName(), "A");
    // Cleared so that the checks below see only what later reloads do.
    log->Clear();

    Setup("desk1", R"({"name":"A"})");
    ReloadAndJoin();
    EXPECT_TRUE(log->Matching("load").isEmpty()) << "identical rewrite";

    // With the file gone the reload applies nothing, and the write-back of the same text counts as
    // unchanged.
    ASSERT_TRUE(QFile::remove(dir.file("setup/desk1.json")));
    ReloadAndJoin();
    Setup("desk1", R"({"name":"A"})");
    ReloadAndJoin();
    EXPECT_TRUE(log->Matching("load").isEmpty()) << "deleted then written back";

    // A changed kind does not re-create; a changed file is re-applied.
    Inventory(R"([{"uid":"desk1","kind":"AXIA.QOR"}])");
    Setup("desk1", R"({"name":"B"})");
    ReloadAndJoin();
    EXPECT_TRUE(log->Matching("create").isEmpty());
    EXPECT_EQ(Console("desk1"), desk);
    EXPECT_EQ(log->Matching("load"), QStringList{"load desk1"});
    EXPECT_EQ(desk->GetHardwareName(), "B");

    // An entry that disappears keeps its driver.
    Inventory("[]");
    // An empty inventory removes nothing: the driver made earlier is still found under its UID.
    ReloadAndJoin();
    EXPECT_EQ(Console("desk1"), desk);
}

// The processing centre (kind 514) and the telephony centre (768) each get a hook that runs before
// the centre is created. The expected walk places the desk console between the two centres, and
// the close runs in reverse.
TEST_F(RuntimeTest, CentresWalkInOrderAndCloseInReverseWithThreadsJoined) {
    auto processing = std::make_shared<FakeCentre>("processing", 514, log);
    auto telephony = std::make_shared<FakeCentre>("telephony", 768, log);
    runtime->SetProcessingCentre(processing, [this] { log->Add("hook processing"); });
    runtime->SetTelephonyCentre(telephony, [this] { log->Add("hook telephony"); });
    Inventory(R"([{"uid":"phone","kind":"CALLVANE"},
                  {"uid":"desk","kind":"AXIA.POWERSTATION"},
                  {"uid":"voco","kind":"voco"}])");
    runtime->ReloadInventory();
    // Waits for both centres and the desk to start, because starts finish on other threads.
    ASSERT_TRUE(WaitFor([&] {
        return log->Matching("centre-start").size() == 2 && log->Matching("start desk").size() == 1;
    }));
    runtime->Shutdown();
    EXPECT_EQ(runtime->PendingStartThreads(), 0);

    QStringList walk;
    for (const auto& e : log->Entries())
        if (e.startsWith("hook") || e.startsWith("create") || e.startsWith("registerhw"))
            walk << e;
    EXPECT_EQ(walk, QStringList({"hook processing", "create processing", "registerhw voco", "create 256",
                                 "hook telephony", "create telephony", "registerhw phone"}));
    QStringList close;
    for (const auto& e : log->Entries())
        if (e.startsWith("centre-stop") || e.startsWith("centre-clear") || e == "stop desk")
            close << e;
    // Only the last five entries are compared, because configuring the desk already logged an
    // earlier "stop desk".
    EXPECT_EQ(close.mid(close.size() - 5),
              QStringList({"centre-stop telephony", "centre-clear telephony", "stop desk",
                           "centre-stop processing", "centre-clear processing"}));

    // Nothing is walked or started once closed.
    log->Clear();
    // After Shutdown a reload creates, configures and starts nothing.
    runtime->ReloadInventory();
    EXPECT_TRUE(log->Entries().isEmpty());
}

// The gate holds the fake console's start open. The opener releases it after 100 ms, and the log
// order proves that Shutdown waited for the running start before stopping the console.
TEST_F(RuntimeTest, ShutdownWaitsForAStartStillRunning) {
    Inventory(R"([{"uid":"slow","kind":"AXIA.POWERSTATION"}])");
    auto gate = std::make_shared<Gate>();
    runtime->Consoles().RegisterDriverFactory(256, [this, gate] {
        auto c = std::make_shared<FakeConsole>(log);
        c->FStartGate = gate;
        return c;
    });
    runtime->ReloadInventory();
    // The start must already be under way, otherwise Shutdown would have nothing running to wait
    // for.
    ASSERT_TRUE(WaitFor([&] { return !log->Matching("start slow").isEmpty(); }));
    std::thread opener([this, gate] {
        QThread::msleep(100);
        log->Add("gate opened");
        gate->Open();
    });
    runtime->Shutdown();
    opener.join();
    const QStringList e = log->Entries();
    ASSERT_GE(e.indexOf("stop slow"), 0);
    EXPECT_LT(e.indexOf("gate opened"), e.indexOf("stop slow")) << "stopped only after its start ended";
    EXPECT_EQ(runtime->PendingStartThreads(), 0);
}

// Each tick runs on a scheduler thread while this UI thread waits in WaitFor, which lets the
// refresh that is handed over to the UI thread run. The cancelled tick below is joined at once
// because it abandons that hand-over.
TEST_F(RuntimeTest, SchedulerTickRefreshesOnUiThenAsksConnectedConsoles) {
    Inventory(R"([{"uid":"desk","kind":"AXIA.POWERSTATION"}])");
    ReloadAndJoin();
    log->Clear();
    std::atomic<bool> cancel{false};
    std::atomic<bool> refreshedOnUi{false};
    auto tick = [&] {
        std::atomic<bool> done{false};
        std::thread scheduler([&] {
            runtime->SchedulerTick([&] { refreshedOnUi = lumetra::IsUiThread(); }, &cancel);
            done = true;
        });
        EXPECT_TRUE(WaitFor([&] { return done.load(); }));
        scheduler.join();
    };
    tick();
    EXPECT_TRUE(refreshedOnUi);
    EXPECT_TRUE(log->Entries().isEmpty()) << "no console connected";

    Console("desk")->FConnected = true;
    refreshedOnUi = false;
    tick();
    // A connected console is asked for channels, then profiles, then the active state, in that
    // order.
    EXPECT_EQ(log->Entries(), QStringList({"channels desk", "profiles desk", "active desk"}));

    // A raised cancel flag abandons the hand-over and the requests.
    log->Clear();
    cancel = true;
    std::thread scheduler([&] { runtime->SchedulerTick([] {}, &cancel); });
    scheduler.join();
    EXPECT_TRUE(log->Entries().isEmpty());
}

// Covers three cases: no inventory file, text that does not parse, and a "hardware" value that is
// an object rather than an array. None of them creates a driver.
TEST_F(RuntimeTest, MissingOrBrokenInventoryCreatesNothing) {
    ReloadAndJoin();
    dir.write("setup/inventory.json", "{broken");
    ReloadAndJoin();
    Inventory(R"({"uid":"x"})");
    ReloadAndJoin();
    EXPECT_TRUE(log->Matching("create").isEmpty());
    EXPECT_EQ(runtime->ConsoleCenter()->GetTotalDevices(), 0);
}

TEST_F(RuntimeTest, SchemaListHasOnePrototypePerKindGroupedByCentre) {
    // Before the processing centre is set, its kind 514 has no prototype.
    EXPECT_EQ(runtime->Prototypes().GetHardwareFromInternalID(514), nullptr);
    auto processing = std::make_shared<FakeCentre>("processing", 514, log);
    runtime->SetProcessingCentre(processing);
    auto& protos = runtime->Prototypes();
    auto qor = protos.GetHardwareFromInternalID(263);
    // A second lookup returns the same pointer, so each prototype is cached per kind.
    EXPECT_EQ(runtime->Prototypes().GetHardwareFromInternalID(263), qor) << "made once per kind";
    ASSERT_NE(protos.GetHardwareFromInternalID(263), nullptr);
    // A kind with no factory or centre behind it gives nullptr.
    EXPECT_EQ(protos.GetHardwareFromInternalID(770), nullptr);
    const QJsonArray list = protos.SchemaList();
    QStringList drivers;
    for (const auto& s : list)
        drivers << s.toObject()["driver"].toString();
    // There is one entry per kind, in the order given by the expected list: the console kinds
    // first, then the processing centre's VOCO.
    EXPECT_EQ(drivers, QStringList({"AXIA.POWERSTATION", "AXIA.QOR", "VOCO"}));
    EXPECT_TRUE(protos.SchemaListText().startsWith(R"([{"driver":"AXIA.POWERSTATION","friendlyname":)"));
    EXPECT_TRUE(log->Matching("start").isEmpty()) << "prototypes are never started";
}

} // namespace
