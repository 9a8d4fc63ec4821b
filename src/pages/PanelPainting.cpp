/*
 * QPainter helpers for panel keys, read-out windows, pressed-key glows and lamps, plus the search
 * for the largest font that fits a box. Every drawing helper saves and restores the painter, so
 * the caller's pen, brush, clip and hints come back unchanged; FittedFont paints nothing and only
 * returns a font.
 */
#include "PanelPainting.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace lumetra::panel {

void DrawPlate(QPainter& p, const QRectF& r, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0x3A, 0x3D, 0x42, 235));
    g.setColorAt(0.5, QColor(0x26, 0x28, 0x2C, 235));
    g.setColorAt(1.0, QColor(0x17, 0x18, 0x1B, 235));
    p.setBrush(g);
    p.setPen(QPen(QColor(0, 0, 0, 200), 1.0));
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so antialiasing keeps it
    // crisp.
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    // The light catches the upper edge of the key.
    p.setPen(QPen(QColor(255, 255, 255, 40), 1.0));
    p.setBrush(Qt::NoBrush);
    // The highlight ring sits one pixel further in, with the radius reduced to stay concentric and
    // clamped at 0.
    p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), qMax(0.0, radius - 1), qMax(0.0, radius - 1));
    p.restore();
}

void DrawInset(QPainter& p, const QRectF& r, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0, 0, 0, 230));
    g.setColorAt(1.0, QColor(0x0C, 0x0E, 0x10, 230));
    p.setBrush(g);
    p.setPen(QPen(QColor(255, 255, 255, 28), 1.0));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(QColor(0, 0, 0, 255), 2.0));
    p.setBrush(Qt::NoBrush);
    // A 2-pixel black ring inside the edge gives the window its depth.
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), qMax(0.0, radius - 2), qMax(0.0, radius - 2));
    p.restore();
}

void DrawInnerGlow(QPainter& p, const QRectF& r, double radius, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    // The clip keeps the square fill below from spilling past the rounded corners.
    p.setClipPath(clip);
    // The glow runs from nearly clear at the centre (alpha 0.05) to 0.45 at three quarters of the
    // longer side.
    QRadialGradient g(r.center(), qMax(r.width(), r.height()) * 0.75);
    QColor inner = colour, outer = colour;
    inner.setAlphaF(0.05f);
    outer.setAlphaF(0.45f);
    g.setColorAt(0.0, inner);
    g.setColorAt(1.0, outer);
    p.fillRect(r, g);
    QColor edge = colour;
    edge.setAlphaF(0.85f);
    p.setPen(QPen(edge, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1.25, 1.25, -1.25, -1.25), radius, radius);
    p.restore();
}

QFont FittedFont(const QString& family, bool bold, const QString& sample, QSizeF box, int maxPx) {
    QFont f(family);
    f.setBold(bold);
    auto fits = [&](int px) {
        f.setPixelSize(px);
        const QFontMetricsF fm(f);
        // The height may run 5% over the box.
        return fm.horizontalAdvance(sample) <= box.width() && fm.height() <= box.height() * 1.05;
    };
    // Text grows with its pixel size, so the largest size that fits is found
    // by halving. Every size tried loads a font engine: counting down one
    // pixel at a time from a tall widget's maximum (thousands of sizes) held
    // the UI thread for seconds.
    int px = qMax(1, maxPx);
    // Sizes of 4 or less are returned unchecked; with maxPx 100 and a sample that fits up to 37,
    // lo/hi go 4/100, 4/52, 28/52, 28/40, 34/40, 37/40, 37/38, giving 37. When nothing fits, 4 is
    // returned.
    if (px > 4 && !fits(px)) {
        int lo = 4;  // fits, or the smallest size offered
        int hi = px; // does not fit
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (fits(mid) ? lo : hi) = mid;
        }
        px = lo;
    }
    f.setPixelSize(px);
    return f;
}

void DrawLed(QPainter& p, QPointF centre, double radius, const QColor& colour, bool lit) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // An unlit lamp keeps its hue, four times darker.
    QColor body = lit ? colour : colour.darker(400);
    // The highlight sits up and to the left of the centre.
    QRadialGradient g(centre - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
    g.setColorAt(0.0, lit ? body.lighter(160) : body.lighter(130));
    g.setColorAt(1.0, body);
    if (lit) {
        // The halo is drawn first, so the lamp body covers its middle.
        QColor halo = colour;
        halo.setAlphaF(0.35f);
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(centre, radius * 1.9, radius * 1.9);
    }
    p.setBrush(g);
    p.setPen(QPen(QColor(0, 0, 0, 220), 1.0));
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

} // namespace lumetra::panel
