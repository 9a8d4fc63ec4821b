// Faders and mixers on a real main window, touched with synthetic fingers,
// against a console peer that records the command lines it receives.
#include "FaderDeskFixture.h"

#include <QPointingDevice>
#include <gtest/gtest.h>

using namespace lumetra::test;

namespace {

// The touch device is created on the first call and reused by every test in the file. As a
// function-local static it lives for the whole run.
QPointingDevice* TouchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

// Each test gets a fresh FaderDesk with touch emulation off. The two faders and the mixer are
// taken from its first page before the test body runs.
class FaderConsole : public ::testing::Test {
protected:
    void SetUp() override {
        static int next = 1;
        ASSERT_TRUE(desk.Start(QStringLiteral("127.0.50.%1").arg(next++), false));
        f1 = desk.Fader(0);
        f2 = desk.Fader(1);
        mixer = desk.Mixer();
        // A fatal assertion in SetUp makes gtest skip the test body, so the tests below may
        // dereference f1, f2 and mixer without checks.
        ASSERT_TRUE(f1 && f2 && mixer);
        // All synthetic touches go to this window, and desk.At maps widget points into its
        // coordinates.
        win = desk.w.get();
    }
    FaderDesk desk;
    TVirtualFader* f1 = nullptr;
    TVirtualFader* f2 = nullptr;
    TVirtualMixer* mixer = nullptr;
    QWidget* win = nullptr;
};

// Six 10 px downward moves must yield at least six gain commands, the last equal to the fader's
// own level. The release and a later key tap each resend that level, raising the count to seven
// and then eight.
TEST_F(FaderConsole, DragSendsGainsAndEachReleaseSendsTheLevelOnceMore) {
    QPoint p = desk.At(f1, f1->CapRect());
    QTest::touchEvent(win, TouchScreen()).press(0, p);
    for (int i = 0; i < 6; ++i) {
        p.ry() += 10;
        QTest::touchEvent(win, TouchScreen()).move(0, p);
    }
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 Fader_Gain=", 6));
    // Built from the fader's level after the drag with one decimal, so a level of -7.5 dB expects
    // "SET FaCH#1 Fader_Gain=-7.5".
    const QString level = QString::asprintf("SET FaCH#1 Fader_Gain=%.1f", double(f1->dB()));
    EXPECT_EQ(desk.Sent("SET FaCH#1 Fader_Gain=").last(), level);
    EXPECT_LT(f1->dB(), 0.0f);

    QTest::touchEvent(win, TouchScreen()).release(0, p);
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 Fader_Gain=", 7));
    EXPECT_EQ(desk.Sent("SET FaCH#1 Fader_Gain=").last(), level);

    // A tap on a key releases there too: the level goes out once more.
    const QPoint pgm = desk.At(f1, f1->StripLayout().pgm[0]);
    QTest::touchEvent(win, TouchScreen()).press(0, pgm);
    QTest::touchEvent(win, TouchScreen()).release(0, pgm);
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 Asg_PGM1=ON"));
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 Fader_Gain=", 8));
    // Touches on fader 1 must never produce a command for channel 2.
    EXPECT_TRUE(desk.Sent("SET FaCH#2").isEmpty());
}

// While a finger holds the cap, a console report still updates on-state, caption and assignments,
// but the level keeps the finger's value. After release, the next reported level is applied.
TEST_F(FaderConsole, ConsoleUpdateDuringADragChangesKeysNotTheLevel) {
    ASSERT_TRUE(desk.Report("EVENT FaCH#1 Fader_Gain=-20.0, ON_State=OFF"));
    ASSERT_TRUE(WaitFor([&] { return f1->dB() == -20.0f; }));

    QPoint p = desk.At(f1, f1->CapRect());
    QTest::touchEvent(win, TouchScreen()).press(0, p);
    // Moving the cap up 30 px raises the level above the reported -20 dB.
    p.ry() -= 30;
    QTest::touchEvent(win, TouchScreen()).move(0, p);
    const float held = f1->dB();
    ASSERT_GT(held, -20.0f);

    ASSERT_TRUE(desk.Report("EVENT FaCH#1 src_name=\"GUEST\", Fader_Gain=-40.0, ON_State=ON, Asg_PGM3=ON"));
    ASSERT_TRUE(WaitFor([&] { return f1->IsOn() && f1->Pgm(3); }));
    EXPECT_EQ(f1->Caption(), "GUEST");
    // Exact equality: the -40 dB in the report must leave the held level untouched.
    EXPECT_EQ(f1->dB(), held);

    QTest::touchEvent(win, TouchScreen()).release(0, p);
    ASSERT_TRUE(desk.Report("EVENT FaCH#1 Fader_Gain=-40.0"));
    EXPECT_TRUE(WaitFor([&] { return f1->dB() == -40.0f; }));
}

// Each touch point id drives its own fader, and releasing id 0 ends only fader 1's drag while id 1
// keeps moving fader 2.
TEST_F(FaderConsole, TwoFingersMoveTwoFadersAndLiftingOneReleasesOnlyIt) {
    QPoint a = desk.At(f1, f1->CapRect());
    QPoint b = desk.At(f2, f2->CapRect());
    QTest::touchEvent(win, TouchScreen()).press(0, a).press(1, b);
    EXPECT_TRUE(f1->Dragging());
    EXPECT_TRUE(f2->Dragging());
    for (int i = 0; i < 4; ++i) {
        a.ry() += 12; // both down, one faster
        b.ry() += 5;
        QTest::touchEvent(win, TouchScreen()).move(0, a).move(1, b);
    }
    // 12 px per step against 5 px leaves fader 1 lower than fader 2, and both are below 0 dB.
    EXPECT_LT(f1->dB(), f2->dB());
    EXPECT_LT(f2->dB(), 0.0f);
    EXPECT_TRUE(f1->Dragging());
    EXPECT_TRUE(f2->Dragging());
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 Fader_Gain=", 4));
    ASSERT_TRUE(desk.WaitSent("SET FaCH#2 Fader_Gain=", 4));

    // Lift the first finger; the second stays and goes on moving its fader.
    QTest::touchEvent(win, TouchScreen()).release(0, a).move(1, b);
    EXPECT_FALSE(f1->Dragging());
    EXPECT_TRUE(f2->Dragging());
    const float before = f2->dB();
    b.ry() += 10;
    QTest::touchEvent(win, TouchScreen()).move(1, b);
    EXPECT_LT(f2->dB(), before);
    QTest::touchEvent(win, TouchScreen()).release(1, b);
    EXPECT_FALSE(f2->Dragging());
}

// A touch that begins where no touch-managed strip lies stays unowned, so sliding onto fader 1's
// on/off key must not press it.
TEST_F(FaderConsole, FingerFromEmptySpaceSlidingOntoAKeyPressesNothing) {
    const QPoint onKey = desk.At(f1, f1->StripLayout().onOff);
    // At(f1, rect()) is the centre of the 100 px strip at left 20, that is x 70. Adding 80 gives x
    // 150, 30 px past the strip's right edge at 120 and 10 px before the second strip at 160.
    QPoint p(desk.At(f1, f1->rect()).x() + 80, onKey.y());             // the gap between the two faders
    ASSERT_EQ(dynamic_cast<ITouchManaged*>(win->childAt(p)), nullptr); // no strip there
    QTest::touchEvent(win, TouchScreen()).press(0, p);
    while (p.x() > onKey.x()) {
        p.rx() -= 10;
        QTest::touchEvent(win, TouchScreen()).move(0, p);
    }
    QTest::touchEvent(win, TouchScreen()).release(0, p);
    // The always-false condition turns this into a plain 200 ms pause, so any late command has
    // time to arrive before the check.
    WaitFor([] { return false; }, 200);
    EXPECT_TRUE(desk.Sent("SET FaCH#1").isEmpty());
}

// Talkback is momentary: it is on while the finger is down and off on release, and each change is
// sent.
TEST_F(FaderConsole, TalkbackIsLitWhileHeldOnTheKey) {
    const QPoint key = desk.At(f1, f1->StripLayout().talkback);
    QTest::touchEvent(win, TouchScreen()).press(0, key);
    EXPECT_TRUE(f1->Talkback());
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 talkback=ON"));
    QTest::touchEvent(win, TouchScreen()).release(0, key);
    EXPECT_FALSE(f1->Talkback());
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 talkback=OFF"));
}

// The mixer key changes its own state on press and sends on release. The fader key only sends, and
// stays off until the console reports ON.
TEST_F(FaderConsole, MixerKeyAnswersAtOnceFaderKeyWaitsForTheConsole) {
    const QPoint mixKey = desk.At(mixer, mixer->StripLayout().onOff);
    QTest::touchEvent(win, TouchScreen()).press(0, mixKey);
    EXPECT_TRUE(mixer->GetIsOn());
    QTest::touchEvent(win, TouchScreen()).release(0, mixKey);
    ASSERT_TRUE(desk.WaitSent("SET VMIX.SUB#1.IN#2 STATE=ON"));

    const QPoint faderKey = desk.At(f1, f1->StripLayout().onOff);
    QTest::touchEvent(win, TouchScreen()).press(0, faderKey);
    QTest::touchEvent(win, TouchScreen()).release(0, faderKey);
    ASSERT_TRUE(desk.WaitSent("SET FaCH#1 ON_State=ON"));
    // Still off right after sending, because the fader shows the console's reported state rather
    // than its own request.
    EXPECT_FALSE(f1->IsOn());
    ASSERT_TRUE(desk.Report("EVENT FaCH#1 ON_State=ON"));
    EXPECT_TRUE(WaitFor([&] { return f1->IsOn(); }));

    // The console's mixer reports: an unknown level leaves the level alone.
    WaitFor([] { return false; }, 250); // past the mixer's settle window
    ASSERT_TRUE(desk.Report("EVENT VMIX.SUB#1.IN#2 STATE=OFF, GAIN=-125"));
    ASSERT_TRUE(WaitFor([&] { return !mixer->GetIsOn(); }));
    // GAIN=-125 shows as -12.5 dB, so the console's mixer gain is read in tenths of a dB.
    EXPECT_EQ(mixer->dB(), -12.5f);
    ASSERT_TRUE(desk.Report("EVENT VMIX.SUB#1.IN#2 STATE=ON"));
    ASSERT_TRUE(WaitFor([&] { return mixer->GetIsOn(); }));
    // This report carries no GAIN, and the level stays at -12.5.
    EXPECT_EQ(mixer->dB(), -12.5f);
}

} // namespace
