/*
 * Free drawing functions for strip parts. Each sets its own pen, brush and font and leaves them
 * set for the caller; only clipping is saved and restored. Tahoma and DrawFitted give the captions
 * a shared, shrink-to-fit text style.
 */
#include "StripPaint.h"

#include "IconNames.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace lumetra::fader {

namespace {
QFont Tahoma(double px, bool bold = false) {
    QFont f(QStringLiteral("Tahoma"));
    // The pixel size never goes below 6; a fractional size is truncated.
    f.setPixelSize(std::max(6, int(px)));
    f.setBold(bold);
    return f;
}

// Shrinks the font until the text fits the width.
void DrawFitted(QPainter& p, const QRectF& r, const QString& text, double px, bool bold) {
    QFont f = Tahoma(px, bold);
    // Shrinks 1px at a time until the text fits the width less a 4px margin. At 7px it stops and
    // draws anyway.
    while (f.pixelSize() > 7 && QFontMetricsF(f).horizontalAdvance(text) > r.width() - 4)
        f.setPixelSize(f.pixelSize() - 1);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
}
} // namespace

void DrawPanel(QPainter& p, const QRectF& r, double scale) {
    p.setPen(QPen(QColor(0x3A, 0x3F, 0x46), 1));
    p.setBrush(QColor::fromRgba(0x8E000000u));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8 * scale, 8 * scale);
}

void DrawTitle(QPainter& p, const QRectF& r, const QString& text, double pixelSize, bool roundTop) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    if (roundTop) {
        p.save();
        p.setClipRect(r);
        // The rect is extended below by its own height and clipped back to r, so only the top
        // corners appear rounded.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, r.height()), 8, 8);
        p.restore();
    } else {
        p.drawRect(r);
    }
    p.setPen(Qt::white);
    DrawFitted(p, r, text, pixelSize, false);
}

void DrawIconKey(QPainter& p, const QRectF& r, QColor fill, QChar glyph, const QString& corner,
                 double scale) {
    // The rim grows with scale but is never thinner than 1px.
    p.setPen(QPen(QColor::fromRgba(0xFFD0D0D0u), std::max(1.0, scale)));
    p.setBrush(fill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3 * scale, 3 * scale);
    p.setPen(Qt::white);
    // The glyph is 55% of the key's height, at least 8px. The bold corner number is 32% of the
    // height, at least 7px, inset 2*scale from the right and 1*scale from the bottom.
    p.setFont(IconFont(glyph, std::max(8, int(r.height() * 0.55))));
    p.drawText(r, Qt::AlignCenter, QString(glyph));
    if (!corner.isEmpty()) {
        p.setFont(Tahoma(std::max(7.0, r.height() * 0.32), true));
        p.drawText(r.adjusted(0, 0, -2 * scale, -1 * scale), Qt::AlignRight | Qt::AlignBottom, corner);
    }
}

void DrawOnOffKey(QPainter& p, const QRectF& r, QColor fill, const QString& caption, double scale) {
    p.setPen(QPen(QColor(0x5A, 0x5F, 0x66), 1));
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, fill.lighter(125));
    g.setColorAt(1.0, fill);
    // Only fully opaque, non-black fills get the lighter-top gradient; translucent or black fills
    // are drawn flat.
    p.setBrush(fill.alpha() == 255 && fill != Qt::black ? QBrush(g) : QBrush(fill));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4 * scale, 4 * scale);
    p.setPen(Qt::white);
    // The caption starts at 45% of the key's height, capped at 20*scale, and then shrinks to fit.
    DrawFitted(p, r, caption, std::min(r.height() * 0.45, 20 * scale), true);
}

} // namespace lumetra::fader
