// Under a real X server: with "emulatetouch" the mouse is one finger, so a
// mouse drag on a fader must reach the console exactly as a touch drag does.
#include "FaderDeskFixture.h"

#include <QGuiApplication>
#include <QPointingDevice>
#include <gtest/gtest.h>

using namespace lumetra::test;

namespace {

// Presses on the cap of the first fader, moves down by 9 px six times, releases;
// returns the gain commands the console received.
template <typename Press, typename Move, typename Release>
QStringList DragFirstFader(FaderDesk& desk, Press press, Move move, Release release) {
    TVirtualFader* f = desk.Fader(0);
    QPoint p = desk.At(f, f->CapRect());
    press(p);
    for (int i = 0; i < 6; ++i) {
        p.ry() += 9;
        move(p);
    }
    release(p);
    desk.WaitSent("SET FaCH#1 Fader_Gain=", 7);
    return desk.Sent("SET FaCH#1 Fader_Gain=");
}

TEST(FaderMouse, MouseDragMovesTheConsoleFaderLikeAFinger) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";

    FaderDesk mouseDesk;
    ASSERT_TRUE(mouseDesk.Start("127.0.51.1", true));
    QWidget* mw = mouseDesk.w.get();
    const QStringList byMouse = DragFirstFader(
        mouseDesk, [&](QPoint p) { QTest::mousePress(mw, Qt::LeftButton, {}, p); },
        [&](QPoint p) { QTest::mouseMove(mw, p); },
        [&](QPoint p) { QTest::mouseRelease(mw, Qt::LeftButton, {}, p); });
    EXPECT_LT(mouseDesk.Fader(0)->dB(), -5.0f);
    // With emulation on, real touches are ignored.
    const QPoint tap = mouseDesk.At(mouseDesk.Fader(0), mouseDesk.Fader(0)->StripLayout().pgm[0]);
    static QPointingDevice* screen = QTest::createTouchDevice(); // lives as long as the application
    QTest::touchEvent(mw, screen).press(0, tap);
    QTest::touchEvent(mw, screen).release(0, tap);
    mouseDesk.w.reset();
    mouseDesk.peer.Stop();

    FaderDesk touchDesk;
    ASSERT_TRUE(touchDesk.Start("127.0.51.2", false));
    QWidget* tw = touchDesk.w.get();
    const QStringList byFinger = DragFirstFader(
        touchDesk, [&](QPoint p) { QTest::touchEvent(tw, screen).press(0, p); },
        [&](QPoint p) { QTest::touchEvent(tw, screen).move(0, p); },
        [&](QPoint p) { QTest::touchEvent(tw, screen).release(0, p); });

    EXPECT_EQ(byMouse.size(), 7); // six moves and the release
    EXPECT_EQ(byMouse, byFinger);
    EXPECT_TRUE(mouseDesk.Sent("SET FaCH#1 Asg_PGM1").isEmpty());
}

} // namespace
