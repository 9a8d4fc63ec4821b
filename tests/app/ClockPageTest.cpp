/*
 * Puts a studio page into a real main window built as main() builds it: a chronometer on the
 * "onair" trigger and three lamps, all bound to console "studio-a". Console events are pushed
 * straight into the runtime's fan-out, with two fake consoles whose UIDs decide which widgets
 * react. Finger input goes through QTest touch events sent to the window, at key centres mapped
 * from the chronometer's own zones. SetUp must reload and select tab 1 before any helper looks at
 * Page(0).
 */
#include "AppTestOptions.h"
#include "Chrono.h"
#include "ConsoleFanOut.h"
#include "FakeDrivers.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "StatusPanel.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::test::CallLog;
using lumetra::test::FakeConsole;
using lumetra::test::TempWorkDir;

namespace {

// A studio page in a real main window: a chronometer in automatic mode on
// the console's on-air state and three lamps, reached by console events
// through the window's fan-out and by fingers through its touch path.
class ClockPageTest : public ::testing::Test {
protected:
    // The chronometer has no "automatic" key, so it starts in manual mode. Its step of 5 is what
    // the finger test counts on.
    void SetUp() override {
        RegisterAllWidgets();
        dir.write(QStringLiteral("layouts/clock.json"), R"({"content":[
            {"type":"chrono","left":20,"top":20,"width":538,"height":279,"trigger":{"name":"onair"},
             "step":5,"console":{"uid":"studio-a"}},
            {"type":"statuspanel","left":20,"top":320,"width":320,"height":77,"trigger":{"name":"onair"},
             "text":"ON AIR","backgroundColorOn":"#D00000","console":{"uid":"studio-a"}},
            {"type":"statuspanel","left":20,"top":410,"width":320,"height":77,"trigger":{"name":"preview"},
             "text":"PREVIEW","console":{"uid":"studio-a"}},
            {"type":"statuspanel","left":20,"top":500,"width":320,"height":77,"trigger":{"name":"talkback"},
             "text":"TALKBACK","console":{"uid":"studio-a"}}
        ]})");
        const QJsonObject tabs{
            {"tab0", QJsonObject{{"active", true}, {"icon", "icon-tune"}, {"layout", "clock.json"}}}};
        const QJsonObject app{
            {"emulatetouch", false},
            {"presets", QJsonArray{QJsonObject{{"lib", "A"}, {"icon", "icon-radio"}, {"tabs", tabs}}}}};
        // "emulatetouch" is false here, so the touch test depends on real touch events reaching
        // the widgets.
        dir.write(QStringLiteral("setup/application.json"), QJsonDocument(app).toJson());
        const TAppOptions o =
            lumetra::test::TestWindowOptions(dir.path(), QStringLiteral("127.0.95.2"), QSize(1080, 1920));
        lumetra::test::MakeApp(rt, w, o);
        w->ReloadApp(false);
        // Tab 1 shows Page(0), the page built from clock.json.
        w->SetCurrentTab(1);
        // Each fake console keeps its own call log. Only "studio-a" matches the layout; "studio-b"
        // is there to prove that a foreign console's events are ignored.
        console = std::make_shared<FakeConsole>(std::make_shared<CallLog>());
        console->SetUID(QStringLiteral("studio-a"));
        other = std::make_shared<FakeConsole>(std::make_shared<CallLog>());
        other->SetUID(QStringLiteral("studio-b"));
    }
    void TearDown() override { w.reset(); }

    // Returns nullptr when the layout built no chronometer, which lets the test assert on it
    // before using it.
    TChrono* chrono() const {
        auto l = w->Page(0)->WidgetsOf<TChrono>(TWidgetList::Axia);
        return l.isEmpty() ? nullptr : l.first();
    }
    // Finds a lamp by its text and returns nullptr when none matches. lamps() dereferences the
    // result unchecked, so tests assert that a panel exists first.
    TStatusPanel* panel(const QString& text) const {
        for (TStatusPanel* p : w->Page(0)->WidgetsOf<TStatusPanel>(TWidgetList::Axia))
            if (p->Text() == text)
                return p;
        return nullptr;
    }
    QList<bool> lamps() const {
        return {panel("ON AIR")->IsLit(), panel("PREVIEW")->IsLit(), panel("TALKBACK")->IsLit()};
    }
    // Touch events go to the window, so the zone centre is mapped from chronometer coordinates
    // into window coordinates.
    QPoint keyInWindow(TChronoKey k) const {
        return chrono()->mapTo(w.get(), chrono()->Geometry().Zone(k).center().toPoint());
    }

    TempWorkDir dir;
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
    std::shared_ptr<FakeConsole> console, other;
};

} // namespace

// Lamp states are compared in the order ON AIR, PREVIEW, TALKBACK.
TEST_F(ClockPageTest, ConsoleEventsLightTheirOwnLampsAndDriveTheChronometer) {
    ASSERT_NE(chrono(), nullptr);
    ASSERT_NE(panel("TALKBACK"), nullptr);
    TConsoleFanOut& fan = rt->FanOut();

    // The same trigger from "studio-b" must leave every lamp dark.
    fan.TALKBACKEvent(other, true);
    EXPECT_EQ(lamps(), (QList<bool>{false, false, false}));
    fan.TALKBACKEvent(console, true);
    EXPECT_EQ(lamps(), (QList<bool>{false, false, true}));
    fan.PREVIEWEvent(console, true);
    EXPECT_EQ(lamps(), (QList<bool>{false, true, true}));
    // Both lamps are put out so that the on-air checks start from all dark.
    fan.TALKBACKEvent(console, false);
    fan.PREVIEWEvent(console, false);

    // Manual mode: on air lights the lamp but leaves the chronometer alone.
    fan.ONAIREvent(console, true);
    EXPECT_EQ(lamps(), (QList<bool>{true, false, false}));
    EXPECT_FALSE(chrono()->IsStarted());
    fan.ONAIREvent(console, false);
    EXPECT_EQ(lamps(), (QList<bool>{false, false, false}));

    // The key is pressed in code rather than by touch. From here on, "onair" drives the
    // chronometer in both directions.
    chrono()->PressKey(TChronoKey::Automatic);
    fan.PREVIEWEvent(console, true); // not its trigger
    EXPECT_FALSE(chrono()->IsStarted());
    fan.ONAIREvent(console, true);
    EXPECT_TRUE(chrono()->IsStarted());
    fan.ONAIREvent(console, false);
    EXPECT_FALSE(chrono()->IsStarted());
}

// The window must be shown and exposed before touch events can reach it.
TEST_F(ClockPageTest, FingersOnTheChronometerKeys) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The caller owns the device; deleting it unregisters it.
    const std::unique_ptr<QPointingDevice> owned(QTest::createTouchDevice());
    QPointingDevice* device = owned.get();
    auto tap = [&](TChronoKey k) {
        const QPoint p = keyInWindow(k);
        QTest::touchEvent(w.get(), device).press(0, p, w.get());
        QTest::touchEvent(w.get(), device).release(0, p, w.get());
    };
    // With the layout's step of 5, two Plus taps make a 10 s countdown. After Direction, that
    // reads 10000 ms, shown as "00:00:10.0".
    tap(TChronoKey::Plus);
    tap(TChronoKey::Plus);
    tap(TChronoKey::Direction);
    EXPECT_EQ(chrono()->CountdownMs(), 10000);
    EXPECT_EQ(chrono()->DisplayText(), QStringLiteral("00:00:10.0"));
    tap(TChronoKey::Automatic);
    EXPECT_TRUE(chrono()->IsAutomatic());

    // The pause key glows while held and the glow goes out with the finger,
    // even when the finger has slid off the chronometer.
    tap(TChronoKey::Start);
    ASSERT_TRUE(chrono()->IsStarted());
    // Pause holds only while the finger is down: the press pauses and glows, and the release
    // clears both.
    const QPoint pause = keyInWindow(TChronoKey::Pause);
    QTest::touchEvent(w.get(), device).press(0, pause, w.get());
    EXPECT_TRUE(chrono()->IsZonePressed(TChronoKey::Pause));
    EXPECT_TRUE(chrono()->IsPaused());
    // The finger moves and lifts at a window point the test takes to lie off the chronometer, so
    // the release must still reach the key it pressed.
    QTest::touchEvent(w.get(), device).move(0, QPoint(700, 1000), w.get());
    QTest::touchEvent(w.get(), device).release(0, QPoint(700, 1000), w.get());
    EXPECT_FALSE(chrono()->IsZonePressed(TChronoKey::Pause));
    EXPECT_FALSE(chrono()->IsPaused());
}
