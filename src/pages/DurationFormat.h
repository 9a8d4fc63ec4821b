#pragma once
// Durations as studio clocks show them ("HH:MM:SS.Z", "+MMM:SS", ...).

#include <QString>
#include <QtGlobal>

// Formats `ms` by `format`: tokens separated by ':' and '.', read without
// regard to case: J (days), HH (hours within the day), MMM (hours x 60 +
// minutes, at least two digits), MM, SS, Z (tenths), ZZ (hundredths), ZZZ
// (milliseconds), FF (frames at 25 per second). A leading '+' writes the sign
// always, a leading '-' only for a negative duration; otherwise the absolute
// value is shown. A token the formatter does not know is copied as written.
QString FormatDuration(const QString& format, qint64 ms);
