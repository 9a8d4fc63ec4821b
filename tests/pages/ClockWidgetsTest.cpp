/*
 * Tests the duration formatter, the chronometer, the status panel, the fitted-font search, the
 * wall clock, the shared panel tick and the building of these widgets from a JSON layout. The
 * chronometer fixture gives the widget a millisecond clock that the test moves by hand. Each
 * after() call advances that clock, ticks once and reads the display, so every expected read-out
 * follows from the sums of the steps. Touches are sent in window coordinates taken from each key's
 * zone centre. Console-bound widgets are checked against two fake consoles with different UIDs, so
 * that an event from the wrong console can be told apart. The tick test asserts that the shared
 * tick starts with no members, so no clock from an earlier test may outlive it.
 */
#include "ClockWidgets.h"
#include "Chrono.h"
#include "Clock.h"
#include "DurationFormat.h"
#include "FakeDrivers.h"
#include "IconNames.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "PanelPainting.h"
#include "PanelTick.h"
#include "StatusPanel.h"
#include "TestSupport.h"
#include "TouchManager.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <limits>

using lumetra::test::CallLog;
using lumetra::test::FakeConsole;
using lumetra::test::TempWorkDir;

// Each row is a format, a duration in milliseconds and the text it must give. A worked row is
// 75000 ms = 1 min 15 s, which gives "00:01:15". Fractions are cut, not rounded: 1239 ms under
// "SS.ZZ" keeps the first two digits of 239, giving "01.23". FF counts frames at 25 per second, so
// 999 ms × 25 / 1000 = 24.975 gives 24. The most negative qint64 still formats, and J gives its
// whole-day count, 106751991167.
TEST(FormatDuration, Tokens) {
    const struct {
        const char* format;
        qint64 ms;
        const char* expected;
    } cases[] = {
        {"HH:MM:SS", 75000, "00:01:15"},
        {"HH:MM:SS.Z", 75400, "00:01:15.4"},
        {"HH:MM:SS", 90000000, "01:00:00"}, // one day and one hour: days are not shown
        {"J:HH:MM:SS", 90000000, "1:01:00:00"},
        {"MMM:SS", 3723000, "62:03"},              // total minutes of the day
        {"MMM:SS", 5000, "00:05"},                 // at least two digits
        {"hh:mm:ss.zzz", 3723456, "01:02:03.456"}, // case does not matter
        {"SS.ZZ", 1239, "01.23"},                  // truncated, not rounded
        {"SS.Z", 1999, "01.9"},
        {"SS:FF", 1999, "01:24"},         // 999 ms = 24 frames at 25 per second
        {"HH:MM:SS", -75000, "00:01:15"}, // no sign token: the absolute value
        {"+MM:SS", 61000, "+01:01"},
        {"+MM:SS", -61000, "-01:01"},
        {"+MM:SS", 0, "+00:00"},
        {"-MM:SS", 61000, "01:01"},
        {"-MM:SS", -61000, "-01:01"},
        {"HH:MM:SS.Z", std::numeric_limits<qint64>::min(), "07:12:55.8"},
        {"J", std::numeric_limits<qint64>::min(), "106751991167"},
        {"X:SS", 5000, "X:05"}, // unknown token copied as written
        {"", 5000, ""},
    };
    // Every row is checked even after one of them fails.
    for (const auto& c : cases) {
        // The format and the duration are named in any failure, so the failing row can be found.
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.ms));
        EXPECT_EQ(FormatDuration(QString::fromLatin1(c.format), c.ms), QString::fromLatin1(c.expected));
    }
}

namespace {

// A chronometer inside a window, away from the window's corner so that
// window and widget coordinates differ, running on a clock the test moves.
class ChronoTest : public ::testing::Test {
protected:
    // The lambda reads nowMs on every call, so changing nowMs moves the chronometer's time.
    // Members are built in declaration order, so nowMs and window exist before this initialiser
    // runs.
    ChronoTest() : chrono(new TChrono(&window, [this] { return nowMs; })) {
        window.resize(800, 600);
        // The 30/40 offset keeps widget and window coordinates apart, so a mix-up between them
        // puts a touch on the wrong key. The 538 x 279 size is also the one the zone test computes
        // from.
        chrono->setGeometry(30, 40, 538, 279);
        console = std::make_shared<FakeConsole>(std::make_shared<CallLog>());
        console->SetUID(QStringLiteral("studio-a"));
        other = std::make_shared<FakeConsole>(std::make_shared<CallLog>());
        other->SetUID(QStringLiteral("studio-b"));
        // Only events from the console whose UID is studio-a may drive this chronometer; `other`
        // (studio-b) is the wrong console.
        chrono->SetConsoleId(QStringLiteral("studio-a"));
    }
    // Maps the zone's centre from chronometer coordinates into window coordinates, which are the
    // coordinates MouseDown is given here.
    QPointF windowPoint(TChronoKey k) const {
        return chrono->mapTo(&window, chrono->Geometry().Zone(k).center());
    }
    // Presses and holds until release() is called, which the pause test needs.
    void press(TChronoKey k) {
        const QPointF p = windowPoint(k);
        chrono->MouseDown(Qt::LeftButton, Qt::NoModifier, float(p.x()), float(p.y()));
    }
    // The finger may leave anywhere.
    void release() { chrono->MouseUp(Qt::LeftButton, Qt::NoModifier, 0, 0); }
    // A press followed at once by a release.
    void tap(TChronoKey k) {
        press(k);
        release();
    }
    // Time moves first and the tick comes second, so the text returned already reflects the new
    // time.
    QString after(qint64 ms) {
        nowMs += ms;
        chrono->Tick();
        return chrono->DisplayText();
    }

    // Starts away from zero, so a result that only holds when the clock is measured from zero
    // would show up as wrong.
    qint64 nowMs = 1000000;
    QWidget window;
    TChrono* chrono;
    std::shared_ptr<FakeConsole> console, other;
};

} // namespace

// Checks that the key zones are laid out apart from one another and that a touch reaches only the
// key under it.
TEST_F(ChronoTest, TouchesReachTheKeyUnderTheFinger) {
    const TChronoGeometry g = TChronoGeometry::For(QSizeF(538, 279));
    // At a width of 538, the Minus zone is (538 − 7) / 4 = 132.75 px wide.
    EXPECT_DOUBLE_EQ(g.Zone(TChronoKey::Minus).width(), (538 - 7) / 4.0);
    // Each key zone is checked in turn: it must lie inside the widget, stay off the read-out and
    // overlap no later zone.
    for (int i = 0; i < kChronoKeyCount; ++i) {
        const auto k = static_cast<TChronoKey>(i);
        SCOPED_TRACE(i);
        // Each zone must lie inside the widget's own rectangle.
        EXPECT_TRUE(QRectF(0, 0, 538, 279).contains(g.Zone(k)));
        // No zone may cover the read-out.
        EXPECT_FALSE(g.Zone(k).intersects(g.content));
        // Compares each pair of zones once, since j starts after i.
        for (int j = i + 1; j < kChronoKeyCount; ++j)
            EXPECT_FALSE(g.Zone(k).intersects(g.Zone(static_cast<TChronoKey>(j))));

        // Pressing key i must light key i alone.
        press(k);
        // Every key other than i must stay dark.
        for (int j = 0; j < kChronoKeyCount; ++j)
            EXPECT_EQ(chrono->IsZonePressed(static_cast<TChronoKey>(j)), i == j);
        release();
        // The release must put the glow of key i out.
        EXPECT_FALSE(chrono->IsZonePressed(k)); // every glow goes out when the finger lifts
    }
    // The read-out itself is no key.
    const QPointF centre = chrono->mapTo(&window, chrono->Geometry().content.center());
    // A press on the read-out itself must light no key.
    chrono->MouseDown(Qt::LeftButton, Qt::NoModifier, float(centre.x()), float(centre.y()));
    for (int j = 0; j < kChronoKeyCount; ++j)
        EXPECT_FALSE(chrono->IsZonePressed(static_cast<TChronoKey>(j)));
}

// Checks that the preset rises in steps, counts down once started and holds at zero.
TEST_F(ChronoTest, CountsDownFromTheSteppedPresetAndStopsAtZero) {
    // A fresh chronometer reads zero.
    EXPECT_EQ(chrono->DisplayText(), QStringLiteral("00:00:00.0"));
    // Two taps of Plus at the default step of 5000 ms give a preset of 10000 ms.
    tap(TChronoKey::Plus);
    tap(TChronoKey::Plus);
    // The preset is now 10000 ms.
    EXPECT_EQ(chrono->CountdownMs(), 10000);
    // The direction is still up, so the stopped display ignores the preset and shows zero.
    EXPECT_EQ(chrono->DisplayText(), QStringLiteral("00:00:00.0")); // counting up while stopped shows zero
    // Tapping Direction switches the count to DOWN.
    tap(TChronoKey::Direction);
    EXPECT_EQ(chrono->DirectionText(), QStringLiteral("DOWN"));
    // Once the direction is DOWN, the stopped display shows the preset.
    EXPECT_EQ(chrono->DisplayText(), QStringLiteral("00:00:10.0"));

    // Starts the count.
    tap(TChronoKey::Start);
    EXPECT_TRUE(chrono->IsStarted());
    // 10000 − 2500 = 7500 ms, which shows as "07.5".
    EXPECT_EQ(after(2500), QStringLiteral("00:00:07.5"));
    // 7500 − 7400 = 100 ms, which shows as "00.1".
    EXPECT_EQ(after(7400), QStringLiteral("00:00:00.1"));
    // The last 100 ms bring the count to zero exactly.
    EXPECT_EQ(after(100), QStringLiteral("00:00:00.0"));
    // A further minute leaves the count at zero and the chronometer still counted as started.
    EXPECT_EQ(after(60000), QStringLiteral("00:00:00.0")); // never below zero
    // Reaching zero does not stop the chronometer.
    EXPECT_TRUE(chrono->IsStarted());

    // A second start while running does not restart the count.
    tap(TChronoKey::Start);
    // A restart would have brought back the 10 s preset, so a zero here shows that the running
    // count was kept.
    EXPECT_EQ(after(0), QStringLiteral("00:00:00.0"));
}

// Checks that the preset can go below zero and what the display then shows.
TEST_F(ChronoTest, MinusBelowZero) {
    // Tapping Direction first makes the count go down.
    tap(TChronoKey::Direction);
    // Minus from a preset of 0 gives 0 − 5000 = −5000 ms.
    tap(TChronoKey::Minus);
    EXPECT_EQ(chrono->CountdownMs(), -5000);
    // A stopped countdown shows the preset's absolute value, 5 s.
    EXPECT_EQ(chrono->DisplayText(), QStringLiteral("00:00:05.0")); // stopped: the preset's absolute value
    // Starts the count from the negative preset.
    tap(TChronoKey::Start);
    // A negative preset is already past zero, so the count shows zero from its first tick.
    EXPECT_EQ(after(0), QStringLiteral("00:00:00.0")); // already past a negative preset
    // Three more seconds still show zero.
    EXPECT_EQ(after(3000), QStringLiteral("00:00:00.0"));
}

// Checks that Pause holds the count only while its key is pressed.
TEST_F(ChronoTest, PauseHoldsOnlyWhileTheKeyIsHeld) {
    // Starts counting up from zero.
    tap(TChronoKey::Start);
    // Two seconds in, the display shows 2.0.
    EXPECT_EQ(after(2000), QStringLiteral("00:00:02.0"));
    // Pause is pressed and held, not tapped.
    press(TChronoKey::Pause);
    EXPECT_TRUE(chrono->IsPaused());
    // The 3 s that pass while Pause is held are not counted.
    EXPECT_EQ(after(3000), QStringLiteral("00:00:02.0"));
    release();
    // Lifting the finger ends the pause.
    EXPECT_FALSE(chrono->IsPaused());
    // 2000 counted ms + 1000 new ms = 3000, so the held 3 s were left out.
    EXPECT_EQ(after(1000), QStringLiteral("00:00:03.0"));
}

// Checks that Stop freezes the count, Reset restarts it and Start begins from zero.
TEST_F(ChronoTest, StopFreezesResetRestartsAndStartBeginsFromZero) {
    tap(TChronoKey::Start);
    EXPECT_EQ(after(3000), QStringLiteral("00:00:03.0"));
    // Reset while running sets the count to zero but keeps it running.
    tap(TChronoKey::Reset); // running: back to zero and on it goes
    EXPECT_EQ(chrono->DisplayText(), QStringLiteral("00:00:00.0"));
    // After the reset, the count runs on from zero.
    EXPECT_EQ(after(4000), QStringLiteral("00:00:04.0"));

    // Stop ends the take.
    tap(TChronoKey::Stop);
    EXPECT_FALSE(chrono->IsStarted());
    // After Stop, 5 s go by and the 4 s take stays on the display.
    EXPECT_EQ(after(5000), QStringLiteral("00:00:04.0")); // the read-out keeps the take's length

    // Start after a stop starts a new take.
    tap(TChronoKey::Start);
    // The new take shows zero at once.
    EXPECT_EQ(chrono->DisplayText(), QStringLiteral("00:00:00.0"));
    // The new take counts 1.5 s from zero.
    EXPECT_EQ(after(1500), QStringLiteral("00:00:01.5"));
}

// Checks that in automatic mode the chronometer starts only on its trigger and only from its own
// console.
TEST_F(ChronoTest, AutomaticModeFollowsTheTriggerOfItsOwnConsole) {
    // A row starts the chronometer only when the mode is automatic, the event matches the trigger
    // name and the device is its own console. The trigger names differ from the events in case
    // ("PREVIEW", "onair"), so the match ignores case.
    const struct {
        const char* name;
        bool automatic;
        const char* trigger;
        TFusionAction event;
        bool ownConsole;
        bool starts;
    } cases[] = {
        {"manual mode ignores on air", false, "onair", faONAIR, true, false},
        {"on air, trigger onair", true, "onair", faONAIR, true, true},
        {"preview, trigger PREVIEW", true, "PREVIEW", faPREVIEW, true, true},
        {"preview does not answer an onair trigger", true, "onair", faPREVIEW, true, false},
        {"on air does not answer a preview trigger", true, "preview", faONAIR, true, false},
        {"talkback is no chronometer trigger", true, "talkback", faTALKBACK, true, false},
        {"another console", true, "onair", faONAIR, false, false},
    };
    // Each row is checked in turn against its own chronometer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh chronometer, so no mode or start carries over from the row before.
        TChrono w(&window, [this] { return nowMs; });
        // Ties the fresh chronometer to studio-a.
        w.SetConsoleId(QStringLiteral("studio-a"));
        // Sets the trigger name from the row.
        w.SetTrigger(QString::fromLatin1(c.trigger));
        if (c.automatic)
            w.PressKey(TChronoKey::Automatic);
        // Checks that the mode text matches the row: AUTO when automatic, MANU otherwise.
        EXPECT_EQ(w.ModeText(), c.automatic ? QStringLiteral("AUTO") : QStringLiteral("MANU"));
        // The `other` console has UID studio-b, which does not match the chronometer's studio-a.
        w.Switch(c.event, c.ownConsole ? console : other, true);
        // Only the rows that meet all three conditions start.
        EXPECT_EQ(w.IsStarted(), c.starts);
    }

    // On air starts from zero, even after an earlier take; off air stops.
    chrono->SetTrigger(QStringLiteral("onair"));
    // Turns on automatic mode.
    tap(TChronoKey::Automatic);
    // Starts an earlier manual take.
    tap(TChronoKey::Start);
    // The earlier take runs for 7 s.
    after(7000);
    // Stops the earlier take, which would leave 7.0 on the display.
    tap(TChronoKey::Stop);
    // An on-air event from its own console starts a new take.
    chrono->Switch(faONAIR, console, true);
    EXPECT_TRUE(chrono->IsStarted());
    // 2 s into the new take, the display shows 2.0, not 7 + 2, so the take began from zero.
    EXPECT_EQ(after(2000), QStringLiteral("00:00:02.0"));
    // The same event with `false` stops the chronometer.
    chrono->Switch(faONAIR, console, false);
    EXPECT_FALSE(chrono->IsStarted());
    // After stopping, the display keeps the 2 s take.
    EXPECT_EQ(after(2000), QStringLiteral("00:00:02.0"));
    // An event without a device cannot match a trigger.
    chrono->Switch(faONAIR, nullptr, true);
    // The event had no device, so the chronometer stays stopped.
    EXPECT_FALSE(chrono->IsStarted());
}

// Checks that a status panel lights only on its own trigger from its own console.
TEST(StatusPanel, LitOnlyByItsTriggerFromItsOwnConsole) {
    // Two fake consoles, studio-a and studio-b, stand for the panel's own console and another one.
    auto console = std::make_shared<FakeConsole>(std::make_shared<CallLog>());
    console->SetUID(QStringLiteral("studio-a"));
    auto other = std::make_shared<FakeConsole>(std::make_shared<CallLog>());
    other->SetUID(QStringLiteral("studio-b"));

    // The panel has no parent widget.
    TStatusPanel panel(nullptr);
    // Ties the panel to studio-a.
    panel.SetConsoleID(QStringLiteral("studio-a"));
    // The trigger is in upper case while the event is faTALKBACK, so the match ignores case.
    panel.SetTrigger(QStringLiteral("TALKBACK"));
    // Sets the background colour used while lit.
    panel.BackgroundColorON = QColor::fromRgba(0xFFCC0000u);
    // Sets the text colour used while lit.
    panel.TextColorON = QColor::fromRgba(0xFFFFFF00u);

    // Only talkback from studio-a lights the panel.
    const struct {
        const char* name;
        TFusionAction event;
        IConsoleUnitPtr device;
        bool lit;
    } cases[] = {
        {"on air of its console", faONAIR, console, false},
        {"preview of its console", faPREVIEW, console, false},
        {"talkback of another console", faTALKBACK, other, false},
        {"talkback of its console", faTALKBACK, console, true},
    };
    // Each row is checked in turn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from unlit, so a result cannot carry over from the row before.
        panel.SetLit(false);
        // Sends the row's event with `true`.
        panel.Switch(c.event, c.device, true);
        // Checks the row's expected lit state.
        EXPECT_EQ(panel.IsLit(), c.lit);
    }
    // While lit, the panel uses its ON colours.
    EXPECT_EQ(panel.CurrentBackground().rgba(), 0xFFCC0000u);
    EXPECT_EQ(panel.CurrentText().rgba(), 0xFFFFFF00u);
    // A `false` for a different event leaves the panel lit.
    panel.Switch(faONAIR, console, false); // another event does not put it out
    EXPECT_TRUE(panel.IsLit());
    // Only a `false` for its own trigger puts it out.
    panel.Switch(faTALKBACK, console, false);
    EXPECT_FALSE(panel.IsLit());
    // Unlit, it falls back to its OFF background, 0x8F000000, which is also the default read from
    // a layout.
    EXPECT_EQ(panel.CurrentBackground().rgba(), 0x8F000000u);
    // Unlit, the text is white.
    EXPECT_EQ(panel.CurrentText().rgba(), 0xFFFFFFFFu);

    // The trigger name matches in any case.
    panel.SetTrigger(QStringLiteral("talkBack")); // any case
    // A talkback from its own console lights it again.
    panel.Switch(faTALKBACK, console, true);
    EXPECT_TRUE(panel.IsLit());
}

// The largest pixel size at which the sample fits, whatever the maximum
// offered. A chronometer as tall as a layout allows (960 x 16384) offers
// about 11000 pixels: counting down from there one size at a time froze the
// page build for seconds.
TEST(FittedFont, LargestSizeThatFits) {
    // Each row is a box and the largest pixel size offered.
    const struct {
        QSizeF box;
        int maxPx;
    } cases[] = {
        {{883, 11468}, 11468},                  // the chronometer's read-out at 960 x 16384
        {{200, 60}, 400},      {{200, 60}, 20}, // the maximum itself fits
        {{30, 3}, 100},                         // nothing fits: the smallest size offered
        {{500, 500}, 3},                        // a maximum below the smallest is kept
    };
    // The sample is the chronometer's read-out text.
    const QString sample = QStringLiteral("00:00:00.0");
    // Restates the fit rule independently: a size fits when the sample's advance is within the box
    // width and the line height within 105% of the box height.
    auto fits = [&](int px, QSizeF box) {
        QFont f(QStringLiteral("Tahoma"));
        f.setBold(true);
        f.setPixelSize(px);
        const QFontMetricsF fm(f);
        return fm.horizontalAdvance(sample) <= box.width() && fm.height() <= box.height() * 1.05;
    };
    // Each row is checked in turn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxPx);
        // Asks for the largest size that fits the row's box, up to the row's maximum.
        const int px =
            lumetra::panel::FittedFont(QStringLiteral("Tahoma"), true, sample, c.box, c.maxPx).pixelSize();
        // A maximum of 4 or less is returned as it is: 500 x 500 with a maximum of 3 gives 3.
        if (c.maxPx <= 4) {
            EXPECT_EQ(px, c.maxPx);
            continue;
        }
        // The result must be at least 4 px.
        ASSERT_GE(px, 4);
        // The result must not exceed the maximum offered.
        ASSERT_LE(px, c.maxPx);
        // 4 px is the floor and need not fit, as in the 30 x 3 row, so fitting is only checked
        // above it.
        if (px > 4) {
            // Above the floor, the size found must fit.
            EXPECT_TRUE(fits(px, c.box));
        }
        // When px is below the maximum, px + 1 must fail, which shows px is the largest fitting
        // size rather than merely one that fits.
        if (px < c.maxPx) {
            // One pixel more must no longer fit.
            EXPECT_FALSE(fits(px + 1, c.box));
        }
    }
}

// Checks the clock's locale texts and the rule that sets its font size.
TEST(Clock, LocaleTextsAndFontSizeRule) {
    QDateTime now(QDate(2026, 3, 9), QTime(14, 5, 9));
    // The clock reads `now` through the lambda, so moving `now` and calling Tick changes its text.
    TClock clock(
        nullptr, [&] { return now; }, QLocale(QLocale::German, QLocale::Germany));
    // With the German locale, the time shows as 14:05:09.
    EXPECT_EQ(clock.TimeText(), QStringLiteral("14:05:09"));
    // The date is the German long format of the same day.
    EXPECT_EQ(clock.DateText(), QLocale(QLocale::German).toString(now.date(), QLocale::LongFormat));
    // The German long date spells the month name out.
    EXPECT_TRUE(clock.DateText().contains(QStringLiteral("März")));
    // Moves the time 61 s ahead.
    now = now.addSecs(61);
    // The tick picks up the new time.
    clock.Tick();
    // 14:05:09 + 61 s = 14:06:10.
    EXPECT_EQ(clock.TimeText(), QStringLiteral("14:06:10"));
    // No time-zone name on the face, whatever the locale's long format holds.
    EXPECT_EQ(TClock::LongTime(QLocale(QLocale::English, QLocale::UnitedStates), QTime(14, 5, 9)),
              QStringLiteral("2:05:09 PM"));
    // A clock not tied to a console reports "none".
    EXPECT_EQ(clock.GetConsoleId(), QStringLiteral("none"));
    // The clock does not accept "none" as a hardware ID.
    EXPECT_FALSE(clock.SupportsHardwareId(QStringLiteral("none")));

    // Each row is a width and the font size in pixels that goes with it.
    const struct {
        double width;
        int px;
    } sizes[] = {{327, 33}, {400, 40}, {1000, 100}, {95, 10}};
    // Every row uses a height of 96.
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.width);
        // Each row gives a tenth of the width, rounded: 327 → 32.7 → 33 and 95 → 9.5 → 10.
        EXPECT_EQ(TClockGeometry::For(QSizeF(s.width, 96)).timePx, s.px);
    }
}

// Every clock and every running chronometer rides the one shared tick, which
// runs only while one of them listens.
TEST(PanelTick, ClocksAndRunningChronometersShareOneTick) {
    // The tick is one instance shared by the whole process, so members left over from earlier
    // tests would be seen here.
    TPanelTick& tick = TPanelTick::Instance();
    // The test stops here if an earlier test left a member behind.
    ASSERT_EQ(tick.Members(), 0) << "a clock of an earlier test outlived it";
    // With no members, the tick does not run.
    EXPECT_FALSE(tick.IsRunning());
    // Both times read by the widgets below are moved by hand.
    qint64 nowMs = 0;
    // Clock a reads this number of seconds as its time.
    int seconds = 0;
    {
        // The page owns the widgets made below and deletes them when this block ends.
        QWidget page;
        // Clock a's time follows `seconds`, so the test can move it.
        auto* a = new TClock(&page, [&] { return QDateTime(QDate(2026, 3, 9), QTime(14, 5, seconds)); });
        // Clock b uses its default time source.
        auto* b = new TClock(&page);
        // The chronometer reads nowMs.
        auto* chrono = new TChrono(&page, [&] { return nowMs; });
        EXPECT_TRUE(tick.IsMember(a));
        EXPECT_TRUE(tick.IsMember(b));
        // The chronometer has not started, so it is not yet a member.
        EXPECT_FALSE(tick.IsMember(chrono)); // stopped: nothing to count
        // The two clocks are enough to make the tick run.
        EXPECT_TRUE(tick.IsRunning());
        // The interval is the chronometer's tick period even while only clocks are members.
        EXPECT_EQ(tick.Interval(), TChrono::kTickMs);

        // Starting the chronometer makes it a member.
        chrono->PressKey(TChronoKey::Start);
        EXPECT_TRUE(tick.IsMember(chrono));
        // The chronometer's time moves 1.5 s.
        nowMs += 1500;
        // Clock a's time moves to 14:05:07.
        seconds = 7;
        // A single call to TickNow updates both the chronometer and clock a.
        tick.TickNow(); // one tick moves every member
        EXPECT_EQ(chrono->DisplayText(), QStringLiteral("00:00:01.5"));
        EXPECT_EQ(a->TimeText(), TClock::LongTime(QLocale::system(), QTime(14, 5, 7)));
        // Stopping the chronometer removes it from the tick.
        chrono->PressKey(TChronoKey::Stop);
        EXPECT_FALSE(tick.IsMember(chrono));
        // Deleting a leaves b; the stopped chronometer was already gone, so one member is left.
        delete a;
        EXPECT_EQ(tick.Members(), 1);
    }
    // Leaving the block destroys the page and clock b with it; with no members the tick stops.
    EXPECT_EQ(tick.Members(), 0);
    EXPECT_FALSE(tick.IsRunning());
}

namespace {
// A page host that only supplies the work folder.
struct Host : IPageHost {
    // The work folder the host hands to pages.
    QString dir;
    // Returns the folder set by the test.
    QString WorkDir() const override { return dir; }
};
} // namespace

// Checks that a JSON layout builds the clock, two chronometers and a status panel with their
// settings.
TEST(ClockWidgets, BuiltFromALayout) {
    // The basic widgets and the clock widgets must be registered before a layout can build them.
    RegisterBasicWidgets();
    RegisterClockWidgets();
    // The layout file is written into a temporary work folder.
    TempWorkDir dir;
    // The four entries include a bare chrono with no other fields, so its defaults can be checked.
    // The only clock built comes from the "WATCH" entry.
    dir.write(QStringLiteral("layouts/p.json"), R"({"content":[
        {"type":"WATCH","left":10,"top":20,"width":400,"height":120,"backgroundcolor":"#203040","textcolor":"#FFEE00"},
        {"type":"chrono","left":10,"top":200,"width":538,"height":279,"textcolor":"#00FF00",
         "trigger":{"name":"onair"},"step":3,"console":{"uid":"studio-a"},"automatic":true},
        {"type":"chrono"},
        {"type":"statuspanel","left":10,"top":500,"width":320,"height":77,"backgroundColorOn":"#CC0000",
         "textColorOn":"#FFFFFF","trigger":{"name":"ONAIR"},"text":"ON AIR","icon":"icon-mic",
         "console":{"uid":"studio-a"}}
    ]})");
    // The host points the page at the temporary folder.
    Host host;
    host.dir = dir.path();
    // The page's widgets are children of this tab.
    QWidget tab;
    // Builds the page on the tab with the test host.
    TPageDefinition page(&tab, &host);
    // The load must succeed before any widget is checked.
    ASSERT_TRUE(page.LoadFromFile(dir.file(QStringLiteral("layouts/p.json"))));
    // All four widgets land in the Axia list.
    ASSERT_EQ(page.List(TWidgetList::Axia).size(), 4);

    // Picks out the clocks from that list.
    auto clocks = page.WidgetsOf<TClock>(TWidgetList::Axia);
    ASSERT_EQ(clocks.size(), 1);
    // The clock takes its position and size from left, top, width and height.
    EXPECT_EQ(clocks[0]->geometry(), QRect(10, 20, 400, 120));
    // The background colour comes from "backgroundcolor".
    EXPECT_EQ(clocks[0]->BackgroundColor().rgba(), 0xFF203040u);
    // The text colour comes from "textcolor".
    EXPECT_EQ(clocks[0]->TextColor().rgba(), 0xFFFFEE00u);

    // Picks out the two chronometers, in layout order.
    auto chronos = page.WidgetsOf<TChrono>(TWidgetList::Axia);
    ASSERT_EQ(chronos.size(), 2);
    // A step of 3 in the layout becomes 3000 ms.
    EXPECT_EQ(chronos[0]->Step(), 3000);
    // The trigger name is read from trigger.name.
    EXPECT_EQ(chronos[0]->Trigger(), QStringLiteral("onair"));
    // The console ID is read from console.uid.
    EXPECT_EQ(chronos[0]->GetConsoleId(), QStringLiteral("studio-a"));
    // The text colour comes from "textcolor".
    EXPECT_EQ(chronos[0]->TextColor().rgba(), 0xFF00FF00u);
    // The chronometer is automatic because the layout says so.
    EXPECT_TRUE(chronos[0]->IsAutomatic());
    // The bare entry gets a 5000 ms step, white text and manual mode.
    EXPECT_EQ(chronos[1]->Step(), 5000); // defaults
    EXPECT_EQ(chronos[1]->TextColor().rgba(), 0xFFFFFFFFu);
    EXPECT_FALSE(chronos[1]->IsAutomatic());

    // Picks out the single status panel.
    auto panels = page.WidgetsOf<TStatusPanel>(TWidgetList::Axia);
    ASSERT_EQ(panels.size(), 1);
    // The ON background comes from "backgroundColorOn".
    EXPECT_EQ(panels[0]->BackgroundColorON.rgba(), 0xFFCC0000u);
    // With no OFF colour in the layout, the OFF background takes its default value.
    EXPECT_EQ(panels[0]->BackgroundColorOFF.rgba(), 0x8F000000u);
    // The panel text comes from "text".
    EXPECT_EQ(panels[0]->Text(), QStringLiteral("ON AIR"));
    // The icon name is resolved into the same text the icon helper returns for it.
    EXPECT_EQ(panels[0]->Icon(), TIcoMoonHelper::fromName(QStringLiteral("icon-mic")));
    // The resolved icon is a single character.
    EXPECT_TRUE(panels[0]->Icon().size() == 1);
    // The panel is tied to studio-a.
    EXPECT_EQ(panels[0]->GetConsoleId(), QStringLiteral("studio-a"));

    // All three take a finger, so that nothing beneath them is pressed.
    for (QWidget* w : page.List(TWidgetList::Axia))
        EXPECT_TRUE(TODTouchManager::IsTouchManaged(w));
}
