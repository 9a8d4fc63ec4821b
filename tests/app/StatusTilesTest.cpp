// The status tiles on the home tab, refreshed by a scheduler whose clock the
// test drives: each tick is one wake-up of the scheduler thread, with the
// tile refresh handed to the UI thread as in the running program.

#include "StatusTiles.h"
#include "AxiaConsoleKinds.h"
#include "HardwareRuntime.h"
#include "PhoneLineCenter.h"
#include "ProcessingCenter.h"
#include "Simulator.h"
#include "TestSupport.h"
#include "WaiterThread.h"

#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;
namespace sim = lumetra::sim;

namespace {
const QColor kGreen = QColor::fromRgba(0xFF76D84Bu);
const QColor kOrange = QColor::fromRgba(0xFFFFA500u);
const QColor kRed = QColor::fromRgba(0xFFFF0000u);

// A scheduler that only wakes when the test says so.
class DrivenScheduler {
public:
    DrivenScheduler(THardwareRuntime& runtime, TStatusTiles& tiles) : FThread(QStringLiteral("Scheduler")) {
        FThread.SetTimeOut(24 * 3600 * 1000);
        FThread.SetOnWork([this, &runtime, &tiles] {
            runtime.SchedulerTick([&] { tiles.Refresh(); }, &FCancel);
            ++FPasses;
        });
        FThread.Start();
    }
    ~DrivenScheduler() {
        FCancel = true;
        FThread.CloseWaiter();
        FThread.Wait();
    }
    // One period of the scheduler; returns once its pass is over.
    bool tick() {
        const int before = FPasses.load();
        FThread.Notify();
        return WaitFor([&] { return FPasses.load() > before; }, 5000);
    }

private:
    tWaiterThread FThread;
    std::atomic<bool> FCancel{false};
    std::atomic<int> FPasses{0};
};

} // namespace

TEST(StatusTiles, NoDevicesShowsZeroOfZeroWithRedLampsAndAnOrangeOverallLamp) {
    TempWorkDir dir;
    THardwareRuntime runtime(dir.path());
    // Every centre exists, with nothing registered in any of them.
    runtime.SetProcessingCentre(TAudioProcessingCenter::Create());
    runtime.SetTelephonyCentre(std::make_shared<TPhoneLineCenter>());
    TStatusTiles tiles(nullptr);
    ConnectStatusTiles(tiles, runtime);
    DrivenScheduler scheduler(runtime, tiles);

    // Before the first reload no tile exists and a pass changes nothing.
    ASSERT_TRUE(scheduler.tick());
    EXPECT_FALSE(tiles.IsPrepared());

    tiles.Prepare();
    EXPECT_EQ(tiles.ServiceTile(TStatusTiles::Console)->Text(), "CONSOLE");
    ASSERT_TRUE(scheduler.tick());
    const char* texts[] = {"[0/0] AUDIO PROCESSING", "[0/0] TELECOM", "[0/0] CONSOLE"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tiles.Tile(i)->Text(), texts[i]);
        EXPECT_EQ(tiles.Tile(i)->LampColour(), kRed);
        EXPECT_TRUE(tiles.Tile(i)->InUse());
    }
    for (int i = 3; i < TStatusTiles::kTileCount; ++i) {
        EXPECT_EQ(tiles.Tile(i)->Text(), "...");
        EXPECT_FALSE(tiles.Tile(i)->InUse());
    }
    EXPECT_EQ(tiles.OverallColour(), kOrange);
}

TEST(StatusTiles, TwoSimulatedConsolesTurnGreenOneRefreshLateAndADropShowsAtOnce) {
    const QString a = QStringLiteral("127.0.117.40"), b = QStringLiteral("127.0.117.50");
    sim::SimulatorHost studio;
    sim::SimConfig cfg;
    cfg.consoles = {sim::ConsoleSpec{QHostAddress(a), sim::ConsoleKind::PowerStation},
                    sim::ConsoleSpec{QHostAddress(b), sim::ConsoleKind::PowerStation}};
    QString error;
    ASSERT_TRUE(studio.start(cfg, &error)) << error.toStdString();

    TempWorkDir dir;
    dir.write("setup/inventory.json", R"({"hardware":[{"uid":"desk-a","kind":"AXIA.POWERSTATION"},
                                                      {"uid":"desk-b","kind":"AXIA.POWERSTATION"}]})");
    dir.write("setup/desk-a.json", R"({"ip":")" + a.toLatin1() + R"("})");
    dir.write("setup/desk-b.json", R"({"ip":")" + b.toLatin1() + R"("})");
    THardwareRuntime runtime(dir.path());
    ASSERT_TRUE(lumetra::axia::RegisterAxiaConsoles(runtime.Consoles()));

    TStatusTiles tiles(nullptr);
    ConnectStatusTiles(tiles, runtime);
    // The other families are healthy, so the overall lamp follows the consoles.
    tiles.SetSource(TStatusTiles::Processing, [] { return TCentreHealth{true, 1, 1}; });
    tiles.SetSource(TStatusTiles::Telecom, [] { return TCentreHealth{true, 2, 2}; });
    tiles.Prepare();
    runtime.ReloadInventory();
    DrivenScheduler scheduler(runtime, tiles);
    TServiceStatus* console = tiles.ServiceTile(TStatusTiles::Console);

    ASSERT_TRUE(WaitFor([&] { return runtime.ConsoleCenter()->GetActiveDevices() == 2; }, 10000));
    ASSERT_TRUE(scheduler.tick());
    EXPECT_EQ(console->Text(), "[2/2] CONSOLE");
    EXPECT_EQ(console->LampColour(), kOrange);
    EXPECT_EQ(tiles.OverallColour(), kOrange);
    ASSERT_TRUE(scheduler.tick());
    EXPECT_EQ(console->Text(), "[2/2] CONSOLE");
    EXPECT_EQ(console->LampColour(), kGreen);
    EXPECT_EQ(tiles.OverallColour(), kGreen);

    // Console B goes away and stays away (its surface, its engine and its
    // internal node two addresses up).
    for (const QString& addr : {b, QStringLiteral("127.0.117.52")}) {
        ASSERT_TRUE(studio.command("refuse " + addr + " 600000").startsWith("OK"));
        ASSERT_TRUE(studio.command("drop " + addr).startsWith("OK"));
    }
    ASSERT_TRUE(WaitFor([&] { return runtime.ConsoleCenter()->GetActiveDevices() == 1; }, 10000));
    ASSERT_TRUE(scheduler.tick());
    EXPECT_EQ(console->Text(), "[1/2] CONSOLE");
    EXPECT_EQ(console->LampColour(), kGreen) << "the lamp follows one refresh later";
    ASSERT_TRUE(scheduler.tick());
    EXPECT_EQ(console->LampColour(), kOrange);
    EXPECT_EQ(tiles.OverallColour(), kOrange);

    runtime.Shutdown();
    studio.stop();
}

TEST(StatusTiles, APressOnTheBarFoldsAndUnfoldsThePanel) {
    TStatusTiles tiles(nullptr);
    tiles.resize(1080, 220);
    tiles.Prepare();
    tiles.show();
    ASSERT_TRUE(tiles.IsUnfolded());
    EXPECT_EQ(tiles.ArrowGlyphName(), "icon-arrow_drop_down");
    QTest::mouseClick(&tiles, Qt::LeftButton, {}, QPoint(500, 12));
    EXPECT_FALSE(tiles.IsUnfolded());
    EXPECT_EQ(tiles.ArrowGlyphName(), "icon-arrow_drop_up");
    QTest::mouseClick(&tiles, Qt::LeftButton, {}, QPoint(500, 12));
    EXPECT_TRUE(tiles.IsUnfolded());
    // A press on a tile folds too: the tiles themselves take no presses.
    QWidget* tile = tiles.Tile(0);
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(tiles.IsUnfolded());
}
