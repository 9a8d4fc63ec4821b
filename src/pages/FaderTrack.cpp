/*
 * Paints a fader track in two layers. The background pixmap holds the slot, the 0 dB band and the
 * scale, and is rebuilt only when the rounded paint-box size changes. The cap picture is drawn
 * over it at the current level on every paint. Both layers are placed by the same TTrackGeometry.
 */
#include "FaderTrack.h"

#include <QPainter>
#include <cmath>

namespace lumetra::fader {

TTrackGeometry TFaderTrack::Geometry(QSizeF paintBox, double stripWidth) const {
    return TTrackGeometry::Compute(paintBox.width(), paintBox.height(), stripWidth);
}

void TFaderTrack::BuildBackground(const TTrackGeometry& g, QSize size) {
    ++FBuilds;
    FBackground = QPixmap(size);
    FBackground.fill(Qt::transparent);
    QPainter p(&FBackground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 3));
    p.drawRoundedRect(g.area, 8, 8);

    // The slot: a light groove with a dark outline and a centre line.
    p.setBrush(QColor(255, 255, 255, 56));
    p.setPen(QPen(Qt::black, 1));
    p.drawRoundedRect(g.track.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(QPen(Qt::black, 1.5));
    const double cx = g.track.center().x();
    p.drawLine(QPointF(cx, g.track.top() + 20), QPointF(cx, g.track.bottom() - 20));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRect(g.unityBand);

    QFont f(QStringLiteral("Tahoma"));
    const double room = g.area.right() - 2.0 - (g.track.right() + 2.0);
    // The label font follows the width of the label column, from 8 to 16 px: a 30 px column gives
    // 30 / 2.1 ≈ 14.3, which becomes 14.
    const int px = int(std::clamp(room / 2.1, 8.0, 16.0));
    f.setPixelSize(px);
    p.setFont(f);
    for (int mark : kScaleMarks) {
        const double y = g.LevelToY(mark);
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(QPointF(g.track.left() - 12, y), QPointF(g.track.left() - 2, y));
        p.drawText(g.LabelRect(mark, px + 4), Qt::AlignCenter, ScaleLabel(mark));
    }
}

void TFaderTrack::Paint(QPainter& p, const QRectF& paintBox, double stripWidth, double dB) {
    // The paint box is rounded to whole pixels before the geometry is computed, so the cached
    // background and the cap agree on one size; an empty size draws nothing.
    const QSize size(int(std::lround(paintBox.width())), int(std::lround(paintBox.height())));
    if (size.isEmpty())
        return;
    const TTrackGeometry g = Geometry(QSizeF(size), stripWidth);
    if (FBackground.isNull() || FBackground.size() != size)
        BuildBackground(g, size);
    // Whole-pixel positions keep both copies plain blits (no resampling).
    const QPoint origin = paintBox.topLeft().toPoint();
    p.drawPixmap(origin, FBackground);
    if (!FCap.isNull())
        p.drawPixmap(g.CapRect(CapSize(), dB).translated(origin).topLeft().toPoint(), FCap);
}

} // namespace lumetra::fader
