/*
 * Turns one LWRP line into an action, its object and its parameters; the verb is matched
 * case-insensitively against a table whose positions are the enum values.
 */
#include "Interpretor93.h"

using namespace lumetra::axia;

TAxiaAction93Id TInterpretor93::ActionOf(const QString& verb) {
    // Index 0 is a placeholder no verb can match: unknown verbs fall to acUNKNOWN.
    static const char* const kVerbs[] = {"**UNKNOWN**", "SRC", "DST", "MTR", "BEGIN", "END", "GPI", "GPO"};
    // Starting at 1 skips the placeholder, and because the index becomes the action, the table
    // order must stay in step with TAxiaAction93Id.
    for (int i = 1; i < int(std::size(kVerbs)); ++i)
        if (verb.compare(QLatin1String(kVerbs[i]), Qt::CaseInsensitive) == 0)
            return TAxiaAction93Id(i);
    return acUNKNOWN;
}

TInterpretor93 TInterpretor93::FromCommand(const QString& line) {
    TInterpretor93 r;
    const TAxiaLine l = SplitLine(line);
    r._action = ActionOf(l.verb);
    r._object = l.object;
    r._parameters = SplitParams(TrimControl(l.remainder), QLatin1Char(' '), QLatin1Char(':'));
    return r;
}
