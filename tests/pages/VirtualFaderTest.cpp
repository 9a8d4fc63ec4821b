// The fader and mixer strips driven through their touch handlers, with the
// console's answers played in by hand.
#include "VirtualFader.h"
#include "FaderFamily.h"
#include "FaderPictureFixture.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "TestSupport.h"
#include "VirtualMixer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

using lumetra::test::TempWorkDir;

namespace {

// One manual-position report as the strip passes it on. The mixer tests leave uid empty and
// channel 0, because their callback carries sub and input instead.
struct Change {
    QString uid;
    int channel;
    TStatusEvent status;
    float gain;
};
// One key action with its on flag; the defaulted comparison lets a whole expected sequence be
// checked with one EXPECT_EQ.
struct Action {
    int channel;
    TVFaderAction action;
    bool on;
    bool operator==(const Action&) const = default;
};

// One fader strip at its design size, offset inside a window so that window
// and widget coordinates differ.
class FaderStrip : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 500);
        fader = new TVirtualFader(&window);
        fader->setGeometry(40, 60, 83, 362);
        fader->ConsoleId = "desk";
        fader->src_id = 3;
        fader->SetFader(lumetra::test::CapPicture());
        // The strip reads time through Clock, so tests move nowMs by hand instead of sleeping.
        fader->Clock = [this] { return nowMs; };
        fader->OnManualPosition = [this](const QString& uid, int ch, TStatusEvent s, float g) {
            changes.push_back({uid, ch, s, g});
        };
        fader->OnAction = [this](const QString&, int ch, TVFaderAction a, bool on) {
            actions.push_back({ch, a, on});
        };
    }
    // Centre of a part, in window coordinates.
    QPointF At(const QRectF& part) const { return QPointF(fader->mapTo(&window, part.center().toPoint())); }
    // The handlers take window coordinates as floats; the tests pass points built by At, which are
    // already mapped into the window.
    void Down(QPointF p) { fader->MouseDown(Qt::LeftButton, {}, float(p.x()), float(p.y())); }
    void Move(QPointF p) { fader->MouseMove({}, float(p.x()), float(p.y())); }
    void Up(QPointF p) { fader->MouseUp(Qt::LeftButton, {}, float(p.x()), float(p.y())); }
    // Drags from the cap's centre by dy in 8-px steps; returns the last point.
    QPointF Drag(double dy) {
        QPointF p = At(fader->CapRect());
        Down(p);
        // Example: dy = -600 gives 600/8 + 1 = 76 moves of about -7.9 px each; the +1 keeps at
        // least one move when |dy| is under 8.
        const int steps = int(std::abs(dy) / 8) + 1;
        for (int i = 0; i < steps; ++i) {
            p.ry() += dy / steps;
            Move(p);
        }
        return p;
    }
    // A console channel with only id, gain and name set; every other field keeps its default.
    static TConsoleChannel Channel(int id, float gain) {
        TConsoleChannel c;
        c.id = id;
        c.gain = gain;
        c.name = "MIC 1";
        return c;
    }

    QWidget window;
    TVirtualFader* fader = nullptr;
    qint64 nowMs = 1'000'000;
    std::vector<Change> changes;
    std::vector<Action> actions;
};

TEST_F(FaderStrip, DragClampsAtBothEndsAndReleaseResendsTheLevel) {
    // Drags far past the top of travel; the test expects the level to stop at +10 dB and every
    // report to stay at or below it.
    const QPointF top = Drag(-600);
    EXPECT_EQ(fader->dB(), 10.0f);
    ASSERT_FALSE(changes.empty());
    for (const Change& c : changes) {
        EXPECT_EQ(c.uid, "desk");
        EXPECT_EQ(c.channel, 3);
        EXPECT_EQ(c.status, seUNCHANGED);
        EXPECT_LE(c.gain, 10.0f);
    }
    EXPECT_EQ(changes.back().gain, 10.0f);
    // Pushing on at the end sends nothing more; the level does not change.
    const size_t atTop = changes.size();
    Move(top - QPointF(0, 10));
    EXPECT_EQ(changes.size(), atTop);
    EXPECT_EQ(fader->Title(), "+10.0dB");

    // The release point is the window's corner, outside the strip, yet the test expects one more
    // unchanged-status report carrying the final level.
    Up(QPointF(0, 0)); // released anywhere: one more command with the level
    ASSERT_EQ(changes.size(), atTop + 1);
    EXPECT_EQ(changes.back().gain, 10.0f);
    EXPECT_FALSE(fader->IsBusy());

    changes.clear();
    // Drags 800 px down; the test expects the bottom of travel at -80 dB.
    Drag(+800);
    EXPECT_EQ(fader->dB(), -80.0f);
    EXPECT_EQ(changes.back().gain, -80.0f);
    // The levels are continuous, not stepped.
    bool fractional = false;
    // A gain whose double has a fractional part lies off the half-dB grid. One such value shows
    // the fader is not stepped, unlike the mixer below.
    for (const Change& c : changes)
        fractional = fractional || std::fmod(double(c.gain) * 2, 1.0) != 0;
    EXPECT_TRUE(fractional);
}

TEST_F(FaderStrip, FingerSlidingOffSidewaysStopsMovingTheCap) {
    QPointF p = Drag(-20);
    const float held = fader->dB();
    const size_t n = changes.size();
    p.rx() += 70; // beyond the cap grown by 25 px
    Move(p);
    p.ry() -= 10;
    Move(p);
    // The second move is outside the cap's hit area, so neither the level nor the report count may
    // change.
    EXPECT_EQ(fader->dB(), held);
    EXPECT_EQ(changes.size(), n);
    // A touch beside the cap starts no drag at all.
    Up(p);
    changes.clear();
    const QRectF cap = fader->CapRect();
    // 8 px right of the cap's edge, level with its centre. The widened area applies only to a
    // finger already dragging, so the test expects no drag to start here.
    Down(QPointF(fader->mapTo(&window, QPoint(int(cap.right()) + 8, int(cap.center().y())))));
    EXPECT_FALSE(fader->Dragging());
}

TEST_F(FaderStrip, ConsoleUpdatesDuringADragChangeKeysButNotTheLevel) {
    // Gives the strip a known console level of -20 dB before the drag moves it.
    fader->SetChannel(Channel(3, -20));
    EXPECT_EQ(fader->dB(), -20.0f);
    Drag(-40);
    const float dragged = fader->dB();
    ASSERT_NE(dragged, -20.0f);

    TConsoleChannel c = Channel(3, -30);
    c.pgm2 = true;
    c.On_State = true;
    c.name = "GUEST";
    // A console update arriving mid-drag: the test expects the keys, on state and name to be taken
    // from it while the dragged level is kept.
    fader->SetChannel(c);
    EXPECT_EQ(fader->dB(), dragged);
    EXPECT_TRUE(fader->Pgm(2));
    EXPECT_TRUE(fader->IsOn());
    EXPECT_EQ(fader->Caption(), "GUEST");
    EXPECT_EQ(fader->Title(), lumetra::fader::FormatLevel(dragged)); // the level shows while held

    // Other channels are not ours.
    fader->SetChannel(Channel(4, 5));
    EXPECT_EQ(fader->Caption(), "GUEST");

    Up(At(fader->CapRect()));
    fader->SetChannel(c); // right after the release the console's level counts again
    EXPECT_EQ(fader->dB(), -30.0f);
    EXPECT_EQ(fader->Title(), "GUEST");
    // A gain below the travel shows the cap at the bottom.
    fader->SetChannel(Channel(3, -95));
    EXPECT_EQ(fader->dB(), -80.0f);
}

TEST_F(FaderStrip, BusyWindowAfterTheLastMoveWithoutRelease) {
    fader->SetChannel(Channel(3, 0));
    QPointF p = Drag(-30);
    const float dragged = fader->dB();
    // The finger stays down: busy whatever the time.
    nowMs += 5000;
    fader->SetChannel(Channel(3, -50));
    EXPECT_EQ(fader->dB(), dragged);
    // Only the release ends the hold. The same -50 dB sent right after, with no time passing, is
    // expected to apply at once; the mixer instead lets the console through after a still finger
    // rests 2.6 s.
    Up(p);
    fader->SetChannel(Channel(3, -50));
    EXPECT_EQ(fader->dB(), -50.0f);
}

TEST_F(FaderStrip, KeysOnlyAskTheConsole) {
    const auto l = fader->StripLayout();
    Down(At(l.onOff));
    Up(At(l.onOff));
    // The press sends the ON status with a gain of -1000, and the release adds the usual level
    // report.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].status, seON);
    EXPECT_EQ(changes[0].gain, -1000.0f);
    EXPECT_EQ(changes[1].status, seUNCHANGED); // the release still resends the level
    // The strip does not change its own on state; it waits for the console's answer through
    // SetChannel.
    EXPECT_FALSE(fader->IsOn());

    for (int n = 1; n <= 4; ++n) {
        Down(At(l.pgm[size_t(n - 1)]));
        Up(At(l.pgm[size_t(n - 1)]));
    }
    Down(At(l.pfl));
    Up(At(l.pfl));
    Down(At(l.options));
    Up(At(l.options));
    // Each key asks for on=true because none is lit yet. PGM, PFL and options report through
    // OnAction, not the position callback.
    EXPECT_EQ(actions, (std::vector<Action>{{3, vfaPGM1, true},
                                            {3, vfaPGM2, true},
                                            {3, vfaPGM3, true},
                                            {3, vfaPGM4, true},
                                            {3, vfaPFL, true},
                                            {3, vfaOptions, true}}));
    EXPECT_FALSE(fader->Pgm(1));
    EXPECT_FALSE(fader->Pfl());

    // With the console's answer the ON key reads OFF -> asks for OFF next.
    TConsoleChannel c = Channel(3, 0);
    c.On_State = true;
    c.pgm1 = true;
    // With On_State and pgm1 lit by the console, the same keys now ask for the opposite state.
    fader->SetChannel(c);
    changes.clear();
    actions.clear();
    Down(At(l.onOff));
    // Only presses are sent here: each request goes out on Down, not on Up.
    Down(At(l.pgm[0]));
    EXPECT_EQ(changes[0].status, seOFF);
    EXPECT_EQ(actions, (std::vector<Action>{{3, vfaPGM1, false}}));
}

TEST_F(FaderStrip, TalkbackIsPushToTalk) {
    const QRectF key = fader->StripLayout().talkback;
    // Talkback changes state at once on press, unlike ON and PGM, which wait for the console.
    Down(At(key));
    EXPECT_TRUE(fader->Talkback());
    Up(At(key));
    EXPECT_FALSE(fader->Talkback());
    EXPECT_EQ(actions, (std::vector<Action>{{3, vfaTALKBACK, true}, {3, vfaTALKBACK, false}}));

    // Lifted elsewhere: stays on.
    actions.clear();
    Down(At(key));
    // Released over the header rather than the key: the test expects no off action, and talkback
    // stays on.
    Up(At(fader->StripLayout().header));
    EXPECT_TRUE(fader->Talkback());
    EXPECT_EQ(actions, (std::vector<Action>{{3, vfaTALKBACK, true}}));
}

TEST_F(FaderStrip, DraggingRepaintsOnTheCachedBackground) {
    // The window must be shown and exposed so that repaint really paints. BackgroundBuilds counts
    // how often the track background was built.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QPointF p = At(fader->CapRect());
    Down(p);
    for (int i = 0; i < 10; ++i) {
        p.ry() -= 3;
        Move(p);
        fader->repaint();
    }
    // Ten moves and repaints reuse one background; only the resize below forces a second build.
    EXPECT_EQ(fader->Track().BackgroundBuilds(), 1);
    fader->resize(120, 600);
    fader->repaint();
    EXPECT_EQ(fader->Track().BackgroundBuilds(), 2);
}

// ---- mixer ----

class MixerStrip : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(300, 500);
        mixer = new TVirtualMixer(&window);
        mixer->setGeometry(20, 30, 80, 359);
        mixer->ConsoleID = "desk";
        mixer->SetVMixSub("2");
        mixer->SetVMixIn("3");
        mixer->SetFader(lumetra::test::CapPicture());
        mixer->Clock = [this] { return nowMs; };
        // The callback checks that every report carries the sub and input set above. The Change it
        // records keeps only the status and gain.
        mixer->SetOnManualPosition(
            [this](const QString&, const QString& sub, const QString& in, TStatusEvent s, float g) {
                EXPECT_EQ(sub, "2");
                EXPECT_EQ(in, "3");
                changes.push_back({QString(), 0, s, g});
            });
    }
    QPointF At(const QRectF& part) const { return QPointF(mixer->mapTo(&window, part.center().toPoint())); }
    void Down(QPointF p) { mixer->MouseDown(Qt::LeftButton, {}, float(p.x()), float(p.y())); }
    void Move(QPointF p) { mixer->MouseMove({}, float(p.x()), float(p.y())); }
    void Up(QPointF p) { mixer->MouseUp(Qt::LeftButton, {}, float(p.x()), float(p.y())); }

    QWidget window;
    TVirtualMixer* mixer = nullptr;
    qint64 nowMs = 1'000'000;
    std::vector<Change> changes;
};

TEST_F(MixerStrip, StartsAtZeroOffAndItsKeyAnswersAtOnce) {
    EXPECT_EQ(mixer->DbText(), "0.0dB");
    EXPECT_FALSE(mixer->GetIsOn());
    Down(At(mixer->StripLayout().onOff));
    // Unlike the fader, the mixer's ON key flips its own state immediately while sending the same
    // seON request.
    EXPECT_TRUE(mixer->GetIsOn());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].status, seON);
    EXPECT_EQ(changes[0].gain, -1000.0f);
    EXPECT_TRUE(mixer->IsInteracting()); // the console's older state is held off a moment
    nowMs += 250;
    EXPECT_FALSE(mixer->IsInteracting());
}

TEST_F(MixerStrip, HalfDbStepsAndTheHeldFingerWindow) {
    QPointF p = At(mixer->CapRect());
    Down(p);
    EXPECT_FALSE(mixer->IsInteracting()); // a touch alone changes nothing yet
    for (int i = 0; i < 6; ++i) {
        // Six 7-px steps up the travel; every reported gain must sit on the half-dB grid, so gain
        // times two has no fraction.
        p.ry() -= 7;
        Move(p);
    }
    ASSERT_FALSE(changes.empty());
    for (const Change& c : changes) {
        EXPECT_EQ(c.status, seUNCHANGED);
        EXPECT_EQ(std::fmod(double(c.gain) * 2, 1.0), 0.0) << c.gain;
    }
    EXPECT_EQ(mixer->DbText(), lumetra::fader::FormatLevel(mixer->dB()));
    EXPECT_TRUE(mixer->IsInteracting());
    nowMs += 2600; // a finger resting still lets the console through again
    EXPECT_FALSE(mixer->IsInteracting());
    Up(p);
    EXPECT_EQ(changes.back().gain, mixer->dB());
    // The release resends the final level and opens a short hold, which the test expects closed
    // 201 ms later.
    EXPECT_TRUE(mixer->IsInteracting());
    nowMs += 201;
    EXPECT_FALSE(mixer->IsInteracting());
}

TEST_F(MixerStrip, MasterHasNoOnOffKey) {
    // With the input set to MASTER the ON key is hidden, and a touch where it would be sends
    // nothing and leaves the strip off.
    mixer->SetVMixIn("MASTER");
    EXPECT_FALSE(mixer->OnOffVisible());
    Down(At(mixer->StripLayout().onOff));
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(mixer->GetIsOn());
    // SetdB clamps to the top of travel, so 25 reads back as +10.
    mixer->SetdB(25);
    EXPECT_EQ(mixer->dB(), 10.0f);
    EXPECT_EQ(mixer->DbText(), "+10.0dB");
}

// ---- building from a layout ----

class RecordingHost : public IPageHost, public IConsoleCommands {
public:
    // Page host that gives out the temporary work directory and records the strips' console
    // requests in two lists.
    explicit RecordingHost(QString dir) : FDir(std::move(dir)) {}
    QString WorkDir() const override { return FDir; }
    // Console returns the host itself, so the page wires the strips' events straight into these
    // lists.
    IConsoleCommands& Console() override { return *this; }
    void OnVFaderChange(const QString& uid, int ch, TStatusEvent s, float g) override {
        faderChanges.push_back({uid, ch, s, g});
    }
    void OnVMixChange(const QString& uid, const QString&, const QString&, TStatusEvent s, float g) override {
        mixChanges.push_back({uid, 0, s, g});
    }
    std::vector<Change> faderChanges;
    std::vector<Change> mixChanges;

private:
    QString FDir;
};

TEST(FaderLayout, BuildsBothTypesAndDropsThemWithoutACap) {
    RegisterBasicWidgets();
    RegisterFaderWidgets();
    TempWorkDir dir;
    // The type names differ in case and the mixer's input is "Master". The test expects both
    // strips built, the mixer's on/off key hidden, and the fader's channel taken from the nested
    // item uid.
    const QByteArray layout = R"({"content":[
      {"type":"VirtualFader","left":10,"top":20,"width":90,"height":400,"backgroundcolor":"#102030",
       "hardware":{"hardware":{"uid":"desk"},"item":{"uid":7}}},
      {"type":"virtualmixer","left":110,"top":20,"width":80,"height":360,"console":{"uid":"desk"},
       "vmix_sub":"1","vmix_in":"Master","text":"SUB 1"},
      {"type":"freetext","text":"after"}]})";
    dir.write("layouts/p.json", layout);
    QWidget tab;
    RecordingHost host(dir.path());
    TPageDefinition page(&tab, &host);

    // No fader.png yet: neither strip is built, the rest of the page is.
    ASSERT_TRUE(page.LoadFromFile(dir.file("layouts/p.json")));
    EXPECT_TRUE(page.List(TWidgetList::Axia).isEmpty());
    EXPECT_EQ(page.List(TWidgetList::StdObjects).size(), 1);

    // Saving the cap picture as fader.png in the work directory is what lets the second load build
    // both strips.
    ASSERT_TRUE(lumetra::test::CapPicture().save(dir.file("fader.png"), "PNG"));
    ASSERT_TRUE(page.LoadFromFile(dir.file("layouts/p.json")));
    const auto faders = page.WidgetsOf<TVirtualFader>(TWidgetList::Axia);
    const auto mixers = page.WidgetsOf<TVirtualMixer>(TWidgetList::Axia);
    ASSERT_EQ(faders.size(), 1);
    ASSERT_EQ(mixers.size(), 1);
    TVirtualFader* f = faders[0];
    EXPECT_EQ(f->geometry(), QRect(10, 20, 90, 400));
    EXPECT_EQ(f->src_id, 7);
    EXPECT_EQ(f->GetConsoleId(), "desk");
    EXPECT_TRUE(f->SupportsHardwareId("desk"));
    // The hardware id match is case sensitive.
    EXPECT_FALSE(f->SupportsHardwareId("Desk"));
    // 0xFF102030 is the layout's #102030 with full alpha.
    EXPECT_EQ(f->BackgroundColor.rgba(), 0xFF102030u);
    EXPECT_FALSE(f->Track().Cap().isNull());
    TVirtualMixer* m = mixers[0];
    EXPECT_EQ(m->GetVMixSub(), "1");
    EXPECT_FALSE(m->OnOffVisible());
    EXPECT_EQ(m->Text(), "SUB 1");
    EXPECT_EQ(m->BackgroundColor.rgba(), 0xFFFFFFFFu); // absent colour: white

    // The strips' events reach the host.
    const QPoint onOff = f->StripLayout().onOff.center().toPoint();
    // The handlers take coordinates in the tab, the strips' parent here, so the on/off centre is
    // mapped into it.
    f->MouseDown(Qt::LeftButton, {}, float(f->mapTo(&tab, onOff).x()), float(f->mapTo(&tab, onOff).y()));
    ASSERT_EQ(host.faderChanges.size(), 1u);
    EXPECT_EQ(host.faderChanges[0].uid, "desk");
    EXPECT_EQ(host.faderChanges[0].channel, 7);
    // A mixer release anywhere, even at the tab's corner, still sends one level report to the
    // host.
    m->MouseUp(Qt::LeftButton, {}, 0, 0);
    ASSERT_EQ(host.mixChanges.size(), 1u);
}

} // namespace
