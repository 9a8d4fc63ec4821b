#pragma once
// Readable Qt strings in test failure messages.

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << '}';
}

// A copy that shares no list storage with `l`. Qt's containers test "am I
// shared?" with a relaxed load before growing in place, so a shallow copy
// handed to another thread and dropped there is reported as a race.
inline QStringList DetachedCopy(const QStringList& l) {
    QStringList out;
    out.reserve(l.size());
    for (const QString& s : l)
        out.append(s);
    return out;
}
