// A processing page in the main window, fed by the simulated Voco 8 and
// Omnia 9: zones show the preset on air, follow the device, open the preset
// list on lift (waiting first, filled when the device answers), recall the
// chosen preset, and say when their unit is offline. The UI thread never
// waits for a device, however slow.

#include "AppTestOptions.h"
#include "DialogSelect.h"
#include "Dialogs.h"
#include "IconNames.h"
#include "PageDefinition.h"
#include "ProcessingLink.h"
#include "ProcessingZone.h"
#include "Simulator.h"
#include "StallProbe.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;
namespace sim = lumetra::sim;

namespace {

class RecordingHost final : public IPageHost, public IDialogCommands {
public:
    QString WorkDir() const override { return {}; }
    IDialogCommands& Dialogs() override { return *this; }
    void PresetSelection(QWidget* zone) override { opened.append(zone); }
    QList<QWidget*> opened;
};

// The probe below must see a loop that is held, or its figure proves nothing.
TEST(StallProbe, SeesALoopHeldByAWait) {
    lumetra::test::StallProbe probe;
    probe.Start();
    QTimer::singleShot(20, [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); });
    bool done = false;
    QTimer::singleShot(300, [&] { done = true; });
    ASSERT_TRUE(WaitFor([&] { return done; }));
    probe.Stop();
    EXPECT_GE(probe.LongestStallMs(), 100);
}

TEST(ProcessingZone, BuiltFromItsLayoutEntryAndOpensTheListOnLift) {
    RegisterAllWidgets();
    TempWorkDir dir;
    dir.write(QStringLiteral("layouts/p.json"), R"({"content":[{"type":"Processing","left":10,"top":20,
        "width":300,"height":90,"name":"Host mic","icon":"icon-mic","textcolor":"#FFEEDD",
        "backgroundcolor":"#A07CF0","hardware":{"hardware":{"uid":"voice-1"},"item":{"uid":2}}},
        {"type":"processing","left":10,"top":200}]})");
    QWidget tab;
    RecordingHost host;
    TPageDefinition page(&tab, &host);
    ASSERT_TRUE(page.LoadFromFile(dir.file(QStringLiteral("layouts/p.json"))));
    const auto zones = page.WidgetsOf<TProcessingZone>(TWidgetList::Processings);
    ASSERT_EQ(zones.size(), 2);
    TProcessingZone* z = zones[0];
    EXPECT_EQ(z->geometry(), QRect(10, 20, 300, 90));
    EXPECT_EQ(z->Line1(), QStringLiteral("Host mic"));
    EXPECT_TRUE(z->Line2().isEmpty());
    EXPECT_EQ(z->deviceUID, QStringLiteral("voice-1"));
    EXPECT_EQ(z->ProcessorUID, 2);
    EXPECT_EQ(z->Icon(), TIcoMoonHelper::fromName(QStringLiteral("icon-mic")));
    EXPECT_EQ(z->TextColor(), QColor(0xFF, 0xEE, 0xDD));
    EXPECT_EQ(zones[1]->ProcessorUID, -1) << "no processor given";
    EXPECT_EQ(zones[1]->BackgroundColor(), QColor(Qt::white));

    z->RoleTouchDown({});
    EXPECT_TRUE(z->IsDown());
    EXPECT_TRUE(host.opened.isEmpty()) << "the list opens on lift, not on touch";
    z->RoleTouchUp({});
    EXPECT_FALSE(z->IsDown());
    ASSERT_EQ(host.opened.size(), 1);
    EXPECT_EQ(host.opened[0], z);
}

class ProcessingPageTest : public ::testing::Test {
protected:
    const QString vocoIp = QStringLiteral("127.0.93.1");
    const QString omniaIp = QStringLiteral("127.0.93.2");

    void SetUp() override {
        sim::SimConfig cfg;
        cfg.vocos.append(QHostAddress(vocoIp));
        cfg.omnias.append(QHostAddress(omniaIp));
        QString error;
        ASSERT_TRUE(studio.start(cfg, &error)) << error.toStdString();
        dir.write(QStringLiteral("setup/inventory.json"),
                  R"({"hardware":[{"uid":"voice","kind":"VOCO"},{"uid":"fm","kind":"OMNIA.9"}]})");
        dir.write(QStringLiteral("setup/voice.json"),
                  QStringLiteral(R"({"name":"Voice","ip":"%1","user":"admin","password":"quibe"})")
                      .arg(vocoIp)
                      .toUtf8());
        dir.write(QStringLiteral("setup/fm.json"),
                  QStringLiteral(R"({"name":"FM","ip":"%1"})").arg(omniaIp).toUtf8());
        dir.write(QStringLiteral("setup/application.json"), R"({"presets":[{"lib":"On air","tabs":{
            "tab0":{"active":true,"icon":"icon-tune","layout":"proc.json"}}}]})");
        dir.write(QStringLiteral("layouts/proc.json"), R"({"content":[
            {"type":"processing","left":20,"top":20,"width":400,"height":100,"name":"Host",
             "hardware":{"hardware":{"uid":"voice"},"item":{"uid":2}}},
            {"type":"processing","left":20,"top":140,"width":400,"height":100,"name":"FM",
             "hardware":{"hardware":{"uid":"fm"},"item":{"uid":7}}},
            {"type":"processing","left":20,"top":260,"width":400,"height":100,"name":"Lost",
             "hardware":{"hardware":{"uid":"nowhere"},"item":{"uid":1}}}]})");
        LoadApplicationFonts();
        RegisterAllWidgets();
        lumetra::test::MakeApp(
            runtime, window,
            lumetra::test::TestWindowOptions(dir.path(), QStringLiteral("127.0.93.9"), QSize(600, 800)));
        window->show();
        window->ReloadApp(true);
        ASSERT_TRUE(WaitFor([&] { return zone(0) && zone(0)->Line2() == "News Anchor"; }, 10000));
        // Logged in and every processor asked: nothing of the start is still on its way.
        const auto centre = runtime->ProcessingCentre();
        ASSERT_TRUE(WaitFor([&] { return centre->GetActiveDevices() == 2; }, 10000));
    }

    void TearDown() override {
        window.reset();
        runtime.reset();
        studio.stop();
    }

    TProcessingZone* zone(int i) {
        QList<TProcessingZone*> all;
        for (int k = 0; k < TMainWindow::kPageCount; ++k)
            if (TPageDefinition* p = window->Page(k))
                all += p->WidgetsOf<TProcessingZone>(TWidgetList::Processings);
        return i < all.size() ? all[i] : nullptr;
    }
    TDialogSelect& dialog() { return *window->Dialogs().Select(); }
    QString cmd(const QString& line) { return studio.command(line); }

    TempWorkDir dir;
    sim::SimulatorHost studio;
    std::unique_ptr<TAppRuntime> runtime;
    std::unique_ptr<TMainWindow> window;
};

TEST_F(ProcessingPageTest, ZonesFollowTheDevicesAndRecallTheChosenPreset) {
    EXPECT_TRUE(WaitFor([&] { return zone(1)->Line2() == "Hot AC"; }));
    EXPECT_EQ(zone(2)->Line2(), QStringLiteral("- unknown -"));
    EXPECT_FALSE(zone(2)->Current());

    EXPECT_EQ(cmd(QStringLiteral("voco %1 preset 2 11").arg(vocoIp)), QStringLiteral("OK"));
    EXPECT_TRUE(WaitFor([&] { return zone(0)->Line2() == "Radio Drama"; }));
    EXPECT_TRUE(zone(0)->Current());

    // Lift: the list opens at once, waiting, then fills with the device's answer.
    zone(0)->RoleTouchDown({});
    zone(0)->RoleTouchUp({});
    ASSERT_TRUE(dialog().isVisible());
    EXPECT_EQ(dialog().Mode(), dmPROCESSING);
    EXPECT_EQ(dialog().Title(), QStringLiteral("Audio Presets"));
    ASSERT_TRUE(WaitFor([&] { return dialog().List().Items().size() == 12; }));
    EXPECT_EQ(dialog().List().SelectedText(), QStringLiteral("Radio Drama"));
    EXPECT_EQ(dialog().List().Items().first(), QStringLiteral("Bright Presence"));
    dialog().List().SetSelected(int(dialog().List().Items().indexOf("Warm Talk")));
    dialog().Confirm();
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_TRUE(WaitFor([&] { return zone(0)->Line2() == "Warm Talk"; }));
    EXPECT_EQ(studio.command(QStringLiteral("list")).left(2), QStringLiteral("OK"));

    // The Omnia's list is per processor.
    zone(1)->RoleTouchDown({});
    zone(1)->RoleTouchUp({});
    ASSERT_TRUE(WaitFor([&] { return dialog().List().Items().contains("Rock, Loud"); }));
    EXPECT_EQ(dialog().List().SelectedText(), QStringLiteral("Hot AC"));
    dialog().Cancel();

    // A unit that is not there opens nothing.
    zone(2)->RoleTouchUp({});
    EXPECT_FALSE(dialog().isVisible());
}

TEST_F(ProcessingPageTest, OfflineUnitShowsNoPresetAndOpensNoList) {
    EXPECT_EQ(cmd(QStringLiteral("refuse %1 60000").arg(vocoIp)), QStringLiteral("OK"));
    EXPECT_EQ(cmd(QStringLiteral("drop %1").arg(vocoIp)), QStringLiteral("OK"));
    ASSERT_TRUE(WaitFor([&] { return !zone(0)->Current(); }));
    EXPECT_EQ(zone(0)->Line2(), QStringLiteral("- unknown -"));
    zone(0)->RoleTouchDown({});
    zone(0)->RoleTouchUp({});
    EXPECT_FALSE(dialog().isVisible());
}

TEST_F(ProcessingPageTest, SlowDeviceNeverStallsTheEventLoop) {
    EXPECT_EQ(cmd(QStringLiteral("voco %1 slow 4000").arg(vocoIp)), QStringLiteral("OK"));
    lumetra::test::StallProbe probe;
    probe.Start();

    zone(0)->RoleTouchDown({});
    zone(0)->RoleTouchUp({});
    ASSERT_TRUE(dialog().isVisible());
    EXPECT_TRUE(dialog().List().Items().isEmpty()) << "waiting for the device";
    EXPECT_TRUE(dialog().List().EmptyText.startsWith(QStringLiteral("Waiting for Voice")));
    ASSERT_TRUE(WaitFor([&] { return dialog().List().Items().size() == 12; }, 10000));
    dialog().List().SetSelected(int(dialog().List().Items().indexOf("Flat")));
    dialog().Confirm();
    ASSERT_TRUE(WaitFor([&] { return zone(0)->Line2() == "Flat"; }, 10000));
    probe.Stop();
    EXPECT_GE(probe.ElapsedMs(), 7900) << "two answers, 4 s each";
    // A loop that waited for the device would be held for its whole 4-s delay.
    // Shorter holds are the machine's own (a sanitizer build, or the host of
    // this virtual machine taking the CPU: 265 ms seen under TSan), so the
    // bound sits well below the delay; the 50-ms target is shown by the soak
    // and the benchmarks, not by a timed test.
    EXPECT_LT(probe.LongestStallMs(), 1000) << "wall gap " << probe.LongestWallGapMs() << " ms";
    std::printf("processing page: longest UI event-loop stall %lld ms (wall gap %lld ms) over %lld ms\n",
                (long long)probe.LongestStallMs(), (long long)probe.LongestWallGapMs(),
                (long long)probe.ElapsedMs());
}

} // namespace
