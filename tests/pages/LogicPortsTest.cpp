/*
 * Tests the GPIO widgets. TLogicPin parses "port-pin" text. TGPIComponent follows one pin of one
 * port and shows an on or off status text. TGPOComponent turns presses into on/off requests
 * through its callback, in a way that depends on its trigger text. A widget's State changes only
 * when a port is fed in through SetGPIPort or SetGPOPort, never because of a click.
 */
#include "LogicWidgets.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// One letter per pin, counting from 1. In these tests an l (either case) marks a pin active and an
// h inactive, so in "hhhhl" only pin 5 is active.
TGPIOPort Pins(const char* text) {
    return TGPIOPort::FromPinText(QString::fromLatin1(text));
}

// One callback call: the console id, the "port-pin" unit text and the requested status.
struct Sent {
    QString uid, gpo;
    bool status;
    bool operator==(const Sent&) const = default;
};

// An output on console "node-1", unit port 2 pin 3, whose callback appends every request to
// `sent`.
struct GpoFixture {
    QWidget parent;
    TGPOComponent gpo{&parent};
    std::vector<Sent> sent;
    explicit GpoFixture(const QString& trigger) {
        gpo.Trigger = trigger;
        gpo.ConsoleID = QStringLiteral("node-1");
        gpo.SetUnitId(QStringLiteral("2-3"));
        gpo.SetOnGPOEvent([this](const QString& u, const QString& g, bool s) { sent.push_back({u, g, s}); });
    }
};

} // namespace

// The text before the hyphen is the port and the text after it is the pin. A part that is not a
// number gives 0 ("x-4", "3-"), and anything after a second hyphen is ignored ("3-2-9" gives 3 and
// 2).
TEST(LogicPin, UnitIdParsing) {
    const struct {
        const char* text;
        int port, pin;
    } cases[] = {
        {"2-5", 2, 5}, {"12-1", 12, 1}, {"x-4", 0, 4}, {"3-", 3, 0}, {"3-2-9", 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TLogicPin p = TLogicPin::Parse(QString::fromLatin1(c.text), TLogicPin{7, 7});
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.pin, c.pin);
    }
    // Without a hyphen the previous numbers stay: a fresh widget stays on 0/0.
    EXPECT_EQ(TLogicPin::Parse(QStringLiteral("25"), TLogicPin{4, 1}).port, 4);
    // A fresh widget given "25" stays on port 0 pin 0. Pin 0 matches no letter, so even an
    // all-active port 0 leaves it off.
    QWidget parent;
    TGPIComponent gpi(&parent);
    gpi.SetUnitId(QStringLiteral("25"));
    EXPECT_EQ(gpi.Pin().port, 0);
    EXPECT_EQ(gpi.Pin().pin, 0);
    gpi.SetGPIPort(0, Pins("LLLLL")); // port 0, pin 0 matches nothing
    EXPECT_FALSE(gpi.State());
}

// Only port 2 moves this input, and only its fifth letter counts. Updates for port 3, or to pins 1
// to 4, change nothing.
TEST(LogicPorts, GpiFollowsItsPinOfItsPortOnly) {
    QWidget parent;
    TGPIComponent gpi(&parent);
    gpi.StatusOn = QStringLiteral("MIC LIVE");
    gpi.StatusOff = QStringLiteral("idle");
    gpi.SetUnitId(QStringLiteral("2-5"));
    gpi.SetGPIPort(2, Pins("hhhhl"));
    EXPECT_TRUE(gpi.State());
    EXPECT_EQ(gpi.StatusText(), QStringLiteral("MIC LIVE"));
    gpi.SetGPIPort(3, Pins("hhhhh")); // another port
    EXPECT_TRUE(gpi.State());
    gpi.SetGPIPort(2, Pins("LLLLh")); // pin 5 released, the others do not matter
    EXPECT_FALSE(gpi.State());
    EXPECT_EQ(gpi.StatusText(), QStringLiteral("idle"));
}

// Triggers ignore case. ON/OFF sends the opposite of the current state at press and nothing at
// release. TAP sends on at press and off at release, whatever the state. A pulse starting from off
// sends on at press. An unknown or empty trigger sends nothing.
TEST(LogicPorts, GpoTriggers) {
    // trigger, state before, events at down, at up
    const struct {
        const char* trigger;
        bool on;
        std::vector<bool> down, up;
    } cases[] = {
        {"ON/OFF", false, {true}, {}},
        {"on/off", true, {false}, {}},
        {"TAP", false, {true}, {false}},
        {"tap", true, {true}, {false}},
        {"Pulse 100ms", false, {true}, {}},
        {"Toggle", false, {}, {}}, // unknown trigger: nothing
        {"", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trigger);
        GpoFixture f(QString::fromLatin1(c.trigger));
        // The output's current state comes from pin 3 of port 2, set before the press.
        f.gpo.SetGPOPort(2, c.on ? Pins("hhlhh") : Pins("hhhhh"));
        ASSERT_EQ(f.gpo.State(), c.on);
        f.gpo.MouseDown(Qt::LeftButton, {}, 0, 0);
        std::vector<bool> got;
        for (const auto& s : f.sent) {
            EXPECT_EQ(s.uid, QStringLiteral("node-1"));
            EXPECT_EQ(s.gpo, QStringLiteral("2-3"));
            got.push_back(s.status);
        }
        EXPECT_EQ(got, c.down);
        f.sent.clear();
        f.gpo.MouseUp(Qt::LeftButton, {}, 0, 0);
        got.clear();
        for (const auto& s : f.sent)
            got.push_back(s.status);
        EXPECT_EQ(got, c.up);
        EXPECT_EQ(f.gpo.State(), c.on); // only the hardware changes the state
    }
}

// When the output is already on, a pulse press sends off. It then arms a timer whose interval
// comes from the milliseconds in the trigger text, here 100 or 500. Firing the timer sends off
// once more and stops it.
TEST(LogicPorts, PulseOnAnOutputAlreadyOnSendsOffThenOffAgain) {
    for (const auto& [trigger, ms] : {std::pair{"PULSE 100MS", 100}, std::pair{"pulse 500ms", 500}}) {
        SCOPED_TRACE(trigger);
        GpoFixture f(QString::fromLatin1(trigger));
        f.gpo.SetGPOPort(2, Pins("hhLhh"));
        f.gpo.MouseDown(Qt::LeftButton, {}, 0, 0);
        f.gpo.MouseUp(Qt::LeftButton, {}, 0, 0);
        ASSERT_EQ(f.sent.size(), 1u);
        EXPECT_FALSE(f.sent[0].status);
        ASSERT_TRUE(f.gpo.PulseTimer().IsActive());
        EXPECT_EQ(f.gpo.PulseTimer().IntervalMs(), ms);
        f.gpo.PulseTimer().FireNow();
        ASSERT_EQ(f.sent.size(), 2u);
        EXPECT_FALSE(f.sent[1].status);
        EXPECT_FALSE(f.gpo.PulseTimer().IsActive());
    }
}

// Real press and release events go to a shown widget, so the window must be exposed first. On a
// TAP output they yield the same on-then-off pair as the direct calls.
TEST(LogicPorts, GpoReactsToOrdinaryPointerEvents) {
    GpoFixture f(QStringLiteral("TAP"));
    f.parent.resize(300, 100);
    f.gpo.setGeometry(10, 10, 200, 53);
    f.parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.parent));
    QTest::mousePress(&f.gpo, Qt::LeftButton, {}, QPoint(20, 30));
    QTest::mouseRelease(&f.gpo, Qt::LeftButton, {}, QPoint(20, 30));
    ASSERT_EQ(f.sent.size(), 2u);
    EXPECT_TRUE(f.sent[0].status);
    EXPECT_FALSE(f.sent[1].status);
}
