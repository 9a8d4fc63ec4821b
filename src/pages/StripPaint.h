#pragma once
// Drawing the parts of a console strip that the fader and the mixer share.

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace lumetra::fader {

constexpr quint32 kLitKey = 0xFF049CDBu;
constexpr quint32 kUnlitKey = 0xFF000000u;
constexpr quint32 kDefaultBackground = 0x8F000000u;

// The strip's rounded dark panel.
void DrawPanel(QPainter& p, const QRectF& r, double scale);
// A black title bar with a white Tahoma caption.
void DrawTitle(QPainter& p, const QRectF& r, const QString& text, double pixelSize, bool roundTop);
// A square key: fill, thin grey rim, an icon glyph and an optional corner number.
void DrawIconKey(QPainter& p, const QRectF& r, QColor fill, QChar glyph, const QString& corner, double scale);
// The wide on/off key with its caption.
void DrawOnOffKey(QPainter& p, const QRectF& r, QColor fill, const QString& caption, double scale);

} // namespace lumetra::fader
