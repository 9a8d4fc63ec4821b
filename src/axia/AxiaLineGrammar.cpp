/*
 * Pure string helpers for the Axia line grammar, with no state of their own. SplitLine cuts a
 * command line into verb, object and remainder. SplitParams turns a parameter text such as that
 * remainder into trimmed name=value entries, which ParamValue looks up by name and ParamAt by
 * position. ExtractField picks one delimited field, for ids such as "port-pin".
 */
#include "AxiaLineGrammar.h"

namespace lumetra::axia {

QString TrimControl(const QString& s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    // Any code unit below 33 counts as blank, so spaces, tabs, CR and LF all go; an all-blank
    // string ends with b == e and yields an empty result.
    while (b < e && s.at(b).unicode() < 33)
        ++b;
    while (e > b && s.at(e - 1).unicode() < 33)
        --e;
    // When nothing was trimmed, the input itself is returned instead of a new substring.
    if (b == 0 && e == s.size())
        return s;
    return s.mid(b, e - b);
}

TAxiaLine SplitLine(const QString& line) {
    TAxiaLine r;
    const qsizetype sp1 = line.indexOf(QLatin1Char(' '));
    // With no space at all, the whole line is both verb and remainder and the object stays empty;
    // "LOGIN" gives verb "LOGIN" and remainder "LOGIN".
    if (sp1 < 0) {
        r.verb = line;
        r.remainder = line;
        return r;
    }
    r.verb = line.left(sp1);
    const qsizetype sp2 = line.indexOf(QLatin1Char(' '), sp1 + 1);
    // Example: "DST 3 ADDR:x" gives object "3" and remainder " ADDR:x". "SRC  X" (two spaces)
    // gives an empty object, and then the remainder is the whole line.
    r.object = sp2 < 0 ? line.mid(sp1 + 1) : line.mid(sp1 + 1, sp2 - sp1 - 1);
    // The remainder is taken right after word 2 itself, not after the first
    // place its text appears: an object that also occurs inside the verb
    // must not shift the parameters.
    if (r.object.isEmpty())
        r.remainder = line;
    else
        r.remainder = line.mid(sp1 + 1 + r.object.size());
    return r;
}

QString ExtractField(const QString& text, QChar delimiter, int n) {
    if (n < 1)
        return {};
    qsizetype start = 0;
    // Skips n-1 delimiters. For ExtractField("2-4", '-', 2), start moves past the '-' to 2; no
    // further '-' is found, so "4" is returned. A delimiter missing before field n gives empty.
    for (int i = 1; i < n; ++i) {
        const qsizetype p = text.indexOf(delimiter, start);
        if (p < 0)
            return {};
        start = p + 1;
    }
    const qsizetype end = text.indexOf(delimiter, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QStringList SplitParams(const QString& text, QChar separator, QChar assign) {
    QStringList out;
    QString token;
    bool inQuote = false;
    bool hasAssign = false;
    // Each flush also resets the quote and assign flags, so neither carries into the next token.
    auto flushToken = [&] {
        const QString t = TrimControl(token);
        if (!t.isEmpty())
            out.append(t);
        token.clear();
        inQuote = false;
        hasAssign = false;
    };
    for (const QChar ch : text) {
        // Only the first assign of a token becomes '='. With assign ':', "OUGN:12:3" becomes
        // "OUGN=12:3".
        if (ch == assign) {
            if (!hasAssign) {
                token += QLatin1Char('=');
                hasAssign = true;
            } else {
                token += ch;
            }
        } else if (ch == QLatin1Char('"')) {
            // A closing quote ends the token at once, so text after it up to the next separator
            // starts a new token; the quote characters themselves are never kept.
            if (!inQuote)
                inQuote = true;
            else
                flushToken();
        } else if (ch == separator && !inQuote) {
            flushToken();
        } else {
            token += ch;
        }
    }
    flushToken();
    return out;
}

QString ParamValue(const QStringList& params, const QString& name) {
    for (const QString& p : params) {
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        // Checking the length first lets a name match only the whole part before '='; "ADDR" does
        // not match "ADDRX=1".
        if (eq < 0 || eq != name.size())
            continue;
        if (QStringView(p).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return p.mid(eq + 1);
    }
    return {};
}

QString ParamAt(const QStringList& params, int index) {
    return index >= 0 && index < params.size() ? params.at(index) : QString();
}

} // namespace lumetra::axia
