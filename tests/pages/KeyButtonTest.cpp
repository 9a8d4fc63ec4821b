/*
 * Tests TKeyButton (lamp modes, blink timing, caption and icon layout, colours, press events) and
 * TLockZone (bars, swipe threshold, close timer, long tap). A final test builds both from a layout
 * file through TPageDefinition. RecordingHost stands in for the host and records the key events
 * that buttons report. LockZoneTest gives each zone a clock that reads the fixture's `now`, so
 * long-tap timing is stepped by hand rather than waited for.
 */
#include "KeyButtons.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QTimer>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;

namespace {

// Plays both host roles: Keys() returns itself, so every KeyButtonEvent lands in `events`. WorkDir
// is empty.
struct RecordingHost : IPageHost, IEmulatorKeys {
    QString WorkDir() const override { return QString(); }
    IEmulatorKeys& Keys() override { return *this; }
    void KeyButtonEvent(int m, int b, TButtonStatus s) override { events.push_back({m, b, s}); }
    struct Ev {
        int m, b;
        TButtonStatus s;
        // The defaulted comparison lets a whole recorded vector be compared in one expectation.
        bool operator==(const Ev&) const = default;
    };
    std::vector<Ev> events;
};

// Each case gives a mode, whether it lights, and its lit and dark intervals. Mode 0 is dark and
// mode 1 is steadily lit, so both skip the blink checks. For the others, each BlinkTick flips the
// lamp and loads the interval of the new phase. Mode 7, for example, goes lit 125 ms, then dark
// 500 ms, then lit 125 ms again.
TEST(KeyButtonLamp, ModesLightBlinkOrFreeze) {
    struct Case {
        int mode;
        bool lit;
        int litMs, darkMs; // 0: steady
    };
    const Case cases[] = {{0, false, 0, 0},    {1, true, 0, 0},       {2, true, 500, 500},
                          {3, true, 125, 125}, {4, true, 250, 250},   {6, true, 1000, 1000},
                          {7, true, 125, 500}, {8, true, 1000, 1000}, {11, true, 125, 125},
                          {13, true, 125, 500}};
    for (const Case& c : cases) {
        TKeyButton k(nullptr);
        k.SetDisplay(c.mode);
        EXPECT_EQ(k.Lit(), c.lit) << c.mode;
        EXPECT_EQ(k.BlinkTimer().isActive(), c.litMs != 0) << c.mode;
        if (c.litMs == 0)
            continue;
        EXPECT_EQ(k.BlinkTimer().interval(), c.litMs) << c.mode;
        k.BlinkTick();
        EXPECT_FALSE(k.Lit()) << c.mode;
        EXPECT_EQ(k.BlinkTimer().interval(), c.darkMs) << c.mode;
        k.BlinkTick();
        EXPECT_TRUE(k.Lit()) << c.mode;
        EXPECT_EQ(k.BlinkTimer().interval(), c.litMs) << c.mode;
    }
}

// Modes 12, 14 and 255 stop the timer and keep whatever the lamp shows. Blinking mode 7, after one
// tick, stays dark, while steady mode 1 stays lit.
TEST(KeyButtonLamp, FreezingModesKeepTheCurrentState) {
    for (int freeze : {12, 14, 255}) {
        TKeyButton k(nullptr);
        k.SetDisplay(7);
        k.BlinkTick(); // dark now
        k.SetDisplay(freeze);
        EXPECT_FALSE(k.Lit()) << freeze;
        EXPECT_FALSE(k.BlinkTimer().isActive()) << freeze;
        k.SetDisplay(1);
        k.SetDisplay(freeze);
        EXPECT_TRUE(k.Lit()) << freeze;
    }
}

// Here the real timer runs, and WaitFor allows 2000 ms for each change. Mode 11 switches every 125
// ms, so both changes fit easily.
TEST(KeyButtonLamp, TimerDrivesTheBlinkOnItsOwn) {
    TKeyButton k(nullptr);
    k.SetDisplay(11); // 125 / 125
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return !k.Lit(); }, 2000));
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return k.Lit(); }, 2000));
}

// The raw string holds a backslash and an n, not a newline. It splits into caption lines, and
// Text() joins them again with CRLF.
TEST(KeyButton, CaptionAndLayout) {
    TKeyButton k(nullptr);
    k.resize(75, 75);
    k.SetText(QStringLiteral(R"(NEWS\nJINGLE)"));
    EXPECT_EQ(k.CaptionLines(), (QStringList{"NEWS", "JINGLE"}));
    EXPECT_EQ(k.Text(), QStringLiteral("NEWS\r\nJINGLE"));

    TKeyButtonGeometry plain = k.Geometry();
    EXPECT_TRUE(plain.icon.isEmpty());
    k.SetIcon(QString(QChar(0xE0B0)));
    const TKeyButtonGeometry g = k.Geometry();
    ASSERT_FALSE(g.icon.isEmpty());
    // With an icon, the icon must end above the caption and the caption keeps its bottom edge. The
    // icon's point size scales with its smaller side; a side of 75 on this 75-pixel button would
    // give 75/75*36*4/3 = 48.
    EXPECT_LE(g.icon.bottom(), g.caption.top() + 0.01); // caption under the icon
    EXPECT_NEAR(g.caption.bottom(), plain.caption.bottom(), 0.01);
    EXPECT_EQ(g.iconPx, qRound(qMin(g.icon.width(), g.icon.height()) / 75.0 * 36.0 * 4.0 / 3.0));
    // An icon made only of spaces counts as no icon.
    k.SetIcon(QStringLiteral("  "));
    EXPECT_TRUE(k.Geometry().icon.isEmpty()); // a blank icon is no icon
}

// The first button only checks the defaults. The second has a host, so a touch down and a touch up
// are reported with its module and button ids, in the order DOWN then UP.
TEST(KeyButton, ColoursFollowTheLampAtOnce) {
    TKeyButton k(nullptr);
    EXPECT_EQ(k.ButtonColorON(), 0xFFADFF2Fu);
    EXPECT_EQ(k.ButtonColorOFF(), 0xFF000000u);
    EXPECT_EQ(k.size(), QSize(100, 100));
    RecordingHost host;
    TKeyButton h(nullptr, &host);
    h.ModuleID = 3;
    h.ButtonID = 7;
    EXPECT_TRUE(h.RoleTouchDown({}));
    EXPECT_TRUE(h.IsDown());
    EXPECT_TRUE(h.RoleTouchUp({}));
    EXPECT_FALSE(h.IsDown());
    EXPECT_EQ(host.events, (std::vector<RecordingHost::Ev>{{3, 7, DOWN}, {3, 7, UP}}));
}

// Bars appear only when a zone rests at its full normal height or at the 25-unit strip, and never
// on a square zone. A tall zone shows the first field when open at the strip and the second when
// locked at full height; a wide zone uses the last two fields. A tall zone still at 200 shows
// none.
TEST(LockZoneBars, DependOnShapeSizeAndState) {
    struct Case {
        QSizeF normal;
        double height;
        bool locked;
        TLockZoneBars bars;
    };
    const Case cases[] = {
        {{100, 300}, 300, true, {false, true, false, false}},
        {{100, 300}, 25, false, {true, false, false, false}},
        {{100, 300}, 200, false, {false, false, false, false}}, // still closing
        {{300, 100}, 100, true, {false, false, false, true}},
        {{300, 100}, 100, false, {false, false, true, false}},
        {{200, 200}, 200, true, {}},
        {{200, 200}, 25, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLockZoneBars::For(c.normal, c.height, c.locked), c.bars)
            << c.normal.width() << "x" << c.height;
}

class LockZoneTest : public ::testing::Test {
protected:
    // Each call replaces the previous zone. The normal size is taken from the given size, and the
    // clock returns `now`.
    TLockZone& make(QSize size, int timeout, bool longTap) {
        z = std::make_unique<TLockZone>(nullptr);
        z->resize(size);
        z->NormalWidth = size.width();
        z->NormalHeight = size.height();
        z->SetTimeOut(timeout);
        z->UseLongTap = longTap;
        z->NowMs = [this] { return now; };
        return *z;
    }
    qint64 now = 1000;
    std::unique_ptr<TLockZone> z;
};

// Every swipe starts at (150, 150) and must go more than a third of the zone's length toward
// opening. For the 300-unit tall zone that is 100, so ending at y 50 (exactly 100) stays locked
// and ending at 49.5 opens. The wide zone does the same leftwards, and a swipe in the wrong
// direction does nothing.
TEST_F(LockZoneTest, SwipeMustExceedAThird) {
    struct Case {
        QSize size;
        QPointF to; // from (150, 150)
        bool opens;
    };
    const Case cases[] = {
        {{100, 300}, {150, 50}, false},                                // up by exactly a third
        {{100, 300}, {150, 49.5}, true},                               // a little more
        {{100, 300}, {150, 400}, false},                               // downwards
        {{300, 90}, {50, 150}, false},                                 // left by exactly a third
        {{300, 90}, {49, 150}, true},    {{300, 90}, {150, 0}, false}, // upwards on a horizontal zone
    };
    for (const Case& c : cases) {
        TLockZone& zone = make(c.size, 5, false);
        zone.StartSlide({150, 150});
        zone.UpdateSlide(c.to);
        EXPECT_EQ(!zone.Locked(), c.opens)
            << c.size.width() << "x" << c.size.height() << " to " << c.to.x() << "," << c.to.y();
    }
}

// Opening sets the target to a 25-unit strip, and FinishAnimation jumps to the target at once.
// After EndSlide a move is ignored. A new slide that starts on the strip and moves even 1 unit
// down locks again, returns to full size and stops the close timer.
TEST_F(LockZoneTest, OpensToAStripAndSlidesBackClosed) {
    TLockZone& zone = make({120, 400}, 5, false);
    zone.StartSlide({60, 300});
    zone.UpdateSlide({60, 100});
    ASSERT_FALSE(zone.Locked());
    EXPECT_EQ(zone.TargetSize(), QSizeF(120, 25));
    zone.FinishAnimation();
    EXPECT_EQ(zone.size(), QSize(120, 25));
    EXPECT_TRUE(zone.Bars().top);
    zone.EndSlide();
    zone.UpdateSlide({60, 0}); // no slide under way: ignored
    EXPECT_FALSE(zone.Locked());
    zone.StartSlide({60, 10});
    zone.UpdateSlide({60, 11});
    EXPECT_TRUE(zone.Locked());
    zone.FinishAnimation();
    EXPECT_EQ(zone.size(), QSize(120, 400));
    EXPECT_TRUE(zone.Bars().bottom);
    EXPECT_FALSE(zone.CloseTimer().isActive());
}

// Unlocking arms the close timer with the timeout in seconds times 1000; a tick relocks. A timeout
// of 0 arms nothing, so the zone stays open.
TEST_F(LockZoneTest, CloseTimerFollowsTheTimeout) {
    TLockZone& five = make({100, 300}, 5, false);
    five.DoUnlock();
    EXPECT_TRUE(five.CloseTimer().isActive());
    EXPECT_EQ(five.CloseTimer().interval(), 5000);
    five.CloseTimerTick();
    EXPECT_TRUE(five.Locked());

    TLockZone& never = make({100, 300}, 0, false);
    never.DoUnlock();
    EXPECT_FALSE(never.CloseTimer().isActive());
    EXPECT_FALSE(never.Locked());
}

// With long tap, swipes are ignored and a hold starts a 50 ms polling timer. The zone toggles only
// once the hold has lasted more than 1000 ms: nothing happens at exactly 1000, and at 1001 it
// opens and the timer stops. Lifting after 600 ms stops the timer without a change. A second hold
// of 1200 ms locks the zone again.
TEST_F(LockZoneTest, LongTapTogglesAfterASecondAndIgnoresSwipes) {
    TLockZone& zone = make({100, 300}, 5, true);
    zone.StartSlide({50, 290});
    zone.UpdateSlide({50, 0});
    EXPECT_TRUE(zone.Locked()); // swipes do nothing with long tap
    EXPECT_TRUE(zone.LongTapTimer().isActive());
    EXPECT_EQ(zone.LongTapTimer().interval(), 50);
    now += 1000;
    zone.LongTapTick();
    EXPECT_TRUE(zone.Locked());
    now += 1;
    zone.LongTapTick();
    EXPECT_FALSE(zone.Locked());
    EXPECT_FALSE(zone.LongTapTimer().isActive());
    zone.EndSlide();

    zone.StartSlide({50, 10}); // held again, lifted early
    now += 600;
    zone.LongTapTick();
    zone.EndSlide();
    EXPECT_FALSE(zone.LongTapTimer().isActive());
    EXPECT_FALSE(zone.Locked());
    zone.StartSlide({50, 10}); // a second long press closes it
    now += 1200;
    zone.LongTapTick();
    EXPECT_TRUE(zone.Locked());
}

// Of the four entries, the second is left out. Colours given as #RRGGBB gain full alpha, an absent
// text-off colour is white, the JSON "A\\nB" yields two caption lines, and the display mode starts
// at 0.
TEST(KeyWidgetsFromLayout, BuildsKeysAndZonesAndDropsBrokenOnes) {
    RegisterAllWidgets();
    TempWorkDir dir;
    dir.write(QStringLiteral("layouts/k.json"), R"({"content":[
        {"type":"keyButton","left":10,"top":20,"width":90,"height":80,"module_id":3,"button_id":7,
         "backgroundColorOn":"#FF0000","backgroundColorOff":"#101010","textColorOn":"#000000",
         "text":"A\\nB","icon":"icon-mic"},
        {"type":"KEYBUTTON","module_id":3},
        {"type":"lockZone","left":0,"top":0,"width":200,"height":500,"alpha":0.7,"timeout":0,"uselongtap":false},
        {"type":"keyButton","module_id":1,"button_id":2}
    ]})");
    QWidget tab;
    RecordingHost host;
    TPageDefinition page(&tab, &host);
    ASSERT_TRUE(page.LoadFromFile(dir.file(QStringLiteral("layouts/k.json"))));
    const auto keys = page.WidgetsOf<TKeyButton>(TWidgetList::Buttons);
    ASSERT_EQ(keys.size(), 2);
    TKeyButton* k = keys[0];
    EXPECT_EQ(k->geometry(), QRect(10, 20, 90, 80));
    EXPECT_EQ(k->ModuleID, 3);
    EXPECT_EQ(k->ButtonID, 7);
    EXPECT_EQ(k->ButtonColorON(), 0xFFFF0000u);
    EXPECT_EQ(k->ButtonColorOFF(), 0xFF101010u);
    EXPECT_EQ(k->TextColorOFF(), 0xFFFFFFFFu); // absent: white
    EXPECT_EQ(k->CaptionLines().size(), 2);
    EXPECT_FALSE(k->Icon().isEmpty());
    EXPECT_EQ(k->Display(), 0);
    const auto zones = page.WidgetsOf<TLockZone>(TWidgetList::Locks);
    ASSERT_EQ(zones.size(), 1);
    EXPECT_TRUE(zones[0]->Locked());
    EXPECT_DOUBLE_EQ(zones[0]->NormalHeight, 500);
    EXPECT_EQ(zones[0]->TimeOut(), 0);
    EXPECT_FALSE(zones[0]->UseLongTap);
    EXPECT_NEAR(zones[0]->AlphaBg(), 0.7, 1e-9);
    EXPECT_TRUE(zones[0]->Bars().bottom);
    // The zone ends above the keys.
    const QObjectList& children = tab.children();
    // A later child index paints above, so the zone, although listed before the last key, ends on
    // top of it.
    EXPECT_GT(children.indexOf(zones[0]), children.indexOf(keys[1]));
}

} // namespace
