#include "LivewireSmartManager.h"
#include "MeterLevels.h"
#include "PaintRecorder.h"
#include "VuMeter.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Clock {
    qint64 ms = 1000;
    TMeterLevels::Clock fn() {
        return [this] { return ms; };
    }
};

// Tables with one source whose stream carries the given peaks (tenths of a dB).
TLivewireSmartManagerPtr Tables(int peakLeft, int peakRight) {
    auto t = std::make_shared<TLivewireSmartManager>();
    TLiveWireInformations info;
    t->AddSource(QStringLiteral("3"), QStringLiteral("239.192.0.5"), QStringLiteral("MIC 1"), info);
    t->AddDestination(QStringLiteral("2"), QString(), QStringLiteral("Unrouted"), 0, info);
    TLiveWireInformations levels;
    t->GetLiveWireFromId(5, levels);
    levels.PeakLeft = peakLeft;
    levels.PeakRight = peakRight;
    t->AddVuMeter(5, levels);
    return t;
}

} // namespace

TEST(MeterLevels, PeakHoldsForTwoAndAHalfSecondsThenFallsPerEvent) {
    Clock clock;
    TMeterLevels m(clock.fn());
    m.FeedDb(-3, -3);
    EXPECT_FLOAT_EQ(m.Left().peak, -3);
    for (qint64 t : {500, 1500, 2500}) { // quieter events inside the hold time
        clock.ms = 1000 + t;
        m.FeedDb(-20, -20);
        EXPECT_FLOAT_EQ(m.Left().peak, -3) << t;
    }
    clock.ms = 1000 + 2501;
    m.FeedDb(-20, -20);
    EXPECT_FLOAT_EQ(m.Left().peak, -3.5);
    m.FeedDb(-20, -20);
    EXPECT_FLOAT_EQ(m.Left().peak, -4.0);
    m.FeedDb(-1, -20); // a new peak holds again
    EXPECT_FLOAT_EQ(m.Left().peak, -1);
    EXPECT_FLOAT_EQ(m.Right().peak, -4.5);
    m.FeedDb(-20, -20);
    EXPECT_FLOAT_EQ(m.Left().peak, -1);
}

TEST(MeterLevels, BallisticsRiseFastAndSettle) {
    TMeterLevels::Channel c; // starts at -60
    TMeterLevels::FeedVu(c, 0);
    EXPECT_NEAR(c.vu, -42.43, 0.01); // -sqrt((3600 + 0) / 2)
    float last = c.vu;
    for (int i = 0; i < 20; ++i) {
        TMeterLevels::FeedVu(c, -10);
        EXPECT_LE(std::abs(c.vu + 10), std::abs(last + 10) + 1e-4);
        last = c.vu;
    }
    EXPECT_NEAR(c.vu, -10, 0.05);
    // Above 0 dB is a full bar, not a level mirrored below 0 dB.
    for (int i = 0; i < 40; ++i)
        TMeterLevels::FeedVu(c, 6);
    EXPECT_NEAR(c.vu, 0, 0.01);
}

TEST(MeterLevels, RecordsFromTheTables) {
    Clock clock;
    TMeterLevels m(clock.fn());
    const auto tables = Tables(-35, 42);
    m.Feed(tables.get(), QStringLiteral("src-3"));
    EXPECT_FLOAT_EQ(m.Left().peak, -3.5f);
    EXPECT_FLOAT_EQ(m.Right().peak, 4.2f); // above 0 dB is kept for the marker
    // Unknown source, and a destination listening to no stream: silence.
    for (const char* key : {"src-99", "dst-2"}) {
        TMeterLevels s(clock.fn());
        s.Feed(tables.get(), QString::fromLatin1(key));
        EXPECT_FLOAT_EQ(s.Left().peak, -60) << key;
        EXPECT_LT(s.Left().vu, -60) << key;
    }
}

TEST(MeterGeometry, LayoutAndSegments) {
    const TMeterGeometry g(100, 300, 15);
    EXPECT_EQ(g.title, QRectF(0, 0, 100, 25));
    EXPECT_EQ(g.left, QRectF(70.0 / 3, 35, 15, 255));
    EXPECT_EQ(g.right.left(), 2 * 70.0 / 3 + 15);
    EXPECT_EQ(TMeterGeometry::Y(g.left, 0), g.left.top());
    EXPECT_EQ(TMeterGeometry::Y(g.left, 12), g.left.top()); // above 0 dB: the top
    EXPECT_EQ(TMeterGeometry::Y(g.left, -60), g.left.bottom());
    EXPECT_EQ(TMeterGeometry::Y(g.left, -100), g.left.bottom());
    // -20 dB sits 85 px down; -21 dB (89.25 px) rounds down the bar to the next segment.
    EXPECT_EQ(TMeterGeometry::Y(g.left, -20), g.left.top() + 85);
    EXPECT_EQ(TMeterGeometry::Y(g.left, -21), g.left.top() + 90);
}

TEST(VuMeter, RepaintsOnlyWhenShownAndAtMostOncePerFrame) {
    Clock clock;
    QWidget page;
    page.resize(300, 400);
    TVuMeter meter(&page, clock.fn());
    meter.SourceId = QStringLiteral("src-3");
    meter.setGeometry(10, 10, 90, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    TMeterRepaintDriver::Instance().Flush();
    QCoreApplication::processEvents();
    const int before = meter.PaintCount();
    EXPECT_EQ(meter.BackgroundBuilds(), 1);

    const auto tables = Tables(-35, -35);
    meter.SetMeter(tables, false); // hidden page: values taken, no repaint
    TMeterRepaintDriver::Instance().Flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(meter.PaintCount(), before);
    EXPECT_FLOAT_EQ(meter.PeakLeft(), -3.5f);

    for (int i = 0; i < 5; ++i) // five events inside one frame
        meter.SetMeter(tables, true);
    EXPECT_EQ(TMeterRepaintDriver::Instance().Pending(), 1);
    TMeterRepaintDriver::Instance().Flush();
    QCoreApplication::processEvents();
    EXPECT_EQ(meter.PaintCount(), before + 1);
    EXPECT_EQ(meter.BackgroundBuilds(), 1); // the static part is cached

    meter.resize(120, 300);
    QCoreApplication::processEvents();
    meter.repaint();
    EXPECT_EQ(meter.BackgroundBuilds(), 2);
    EXPECT_TRUE(meter.SupportsHardwareId(QString())); // case-insensitive, empty uid
    meter.ConsoleID = QStringLiteral("Studio-A");
    EXPECT_TRUE(meter.SupportsHardwareId(QStringLiteral("studio-a")));
}

TEST(VuMeter, UnknownSourceShowsEmptyBarsAndHotLevelsFullOnes) {
    Clock clock;
    TVuMeter meter(nullptr, clock.fn());
    meter.resize(80, 260);
    meter.ColorAlert = Qt::red;
    meter.ColorNormal = Qt::green;
    meter.PeakColor = Qt::yellow;
    meter.DarkAlpha = 1.0;
    meter.SourceId = QStringLiteral("src-404");
    const auto tables = Tables(60, 60);
    meter.SetMeter(tables, false);
    const TMeterGeometry g(80, 260, 15);
    auto pixel = [&](qreal y) {
        const QImage img = meter.grab().toImage();
        return QColor(img.pixel(int(g.left.center().x()), int(y)));
    };
    EXPECT_EQ(pixel(g.left.top() + 3), QColor(Qt::black)); // fully veiled
    EXPECT_EQ(pixel(g.left.bottom() - 8), QColor(Qt::black));
    EXPECT_EQ(pixel(g.left.bottom() - 3), QColor(Qt::yellow)); // the marker rests on the floor

    meter.SourceId = QStringLiteral("src-3");
    for (int i = 0; i < 40; ++i)
        meter.SetMeter(tables, false);
    EXPECT_EQ(pixel(g.left.top() + 3), QColor(Qt::red)); // lit to the top
    EXPECT_EQ(pixel(g.left.bottom() - 3), QColor(Qt::green));
    EXPECT_EQ(pixel(g.left.center().y()), QColor(Qt::green));
    EXPECT_EQ(pixel(g.left.top() - 3), QColor(Qt::yellow)); // marker just above the top
}

// Most reports move one bar by a segment, or none: only a bar that moved is
// repainted, and a report that moves nothing asks for no repaint at all.
TEST(VuMeter, RepaintsOnlyTheBarThatMoved) {
    Clock clock;
    QWidget page;
    page.resize(300, 400);
    TVuMeter meter(&page, clock.fn());
    meter.SourceId = QStringLiteral("src-3");
    meter.setGeometry(10, 10, 90, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto frame = [] {
        TMeterRepaintDriver::Instance().Flush();
        QCoreApplication::processEvents();
    };
    frame();
    // Steady levels settle within a few reports; after that nothing moves.
    int settledAfter = -1;
    for (int i = 0; i < 50 && settledAfter < 0; ++i) {
        meter.SetMeter(Tables(-200, -200), true);
        if (TMeterRepaintDriver::Instance().Pending() == 0)
            settledAfter = i;
        frame();
    }
    ASSERT_GE(settledAfter, 0);

    lumetra::test::PaintRecorder paints;
    const TMeterGeometry g(meter.width(), meter.height(), meter.BarSize);
    meter.SetMeter(Tables(-200, -60), true); // the right channel rises
    frame();
    const QList<QRegion> painted = paints.Of(&meter);
    ASSERT_EQ(painted.size(), 1);
    EXPECT_TRUE(painted[0].intersects(g.right.toAlignedRect()));
    EXPECT_FALSE(painted[0].intersects(g.left.toAlignedRect()));
    EXPECT_FALSE(painted[0].intersects(g.title.toAlignedRect()));
}
