#include "FaderPicture.h"

#include "AtomicFile.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

namespace lumetra {

QImage RenderFaderCap() {
    QImage img(40, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body(2, 2, 36, 56);
    // Drop shadow
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawRoundedRect(body.translated(1, 2), 5, 5);
    // Body: dark grey with a vertical sheen
    QLinearGradient g(body.topLeft(), body.topRight());
    g.setColorAt(0.0, QColor(0x2A, 0x2D, 0x32));
    g.setColorAt(0.35, QColor(0x5E, 0x63, 0x6B));
    g.setColorAt(0.65, QColor(0x44, 0x48, 0x4F));
    g.setColorAt(1.0, QColor(0x1F, 0x21, 0x25));
    p.setBrush(g);
    p.setPen(QPen(QColor(0x12, 0x13, 0x15), 1));
    p.drawRoundedRect(body, 5, 5);
    // Grip ribs above and below the index line
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    for (int y = 8; y < 26; y += 4)
        p.drawLine(QPointF(6, y), QPointF(34, y));
    for (int y = 36; y < 54; y += 4)
        p.drawLine(QPointF(6, y), QPointF(34, y));
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    for (int y = 9; y < 26; y += 4)
        p.drawLine(QPointF(6, y), QPointF(34, y));
    for (int y = 37; y < 54; y += 4)
        p.drawLine(QPointF(6, y), QPointF(34, y));
    // Index line at the centre: the level is read here
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 29, 34, 2.5));
    p.end();
    return img;
}

bool WriteFaderPicture(const QString& path) {
    // Through a temporary file: a program killed mid-write must not leave
    // every fader without its cap on the next start.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!RenderFaderCap().save(&buffer, "PNG"))
        return false;
    return WriteFileAtomically(path, png);
}

} // namespace lumetra
