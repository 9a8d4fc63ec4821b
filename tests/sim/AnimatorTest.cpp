// The demo animation: what moves, and that it keeps to realistic ranges.

#include "SimTestClient.h"

#include <QElapsedTimer>

namespace lumetra::sim::test {
namespace {

QMap<QByteArray, QByteArray> Meters(LineClient& c) {
    c.send("MTR ICH");
    QMap<QByteArray, QByteArray> out;
    for (const QByteArray& l : c.linesUntil("END"))
        if (l.startsWith("MTR ICH "))
            out.insert(l.split(' ')[2], l);
    return out;
}

class AnimatorTest : public SimFixture {};

TEST_F(AnimatorTest, MetersMoveWithinProgrammeRange) {
    startSim(ConsoleKind::PowerStation, true, 1);
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.console, 93));
    const auto first = Meters(c);
    QThread::msleep(350);
    const auto second = Meters(c);
    ASSERT_EQ(first.size(), 24);
    int moved = 0;
    for (auto it = second.begin(); it != second.end(); ++it) {
        moved += it.value() != first.value(it.key());
        // MTR ICH n PEEK:l:r RMS:l:r, tenths of a dB, peak at or above rms, never above 0 dBFS.
        const QList<QByteArray> w = it.value().split(' ');
        const QList<QByteArray> peak = w[3].mid(5).split(':'), rms = w[4].mid(4).split(':');
        for (int side = 0; side < 2; ++side) {
            const int p = peak[side].toInt(), r = rms[side].toInt();
            EXPECT_LE(p, 0) << it.value().constData();
            EXPECT_GE(p, r) << it.value().constData();
            EXPECT_GE(r, -600) << it.value().constData();
        }
    }
    EXPECT_GE(moved, 20);
}

TEST_F(AnimatorTest, GpiPulsesFaderMovesAndProfileSwitchesHappenOnTheirOwn) {
    // A thousand times faster: the events that come every few seconds to
    // minutes in a demo come every few milliseconds here.
    startSim(ConsoleKind::PowerStation, true, 1000);
    LineClient surface, node;
    ASSERT_TRUE(surface.connectTo(FAddr.console, 4010));
    ASSERT_TRUE(node.connectTo(FAddr.xnode, 93));
    node.send("ADD GPI");
    bool gpiDown = false, gpiUp = false, fader = false, profile = false;
    QElapsedTimer t;
    t.start();
    while (!(gpiDown && gpiUp && fader && profile) && t.elapsed() < 10000) {
        const QByteArray n = node.quiet(5) ? QByteArray() : node.line(50);
        // A pulse: one pin goes active (upper-case L), then comes back (H).
        gpiDown = gpiDown || (n.startsWith("GPI ") && n.contains('L'));
        gpiUp = gpiUp || (n.startsWith("GPI ") && n.contains('H'));
        const QByteArray s = surface.quiet(5) ? QByteArray() : surface.line(50);
        fader =
            fader || (s.startsWith("EVENT FaCH#") && (s.contains("Fader_Gain=") || s.contains("ON_State=")));
        profile = profile || s.startsWith("EVENT AppControl ShowProfID=");
    }
    EXPECT_TRUE(gpiDown);
    EXPECT_TRUE(gpiUp);
    EXPECT_TRUE(fader);
    EXPECT_TRUE(profile);
}

} // namespace
} // namespace lumetra::sim::test
