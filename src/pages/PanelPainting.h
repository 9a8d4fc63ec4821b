#pragma once
// Drawing shared by the clock, chronometer and status panel: key plates that
// look like moulded hardware keys, the glow of a pressed key, and text sized
// to fit its zone.

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace lumetra::panel {

// A raised key plate: dark vertical gradient, a thin edge, a highlight on top.
void DrawPlate(QPainter& p, const QRectF& r, double radius);
// A recessed window for a read-out.
void DrawInset(QPainter& p, const QRectF& r, double radius);
// The glow inside a pressed key, in the key's text colour.
void DrawInnerGlow(QPainter& p, const QRectF& r, double radius, const QColor& colour);
// Tahoma (bold or not) at the largest pixel size, at most `maxPx`, at which
// `sample` fits `box`.
QFont FittedFont(const QString& family, bool bold, const QString& sample, QSizeF box, int maxPx);
// A small lamp (an LED) centred on `centre`.
void DrawLed(QPainter& p, QPointF centre, double radius, const QColor& colour, bool lit);

} // namespace lumetra::panel
