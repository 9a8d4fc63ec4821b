/*
 * Tests the fader geometry: the mapping between levels from +10 to −80 dB and y on the track, the
 * scale labels and level text, half-dB rounding with clamping, and strip layouts whose parts never
 * overlap at several sizes.
 */
#include "FaderGeometry.h"

#include <QList>
#include <gtest/gtest.h>

using namespace lumetra::fader;

// Checks the track's ends and its linear scale in one paint box.
TEST(FaderGeometry, TrackEndsAndLinearScale) {
    // Paint box 83 x 200: track 190 high (rounded up to a multiple of 5), 30-px margins.
    const TTrackGeometry g = TTrackGeometry::Compute(83, 200, 83);
    // The track is 34 wide, starts 4 from the top and is 190 high.
    EXPECT_EQ(g.track, QRectF(24, 4, 34, 190));
    // +10 dB maps to y 34 and −80 to 164: 130 px for 90 dB. −35 dB sits halfway and maps to 99.
    EXPECT_DOUBLE_EQ(g.LevelToY(10), 34);
    EXPECT_DOUBLE_EQ(g.LevelToY(-80), 164);
    EXPECT_DOUBLE_EQ(g.LevelToY(-35), 99);
    // Beyond the ends: the level is held at +10 / -80 and the cap stays inside the margins.
    struct Case {
        double y;
        double dB;
    } cases[] = {{-500, 10}, {34, 10}, {99, -35}, {164, -80}, {900, -80}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(g.YToLevel(c.y), c.dB) << c.y;
    // Levels from +25 down to −1000 dB all keep the cap within the track.
    for (double dB : {25.0, 10.0, 0.0, -80.0, -95.0, -1000.0}) {
        const QRectF cap = g.CapRect(QSizeF(40, 60), dB);
        EXPECT_GE(cap.top(), g.track.top()) << dB;
        EXPECT_LE(cap.bottom(), g.track.bottom()) << dB;
        // The track runs from 24 to 58, so its centre is 41, and a 40-px cap starts at 21.
        EXPECT_DOUBLE_EQ(cap.left(), 21) << dB; // centred on the 34-px track
    }
    // The unity band spans +3 .. -3 dB across the strip.
    EXPECT_DOUBLE_EQ(g.unityBand.top(), g.LevelToY(3));
    // The bottom of the unity band sits at −3 dB.
    EXPECT_DOUBLE_EQ(g.unityBand.bottom(), g.LevelToY(-3));
    // The band spans 81 of the 83-px width.
    EXPECT_DOUBLE_EQ(g.unityBand.width(), 81);
}

// Checks that a level survives the trip to y and back, and that a tiny box still gives a level.
TEST(FaderGeometry, RoundTripOverTheWholeTravel) {
    // A larger paint box, 120 x 431.
    const TTrackGeometry g = TTrackGeometry::Compute(120, 431, 120);
    // Converting a level to y and back returns it within 1e-9 in 0.5-dB steps.
    for (double dB = -80; dB <= 10; dB += 0.5)
        EXPECT_NEAR(g.YToLevel(g.LevelToY(dB)), dB, 1e-9);
    // A paint box too small for a travel still answers a level, never NaN.
    const TTrackGeometry tiny = TTrackGeometry::Compute(40, 50, 40);
    // The tiny box answers −80 for a y of 10.
    EXPECT_EQ(tiny.YToLevel(10), -80);
}

// Checks the scale labels and the level text.
TEST(FaderGeometry, Texts) {
    // Positive labels carry a plus, 0 is padded with a leading space, and negative ones drop their
    // sign.
    const std::pair<int, const char*> labels[] = {
        {10, "+10"}, {0, " 0"}, {-10, "10"}, {-40, "40"}, {-80, "80"}};
    for (const auto& [dB, text] : labels)
        EXPECT_EQ(ScaleLabel(dB), QString::fromLatin1(text)) << dB;
    // Level text always has one decimal place and "dB", with a plus for positive values.
    const std::pair<float, const char*> levels[] = {
        {3.5f, "+3.5dB"}, {0.0f, "0.0dB"}, {-12.0f, "-12.0dB"}, {10.0f, "+10.0dB"}, {-80.0f, "-80.0dB"}};
    for (const auto& [dB, text] : levels)
        EXPECT_EQ(FormatLevel(dB), QString::fromLatin1(text)) << dB;
}

// Checks half-dB rounding and the clamp range.
TEST(FaderGeometry, HalfDbStepsAndClamp) {
    // Levels round to the nearest half dB: 3.26 gives 3.5, 3.24 gives 3.0 and −79.9 gives −80.0.
    const std::pair<float, float> steps[] = {{3.26f, 3.5f}, {3.24f, 3.0f}, {-0.3f, -0.5f}, {-79.9f, -80.0f}};
    for (const auto& [in, out] : steps)
        EXPECT_EQ(QuantiseHalfDb(in), out) << in;
    // The clamp holds levels to the range +10 to −80 dB.
    EXPECT_EQ(ClampDb(12), 10);
    // Levels below −80 are raised to −80.
    EXPECT_EQ(ClampDb(-95), -80);
}

// At each strip size, every fader part lies inside the strip and overlaps no other.
TEST(FaderGeometry, StripPartsStayApartAtEverySize) {
    for (QSizeF size :
         {QSizeF(83, 362), QSizeF(60, 300), QSizeF(120, 700), QSizeF(200, 900), QSizeF(83, 250)}) {
        // Lays out a fader strip for the current size.
        const TFaderStripLayout l = TFaderStripLayout::Compute(size);
        QList<QRectF> parts{l.header, l.options,  l.pgm[0],   l.pgm[1], l.pgm[2],
                            l.pgm[3], l.paintBox, l.talkback, l.pfl,    l.onOff};
        for (int i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(parts[i])) << i << " " << size.width();
            for (int j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].intersects(parts[j])) << i << "/" << j << " at " << size.width();
        }
        // The paint box is at least 119 px high.
        EXPECT_GE(l.paintBox.height(), 119) << size.width();
        // The mixer strip stacks its dB text, paint box and on/off key from top to bottom within
        // the height.
        const TMixerStripLayout m = TMixerStripLayout::Compute(size);
        // The dB text ends above the paint box.
        EXPECT_LE(m.dbText.bottom(), m.paintBox.top());
        // The paint box ends above the on/off key.
        EXPECT_LE(m.paintBox.bottom(), m.onOff.top());
        // The on/off key stays within the strip's height.
        EXPECT_LE(m.onOff.bottom(), size.height());
    }
}
