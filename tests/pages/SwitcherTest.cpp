#include "Switcher.h"
#include "LivewireSnapshot.h"
#include "PaintRecorder.h"
#include "VuMeter.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Selection {
    QString uid, key;
    int lwid;
    float gain;
};

class SwitcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(400, 400);
        sw = new TSwitcher(&window);
        sw->setGeometry(50, 20, 264, 224);
        sw->ConsoleID = QStringLiteral("node-1");
        sw->UnitId = QStringLiteral("dst-4");
        sw->AddItem(101, QStringLiteral("STUDIO A PGM"), -3.0f);
        sw->AddItem(102, QStringLiteral("STUDIO B PGM"), 0.0f);
        sw->OnSwitchSelection = [this](const QString& u, const QString& k, int l, float g) {
            selections.push_back({u, k, l, g});
        };
        sw->OnGainAdjustment = [this](const QString&, const QString& k, float g) {
            EXPECT_EQ(k, QStringLiteral("dst-4"));
            gains.push_back(g);
        };
    }
    // A point of the window (the coordinates touch handlers get).
    QPointF RowPoint(int row) const {
        const TSwitcherGeometry g(sw->width(), sw->height());
        return sw->mapTo(&window, g.Row(row).center());
    }
    QPointF StripPoint(qreal dx) const {
        const TSwitcherGeometry g(sw->width(), sw->height());
        return sw->mapTo(&window, g.gainZone.center() + QPointF(dx, 0));
    }
    void Down(QPointF p) { sw->MouseDown(Qt::LeftButton, {}, float(p.x()), float(p.y())); }
    void Move(QPointF p) { sw->MouseMove({}, float(p.x()), float(p.y())); }
    void Up(QPointF p) { sw->MouseUp(Qt::LeftButton, {}, float(p.x()), float(p.y())); }

    QWidget window;
    TSwitcher* sw = nullptr;
    std::vector<Selection> selections;
    std::vector<float> gains;
};

} // namespace

TEST_F(SwitcherTest, ATapSwitchesNothingAndAOneSecondHoldSwitchesOnce) {
    Down(RowPoint(1));
    Up(RowPoint(1)); // released before the second
    EXPECT_FALSE(sw->SelectionTimer().IsActive());
    sw->SelectionTimer().FireNow();
    EXPECT_TRUE(selections.empty());

    Down(RowPoint(0));
    ASSERT_TRUE(sw->SelectionTimer().IsActive());
    EXPECT_EQ(sw->SelectionTimer().IntervalMs(), 1000);
    sw->SelectionTimer().FireNow();
    sw->SelectionTimer().FireNow();
    Up(RowPoint(0));
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].uid, QStringLiteral("node-1"));
    EXPECT_EQ(selections[0].key, QStringLiteral("dst-4"));
    EXPECT_EQ(selections[0].lwid, 101);
    EXPECT_FLOAT_EQ(selections[0].gain, -3.0f);
}

TEST_F(SwitcherTest, GainSlide) {
    const struct {
        float start;
        std::vector<qreal> moves; // x offsets from the touch-down point
        std::vector<float> raised;
    } cases[] = {
        {0.0f, {10}, {0.5f}},               // 10 px right: +0.5 dB
        {0.0f, {-10, -20}, {-0.5f, -1.0f}}, // left lowers
        {0.0f, {4}, {}},                    // under half a step
        {0.0f, {50}, {}},                   // a jump changes nothing
        {0.0f, {40}, {2.0f}},               // 40 px is still a slide
        {19.5f, {10, 20}, {20.0f}},         // clamps at +20
        {-99.5f, {-10, -20}, {-100.0f}},    // and at -100
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " first move " << c.moves.front());
        sw->AllowGain = true;
        sw->SetSwitcher(QStringLiteral("dst-4"), 0, c.start);
        gains.clear();
        Down(StripPoint(0));
        ASSERT_TRUE(sw->Sliding());
        for (qreal dx : c.moves)
            Move(StripPoint(dx));
        Up(StripPoint(0));
        EXPECT_FALSE(sw->Sliding());
        EXPECT_EQ(gains, c.raised);
        EXPECT_FLOAT_EQ(sw->Gain(), c.raised.empty() ? c.start : c.raised.back());
    }
    EXPECT_TRUE(selections.empty());
}

TEST_F(SwitcherTest, DeviceGainWaitsForTheFingerAndThenWins) {
    sw->AllowGain = true;
    Down(StripPoint(0));
    sw->SetSwitcher(QStringLiteral("DST-4"), 102, -12.0f); // key compared without case
    EXPECT_FLOAT_EQ(sw->Gain(), 0.0f);
    EXPECT_EQ(sw->SelectedIndex(), 1); // the routed source still updates
    Move(StripPoint(10));
    EXPECT_FLOAT_EQ(sw->Gain(), 0.5f);
    sw->SetSwitcher(QStringLiteral("dst-4"), 102, -3.0f);
    EXPECT_FLOAT_EQ(sw->Gain(), 0.5f);
    // Lifted: the strip shows the device's last word, not the finger's.
    Up(StripPoint(10));
    EXPECT_FLOAT_EQ(sw->Gain(), -3.0f);
    sw->SetSwitcher(QStringLiteral("dst-4"), 102, -12.0f);
    EXPECT_FLOAT_EQ(sw->Gain(), -12.0f);
    // A slide the device said nothing about keeps the finger's value until
    // the device answers.
    Down(StripPoint(0));
    Move(StripPoint(10));
    Up(StripPoint(10));
    EXPECT_FLOAT_EQ(sw->Gain(), -11.5f);
}

TEST_F(SwitcherTest, WithoutAllowGainTheStripIsNotASlider) {
    sw->AllowGain = false;
    Down(StripPoint(0));
    EXPECT_FALSE(sw->Sliding());
    Move(StripPoint(20));
    Up(StripPoint(20));
    EXPECT_TRUE(gains.empty());
    EXPECT_FLOAT_EQ(sw->Gain(), 0.0f);
}

TEST_F(SwitcherTest, SwitcherEventsSelectTheRoutedSource) {
    sw->SetSwitcher(QStringLiteral("dst-4"), 102, 1.5f);
    EXPECT_EQ(sw->SelectedIndex(), 1);
    EXPECT_FLOAT_EQ(sw->Gain(), 1.5f);
    sw->SetSwitcher(QStringLiteral("dst-5"), 101, -7.0f); // another destination
    EXPECT_EQ(sw->SelectedIndex(), 1);
    EXPECT_FLOAT_EQ(sw->Gain(), 1.5f);
    sw->SetSwitcher(QStringLiteral("dst-4"), 999, 1.5f); // a stream not in the list
    EXPECT_EQ(sw->SelectedIndex(), -1);
}

TEST_F(SwitcherTest, MeterReadsTheDestination) {
    auto tables = std::make_shared<TLivewireSnapshot>();
    TLiveWireInformations info;
    info.Name = QStringLiteral("OUT");
    info.LiveWire = 101;
    info.PeakLeft = -60;
    info.PeakRight = -200;
    tables->Levels.insert(QStringLiteral("dst-4"), info);
    sw->SetMeter(tables, false);
    EXPECT_FLOAT_EQ(sw->Levels().Left().peak, -6.0f);
    EXPECT_FLOAT_EQ(sw->Levels().Right().peak, -20.0f);
}

// A meter tick moves two thin lines: it repaints their box, opaque, and
// nothing else of the switcher or of the page beneath it.
TEST_F(SwitcherTest, AMeterTickRepaintsOnlyTheLevelLines) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const TSwitcherGeometry g(sw->width(), sw->height());
    ASSERT_NE(sw->MeterBox(), nullptr);
    EXPECT_EQ(sw->MeterBox()->geometry(), g.meters.toAlignedRect());
    EXPECT_TRUE(sw->MeterBox()->testAttribute(Qt::WA_OpaquePaintEvent));

    TLiveWireInformations info;
    info.Name = QStringLiteral("OUT");
    info.LiveWire = 101;
    auto tick = [&](int left, int right) {
        info.PeakLeft = left;
        info.PeakRight = right;
        // Each meter report is a fresh snapshot from the driver.
        auto tables = std::make_shared<TLivewireSnapshot>();
        tables->Levels.insert(QStringLiteral("dst-4"), info);
        sw->SetMeter(tables, true);
        TMeterRepaintDriver::Instance().Flush();
        QCoreApplication::processEvents();
    };
    lumetra::test::PaintRecorder paints;
    tick(-120, -300);
    ASSERT_EQ(paints.paints.size(), 1);
    EXPECT_EQ(paints.paints[0].widget, sw->MeterBox());
    EXPECT_EQ(paints.paints[0].region, QRegion(sw->MeterBox()->rect()));

    // Levels held steady: once the lines stop moving, nothing is repainted.
    for (int i = 0; i < 60; ++i)
        tick(-120, -300);
    paints.Clear();
    tick(-120, -300);
    EXPECT_TRUE(paints.paints.isEmpty());
    // A report that changes nothing else of the switcher repaints nothing else.
    sw->SetSwitcher(QStringLiteral("dst-4"), -1, sw->Gain());
    QCoreApplication::processEvents();
    EXPECT_TRUE(paints.Of(sw).isEmpty());
}
