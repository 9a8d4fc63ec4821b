#pragma once
// How layout files spell values: colours, glyphs, geometry.

#include <QJsonObject>
#include <QRectF>
#include <QString>
#include <QtGlobal>

namespace lumetra::layout {

constexpr quint32 kWhite = 0xFFFFFFFFu;

// "#RRGGBB" (or a decimal number) plus $FF000000, modulo 2^32, so an RGB
// text becomes opaque. Absent or not a number: `def`.
quint32 ParseColour(const QString& text, quint32 def = kWhite);
quint32 Colour(const QJsonObject& item, const QString& key, quint32 def = kWhite);
// Colour with its alpha byte replaced by round(alpha * 255).
quint32 WithAlpha(quint32 argb, double alpha);
// "left", "top", "width", "height" (numbers, default 0).
QRectF Geometry(const QJsonObject& item);
// The icon-font text for the glyph name under `key` (default "").
QString Glyph(const QJsonObject& item, const QString& key);

} // namespace lumetra::layout
