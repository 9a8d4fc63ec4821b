#pragma once
// Where things sit on a fader strip: the track and its dB scale inside the
// paint box, and the keys around it. Plain values, so that the arithmetic is
// checked without painting anything.

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>

namespace lumetra::fader {

constexpr float kMaxDb = 10.0f;
constexpr float kMinDb = -80.0f;
// A level travels as -1000 when it is unknown or must be left alone.
constexpr float kNoLevel = -1000.0f;
// The marks drawn beside the track.
constexpr std::array<int, 7> kScaleMarks{10, 0, -10, -20, -40, -60, -80};

float ClampDb(float dB);

// The track inside a paint box of w x h.
struct TTrackGeometry {
    QRectF area;
    QRectF track;
    QRectF unityBand;

    // `bandWidth` is the strip's width: the 0 dB band runs across the whole strip.
    static TTrackGeometry Compute(double w, double h, double bandWidth);

    // +10 dB sits 30 px below the track's top, -80 dB 30 px above its bottom,
    // linear in dB in between. Levels outside that range are drawn at its ends.
    double LevelToY(double dB) const;
    // The inverse, with y held inside the two margins first.
    double YToLevel(double y) const;
    // The cap picture centred on the track and on the level.
    QRectF CapRect(QSizeF cap, double dB) const;
    // Where a scale label is centred (between the track and the right edge).
    QRectF LabelRect(int dB, double labelHeight) const;
};

// "+10", " 0", "10", ... : the absolute value, "+" only above zero.
QString ScaleLabel(int dB);
// "+3.5dB", "0.0dB", "-12.0dB".
QString FormatLevel(float dB);
// Mixer levels move in half-dB steps.
float QuantiseHalfDb(float dB);

// The fader strip's parts, in widget coordinates. Designed at 83 x 362 and
// scaled with the strip's width, so that keys stay finger-sized on wide strips
// and the track takes whatever height is left.
struct TFaderStripLayout {
    double scale = 1.0;
    QRectF header;  // channel name or level while busy
    QRectF options; // gear key
    std::array<QRectF, 4> pgm;
    QRectF paintBox;
    QRectF talkback;
    QRectF pfl;
    QRectF onOff;

    static TFaderStripLayout Compute(QSizeF size);
};

// The mixer strip (designed at 80 x 359): name, level text, track, on/off.
struct TMixerStripLayout {
    double scale = 1.0;
    QRectF header;
    QRectF dbText;
    QRectF paintBox;
    QRectF onOff;

    static TMixerStripLayout Compute(QSizeF size);
};

} // namespace lumetra::fader
