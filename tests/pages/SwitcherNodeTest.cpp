// A switcher wired to the xNode driver, and the driver to a node on a
// loopback address that keeps its output trims at 0 dB whatever it is sent.
#include "AxiaXNode.h"
#include "LinePeer.h"
#include "Switcher.h"
#include "TestSupport.h"
#include "XNodeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using lumetra::test::LinePeer;
using lumetra::test::WaitFor;

namespace {

const QByteArray kTrimmedDst = "DST 1 NAME:\"Air 1\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:0\r\n";

// The main window's part: a destination's report goes to its switcher.
class SwitcherWiring : public lumetra::test::RecordingListener {
public:
    explicit SwitcherWiring(TSwitcher* sw) : FSwitcher(sw) {}
    void SwitcherEvent(const ITalvoHardwarePtr& d, const QString& key,
                       const TLivewireSnapshotPtr& s) override {
        RecordingListener::SwitcherEvent(d, key, s);
        TSimpleLivewire found;
        if (s && s->FindDestination(key, found))
            FSwitcher->SetSwitcher(found.id, found.livewireid, found.gain);
    }

private:
    TSwitcher* FSwitcher;
};

class SwitcherWithNode : public ::testing::Test {
protected:
    void Start(const QString& address, bool echoGains) {
        window.resize(400, 400);
        sw = new TSwitcher(&window);
        sw->setGeometry(20, 20, 264, 224);
        sw->AllowGain = true;
        sw->ConsoleID = QStringLiteral("node");
        sw->UnitId = QStringLiteral("dst-1");
        peer.SetHook([echoGains](const QString& line) -> QByteArray {
            if (line == "DST" || line == "DST 1")
                return line == "DST" ? "BEGIN\r\n" + kTrimmedDst + "END\r\n" : kTrimmedDst;
            if (echoGains && line.startsWith("DST 1 OUGN:"))
                return kTrimmedDst;
            return {};
        });
        ASSERT_TRUE(peer.Listen(address, TAxiaXNode::LwrpPort));
        driver = std::make_shared<TAxiaXNode>(address);
        driver->SetUID("node");
        driver->SetClock([this] { return nowMs.load(); });
        wiring = std::make_shared<SwitcherWiring>(sw);
        driver->RegisterEventListener(wiring);
        sw->OnGainAdjustment = [this](const QString& uid, const QString& key, float gain) {
            driver->SetGain(uid, key, gain);
        };
        ASSERT_TRUE(driver->Start());
        ASSERT_TRUE(WaitFor([&] { return !wiring->Of("SWITCH").empty(); }));
    }
    // Slides the finger 13 steps to the left (-6.5 dB) and keeps it down.
    void SlideDown() {
        const TSwitcherGeometry g(sw->width(), sw->height());
        QPointF p = sw->mapTo(&window, g.gainZone.center());
        sw->MouseDown(Qt::LeftButton, {}, float(p.x()), float(p.y()));
        for (int i = 0; i < 13; ++i) {
            p.rx() -= TGainSlide::StepPx;
            sw->MouseMove({}, float(p.x()), float(p.y()));
        }
        ASSERT_FLOAT_EQ(sw->Gain(), -6.5f);
        ASSERT_TRUE(peer.WaitForLines([](const QStringList& l) { return l.contains("DST 1 OUGN:-65"); }));
    }
    void Lift() { sw->MouseUp(Qt::LeftButton, {}, 0, 0); }
    void TearDown() override {
        if (driver)
            driver->Stop();
        peer.Stop();
    }

    QWidget window;
    TSwitcher* sw = nullptr;
    LinePeer peer;
    std::atomic<qint64> nowMs{0};
    std::shared_ptr<TAxiaXNode> driver;
    std::shared_ptr<SwitcherWiring> wiring;
};

} // namespace

TEST_F(SwitcherWithNode, EchoesDuringTheSlideAreShownAtRelease) {
    Start(QStringLiteral("127.0.13.1"), true);
    SlideDown();
    // Every echo says 0 dB; one that reaches the switcher after this point
    // (this line or an earlier echo) arrives while the finger is down.
    wiring->Clear();
    ASSERT_TRUE(peer.Send(kTrimmedDst));
    ASSERT_TRUE(WaitFor([&] { return !wiring->Of("SWITCH").empty(); }));
    EXPECT_FLOAT_EQ(sw->Gain(), -6.5f); // the finger still holds it
    Lift();
    // At release, no time later: the node's 0 dB, not the finger's -6.5.
    EXPECT_FLOAT_EQ(sw->Gain(), 0.0f);
}

TEST_F(SwitcherWithNode, ASilentNodeIsAskedAndItsAnswerShownWithinASecond) {
    Start(QStringLiteral("127.0.13.2"), false);
    SlideDown();
    Lift();
    EXPECT_FLOAT_EQ(sw->Gain(), -6.5f); // nothing said yet
    // Well within a second of the driver's clock after the last change.
    nowMs += TAxiaXNode::GainEchoWaitMs;
    static_assert(TAxiaXNode::GainEchoWaitMs < 1000);
    driver->AskUnansweredGains();
    ASSERT_TRUE(WaitFor([&] { return sw->Gain() == 0.0f; }));
    EXPECT_EQ(peer.Lines().count("DST 1"), 1);
}
