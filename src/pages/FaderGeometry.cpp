/*
 * Holds the arithmetic for fader and mixer strips: a scale factor from the strip's size, the track
 * rectangle with a linear dB-to-pixel mapping and its inverse, and the rectangles of the keys
 * around the track. StripScale picks the scale, and each layout's Compute places fixed-height
 * parts scaled by it. Whatever height is left becomes the paint box that TTrackGeometry::Compute
 * divides. Nothing here paints or keeps state.
 */
#include "FaderGeometry.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

namespace lumetra::fader {

namespace {
constexpr double kMargin = 30.0; // the cap's half height: the track's ends stay free
constexpr double kTrackWidth = 34.0;

// The scale for a strip of this size: the width decides, but the track keeps
// at least `minTrack` pixels of height.
double StripScale(QSizeF size, double designWidth, double fixedHeight, double minTrack) {
    // Example for the fader strip (design width 83, fixed 230, minimum track 120) at 166 x 400:
    // the width gives 2.0, but 230 x 2.0 = 460 exceeds 400 - 120 = 280, so s becomes 280 / 230 ≈
    // 1.22. The 0.3 floor can still win over minTrack on very short strips.
    double s = std::clamp(size.width() / designWidth, 0.6, 2.5);
    if (fixedHeight * s > size.height() - minTrack)
        s = std::max(0.3, (size.height() - minTrack) / fixedHeight);
    return s;
}
} // namespace

float ClampDb(float dB) {
    return std::clamp(dB, kMinDb, kMaxDb);
}

TTrackGeometry TTrackGeometry::Compute(double w, double h, double bandWidth) {
    TTrackGeometry g;
    g.area = QRectF(0, 0, w, h);
    // The track height is h - 10 rounded up to a multiple of 5: h = 303 gives 293, which becomes
    // 295.
    const double height = std::ceil((h - 10.0) / 5.0) * 5.0;
    g.track = QRectF((w - 35.0) / 2.0, 4.0, kTrackWidth, height);
    const double top = g.LevelToY(3.0);
    // The dark band spans +3 to -3 dB and starts 1 px in from the paint box's left, across
    // bandWidth - 2 px.
    g.unityBand = QRectF(1.0, top, bandWidth - 2.0, g.LevelToY(-3.0) - top);
    return g;
}

double TTrackGeometry::LevelToY(double dB) const {
    dB = std::clamp(dB, double(kMinDb), double(kMaxDb));
    // Example with track top 4 and height 300: the usable span is 240 px, so 0 dB lands at 4 + 30
    // + 10 x 240 / 90 ≈ 60.7 and -80 dB at 274, 30 px above the bottom.
    return track.top() + kMargin + std::abs(dB - kMaxDb) * (track.height() - 2 * kMargin) / (kMaxDb - kMinDb);
}

double TTrackGeometry::YToLevel(double y) const {
    const double span = track.height() - 2 * kMargin;
    // A track no taller than its two margins has no span, so the lowest level is returned instead
    // of dividing by zero.
    if (span <= 0)
        return kMinDb;
    y = std::clamp(y, track.top() + kMargin, track.bottom() - kMargin);
    return kMaxDb - (kMaxDb - kMinDb) * (y - (track.top() + kMargin)) / span;
}

QRectF TTrackGeometry::CapRect(QSizeF cap, double dB) const {
    const double left = track.left() + (kTrackWidth - cap.width()) / 2.0;
    return QRectF(left, LevelToY(dB) - cap.height() / 2.0, cap.width(), cap.height());
}

QRectF TTrackGeometry::LabelRect(int dB, double labelHeight) const {
    const double left = track.right() + 2.0;
    return QRectF(left, LevelToY(dB) - labelHeight / 2.0, area.right() - 2.0 - left, labelHeight);
}

QString ScaleLabel(int dB) {
    return QString::asprintf("%s%2.0f", dB > 0 ? "+" : "", std::abs(double(dB)));
}

QString FormatLevel(float dB) {
    return QString::asprintf("%s%2.1fdB", dB > 0 ? "+" : "", double(dB));
}

float QuantiseHalfDb(float dB) {
    // std::round rounds halves away from zero: -3.26 gives -6.52, then -7, then -3.5; 0.25 gives
    // 0.5, then 1, then 0.5.
    return float(std::round(dB / 0.5f) * 0.5f);
}

TFaderStripLayout TFaderStripLayout::Compute(QSizeF size) {
    TFaderStripLayout l;
    // header 30, key block 100, footer 40, on/off 50 + margins
    const double s = StripScale(size, 83.0, 230.0, 120.0);
    l.scale = s;
    const double w = size.width();
    l.header = QRectF(0, 0, w, 30 * s);
    const double keysTop = l.header.bottom();
    const double key = 30 * s;
    const double gap = 6 * s;
    // 2 + 30 + 3 + 30 + 3 + 30: the gear and two rows of bus keys fill the 100-px block.
    l.options = QRectF((w - key) / 2.0, keysTop + 2 * s, key, key);
    const double rowTop = l.options.bottom() + 3 * s;
    const double pairLeft = (w - 2 * key - gap) / 2.0;
    for (int i = 0; i < 4; ++i) {
        const int row = i / 2, col = i % 2;
        // The bus keys form a 2 x 2 grid under the gear, with indices 0 and 1 in the first row and
        // 2 and 3 in the second, 6*s apart horizontally and 3*s vertically.
        l.pgm[size_t(i)] = QRectF(pairLeft + col * (key + gap), rowTop + row * (key + 3 * s), key, key);
    }
    const double keysBottom = keysTop + 100 * s;
    const double onOffHeight = 50 * s;
    const double margin = 5 * s;
    l.onOff = QRectF(margin, size.height() - onOffHeight + margin, w - 2 * margin, onOffHeight - 2 * margin);
    const double footerTop = size.height() - onOffHeight - 40 * s;
    const double small = 35 * s;
    l.talkback = QRectF(margin, footerTop + (40 * s - small) / 2.0, small, small);
    l.pfl = QRectF(w - margin - small, l.talkback.top(), small, small);
    // The track gets the height between the key block and the footer; a strip too short for both
    // gets an empty box, never a negative height.
    l.paintBox = QRectF(0, keysBottom, w, std::max(0.0, footerTop - keysBottom));
    return l;
}

TMixerStripLayout TMixerStripLayout::Compute(QSizeF size) {
    TMixerStripLayout l;
    // header 25, level text 20, on/off 30 + margins
    const double s = StripScale(size, 80.0, 85.0, 120.0);
    l.scale = s;
    const double w = size.width();
    l.header = QRectF(0, 0, w, 25 * s);
    l.dbText = QRectF(0, l.header.bottom(), w, 20 * s);
    const double margin = 5 * s;
    const double onOffHeight = 30 * s;
    l.onOff = QRectF(margin, size.height() - onOffHeight - margin, w - 2 * margin, onOffHeight);
    // The same rule holds for the mixer: the paint box runs from the level text down to one margin
    // above the on/off key, and is at least zero high.
    l.paintBox = QRectF(0, l.dbText.bottom(), w, std::max(0.0, l.onOff.top() - margin - l.dbText.bottom()));
    return l;
}

} // namespace lumetra::fader
