#pragma once
// The line grammar every Axia text dialect shares (console control on 4010,
// LWRP on 93). Pure functions so that parsing is tested without sockets.

#include <QString>
#include <QStringList>

namespace lumetra::axia {

// A command line cut at every space. Two spaces in a row delimit an empty
// word, as the devices' own parsers do.
struct TAxiaLine {
    QString verb;      // word 1, empty when missing
    QString object;    // word 2, empty when missing
    QString remainder; // the text after the object, leading space kept
};

TAxiaLine SplitLine(const QString& line);

// Field n (counted from 1) of `text` cut at `delimiter`. Consecutive
// delimiters delimit empty fields; a field past the end is empty.
QString ExtractField(const QString& text, QChar delimiter, int n);

// Turns a parameter text into name=value entries. The first `assign` of a
// token becomes "=", later ones are kept as they are. A double quote opens a
// quoted part (the separator is then kept) and the closing quote ends the
// token. Tokens are trimmed of control characters and spaces; empty tokens
// are dropped.
QStringList SplitParams(const QString& text, QChar separator, QChar assign);

// Value of the first entry whose name matches `name` without regard to case;
// empty when there is none.
QString ParamValue(const QStringList& params, const QString& name);

// Entry at `index` (from 0), empty when there is none.
QString ParamAt(const QStringList& params, int index);

// Removes characters below 33 at both ends.
QString TrimControl(const QString& s);

} // namespace lumetra::axia
