#include "LayoutValues.h"

#include "IconNames.h"
#include "JsonPath.h"

#include <cmath>

namespace lumetra::layout {

quint32 ParseColour(const QString& text, quint32 def) {
    QString t = text.trimmed();
    t.replace(QLatin1Char('#'), QLatin1Char('$'));
    bool ok = false;
    quint64 v = 0;
    if (t.startsWith(QLatin1Char('$')))
        v = t.mid(1).toULongLong(&ok, 16);
    else {
        const qint64 s = t.toLongLong(&ok, 10);
        v = static_cast<quint64>(s);
    }
    if (!ok)
        return def;
    return static_cast<quint32>((v + 0xFF000000ull) & 0xFFFFFFFFull);
}

quint32 Colour(const QJsonObject& item, const QString& key, quint32 def) {
    auto s = json::OptString(item, key);
    return s ? ParseColour(*s, def) : def;
}

quint32 WithAlpha(quint32 argb, double alpha) {
    const auto a = static_cast<quint32>(std::lround(qBound(0.0, alpha, 1.0) * 255.0));
    return (argb & 0x00FFFFFFu) | (a << 24);
}

QRectF Geometry(const QJsonObject& item) {
    // A page is never larger than a screen: bounded here, a stray 1e9 can
    // neither overflow the integer rectangles built from it nor make a widget
    // the painter chokes on.
    constexpr double kMaxSide = 16384.0;
    auto bounded = [&](const char* key, double lo) {
        return qBound(lo, json::Number(item, QString::fromLatin1(key)), kMaxSide);
    };
    return QRectF(bounded("left", -kMaxSide), bounded("top", -kMaxSide), bounded("width", 0.0),
                  bounded("height", 0.0));
}

QString Glyph(const QJsonObject& item, const QString& key) {
    return TIcoMoonHelper::fromName(json::String(item, key));
}

} // namespace lumetra::layout
