// The source and profile dialogs against the Axia console driver and the
// simulated PowerStation: what CONFIRM writes must change the console, and
// the console's own announcement must come back to the widgets.

#include "AppTestOptions.h"
#include "DialogSelect.h"
#include "Dialogs.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "Simulator.h"
#include "SourceButtons.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QPointingDevice>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;

namespace {

// Qt keeps every registered input device for the whole run: make one.
QPointingDevice* TouchScreen() {
    // The device is created once, on first call, and the same pointer is handed to every test, so
    // repeated fixtures never register a second touch device.
    static QPointingDevice* const device = QTest::createTouchDevice();
    return device;
}

// The simulated PowerStation listens on this loopback address, and the console's setup file points
// the driver at the same address.
const char* kConsole = "127.0.70.40";

// Each test starts a fresh simulator and a fresh window. Both tests wait on the console's own
// announcements, so nothing here is set by hand on the widgets.
class RoutingConsole : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAllWidgets();
        lumetra::sim::SimConfig c;
        c.consoles.append(
            {QHostAddress(QString::fromLatin1(kConsole)), lumetra::sim::ConsoleKind::PowerStation});
        QString error;
        // A simulator that cannot bind its address stops the test here, before any window exists,
        // and the error says why.
        ASSERT_TRUE(sim.start(c, &error)) << qPrintable(error);

        dir.write(
            "setup/application.json",
            R"({"presets":[{"lib":"A","icon":"icon-radio","tabs":{"tab0":{"active":true,"icon":"icon-tune","layout":"r.json"}}}]})");
        dir.write("setup/inventory.json", R"({"hardware":[{"uid":"studio-a","kind":"AXIA.POWERSTATION"}]})");
        dir.write("setup/studio-a.json", QByteArray(R"({"name":"A","ip":")") + kConsole + R"("})");
        // The selector is bound to fader 2 of "studio-a", and the profile button to the same
        // console; the simulator supplies what both show.
        dir.write("layouts/r.json", R"({"content":[
          {"type":"sourceselector","left":20,"top":20,"width":230,"height":60,
           "hardware":{"hardware":{"uid":"studio-a"},"item":{"uid":2}}},
          {"type":"profiles","left":20,"top":100,"width":173,"height":62,"console":{"uid":"studio-a"}}]})");
        const TAppOptions o =
            lumetra::test::TestWindowOptions(dir.path(), QStringLiteral("127.0.95.4"), QSize(600, 800));
        lumetra::test::MakeApp(rt, w, o);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        // The reload reads the files written above and builds the page; until it runs, Page(0) has
        // no widgets.
        w->ReloadApp(false);
        w->SetCurrentTab(1);
        // value(0) yields null when the page holds no such widget, so the two checks below catch a
        // layout that failed to load.
        selector = w->Page(0)->WidgetsOf<TSourceSelector>(TWidgetList::Axia).value(0);
        profiles = w->Page(0)->WidgetsOf<TProfileButtonList>(TWidgetList::Axia).value(0);
        ASSERT_NE(selector, nullptr);
        ASSERT_NE(profiles, nullptr);
    }
    void TearDown() override {
        w.reset();
        sim.stop();
    }
    // Touches go to the window at the widget's centre, mapped into window coordinates, so the
    // window's own hit testing must find the target.
    void Tap(QWidget* target) {
        const QPoint p = target->mapTo(w.get(), target->rect().center());
        QTest::touchEvent(w.get(), device).press(0, p);
        QTest::touchEvent(w.get(), device).release(0, p);
    }

    lumetra::sim::SimulatorHost sim;
    TempWorkDir dir;
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
    QPointingDevice* device = TouchScreen();
    TSourceSelector* selector = nullptr;
    TProfileButtonList* profiles = nullptr;
};

} // namespace

TEST_F(RoutingConsole, SourceDialogListsTheFadersSourcesAndConfirmRoutesOne) {
    // Fifteen seconds covers the driver's login and first poll; "Mic 2 Guest" is what the
    // simulator reports on fader 2.
    ASSERT_TRUE(WaitFor([&] { return selector->Text() == "Mic 2 Guest"; }, 15000))
        << qPrintable(selector->Text());
    Tap(selector);
    TDialogSelect* dlg = w->Dialogs().Select();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Title(), QStringLiteral("CHANNEL 2 source"));
    // The dialog opens before the console has answered, so the list is awaited and not read at
    // once.
    ASSERT_TRUE(WaitFor([&] { return dlg->List().Items().size() == 24; }, 10000));
    EXPECT_EQ(dlg->List().Items().value(0), QStringLiteral("Mic 1 Host"));
    EXPECT_EQ(dlg->List().SelectedText(), QStringLiteral("Mic 2 Guest"));

    // Selecting "CD 1" only marks it; nothing reaches the console until CONFIRM.
    dlg->List().SetSelected(int(dlg->List().Items().indexOf("CD 1")));
    Tap(&dlg->ConfirmButton());
    EXPECT_FALSE(dlg->isVisible());
    // The console took "SET FaCH#2 src_id=113" and announced the new source.
    EXPECT_TRUE(WaitFor([&] { return selector->Text() == "CD 1"; }, 10000)) << qPrintable(selector->Text());
}

TEST_F(RoutingConsole, ProfileDialogListsSortedPreselectsAndSwitches) {
    ASSERT_TRUE(WaitFor([&] { return profiles->ProfileName() == "Morning Show"; }, 15000));
    auto console = std::dynamic_pointer_cast<IConsoleUnit>(rt->ConsoleCentre()->GetDeviceFromUID("studio-a"));
    ASSERT_TRUE(console);
    // The profile list is read when the dialog opens and the check below does not wait, so all
    // five profiles must be known before the tap.
    ASSERT_TRUE(WaitFor([&] { return console->GetProfiles().size() == 5; }, 15000));
    Tap(profiles);
    TDialogSelect* dlg = w->Dialogs().Select();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->List().Items(), (QStringList{"Afternoon Drive", "Morning Show", "News",
                                                "Overnight Automation", "Sports Night"}));
    EXPECT_EQ(dlg->List().SelectedText(), QStringLiteral("Morning Show"));
    // Index 2 of the sorted list is "News" (Afternoon Drive, Morning Show, News), which is why the
    // button must end on "News".
    dlg->List().SetSelected(2);
    Tap(&dlg->ConfirmButton());
    // "SET AppControl ShowProfID=2", and the console's answer reaches the button.
    EXPECT_TRUE(WaitFor([&] { return profiles->ProfileName() == "News"; }, 15000))
        << qPrintable(profiles->ProfileName());
}
