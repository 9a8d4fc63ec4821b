/*
 * Formats a signed millisecond count through a pattern of fields separated by ':' or '.', such as
 * "HH:MM:SS.Z". Each field name is replaced by its value and the separators are copied, so 3725400
 * ms gives "01:02:05.4".
 */
#include "DurationFormat.h"

namespace {

// Pads with zeros to at least `width` digits without cutting longer values.
QString Padded(quint64 v, int width) {
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

} // namespace

QString FormatDuration(const QString& format, qint64 ms) {
    const bool negative = ms < 0;
    // Through unsigned arithmetic so that the most negative value has a magnitude too.
    const quint64 magnitude = negative ? quint64(0) - static_cast<quint64>(ms) : static_cast<quint64>(ms);
    // Hours wrap at 24, and the days appear only through J; MMM gives the total minutes instead.
    const quint64 days = magnitude / 86400000u;
    const quint64 hours = magnitude / 3600000u % 24u;
    const quint64 minutes = magnitude / 60000u % 60u;
    const quint64 seconds = magnitude / 1000u % 60u;
    const quint64 millis = magnitude % 1000u;

    QString out;
    qsizetype i = 0;
    // A leading '+' always writes a sign, and a leading '-' writes one only for negative values;
    // otherwise no sign is shown.
    if (format.startsWith(QLatin1Char('+'))) {
        out += negative ? QLatin1Char('-') : QLatin1Char('+');
        i = 1;
    } else if (format.startsWith(QLatin1Char('-'))) {
        if (negative)
            out += QLatin1Char('-');
        i = 1;
    }

    auto put = [&](const QString& token) {
        // Field names match in any case. FF counts 40 ms frames, 25 a second, and anything unknown
        // is copied as written.
        const QString t = token.toUpper();
        if (t == QLatin1String("J"))
            out += QString::number(days);
        else if (t == QLatin1String("HH"))
            out += Padded(hours, 2);
        else if (t == QLatin1String("MMM"))
            out += Padded(hours * 60u + minutes, 2);
        else if (t == QLatin1String("MM"))
            out += Padded(minutes, 2);
        else if (t == QLatin1String("SS"))
            out += Padded(seconds, 2);
        else if (t == QLatin1String("Z"))
            out += Padded(millis / 100u, 1);
        else if (t == QLatin1String("ZZ"))
            out += Padded(millis / 10u, 2);
        else if (t == QLatin1String("ZZZ"))
            out += Padded(millis, 3);
        else if (t == QLatin1String("FF"))
            out += Padded(millis / 40u, 2);
        else
            out += token;
    };

    QString token;
    for (; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char(':') || c == QLatin1Char('.')) {
            put(token);
            token.clear();
            out += c;
        } else {
            token += c;
        }
    }
    put(token);
    return out;
}
