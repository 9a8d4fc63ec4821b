/*
 * Maps the eight processing-point indices to their request paths, cuts an HTTP body into trimmed
 * lines and reads those lines into an on-air preset plus a uid-keyed preset list. CmdChannelPreset
 * builds either a GET path asking for the plain list or a SET path carrying the preset id, and
 * only a GET answer is parsed, through ParsePresetAnswer, which uses SplitPresetLine for each list
 * line. BodyLines is the step between a raw body and the lines a command is given.
 */
#include "OmniaProtocol.h"

#include "ProcessorBase.h"

#include <QUrl>

namespace lumetra::omnia {

namespace {
const ProcessingPoint kPoints[kProcessorCount] = {
    {"Undo", "input_1/undo"},
    {"Studio", "stu/proc"},
    {"AM", "am/proc"},
    {"Monitor Speaker", "monitor_out/spk"},
    {"Monitor HP", "monitor_out/hp"},
    {"Monitor Aux", "monitor_out/aux"},
    {"System I-O", "sys/i-o"},
    {"FM BS412", "fm/proc_412"},
};

// Splits "name",uid or name,uid. A name in double quotes may hold commas
// and doubled quotes; the uid is the next field, up to a further comma.
bool SplitPresetLine(const QString& line, QString* name, QString* uid) {
    // Trace: the line "A ""b"", c",42,x gives the name A "b", c: the doubled quotes become one,
    // the quote before the comma closes the name, and the uid is 42.
    qsizetype i = 0;
    QString n;
    if (line.startsWith(QLatin1Char('"'))) {
        i = 1;
        bool closed = false;
        while (i < line.size()) {
            const QChar c = line[i];
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    n += c;
                    i += 2;
                    continue;
                }
                closed = true;
                ++i;
                break;
            }
            n += c;
            ++i;
        }
        // An unterminated quoted name rejects the line, and the caller skips it.
        if (!closed)
            return false;
        // Any text between the closing quote and the next comma is dropped.
        const qsizetype comma = line.indexOf(QLatin1Char(','), i);
        if (comma < 0)
            return false;
        i = comma + 1;
    } else {
        const qsizetype comma = line.indexOf(QLatin1Char(','));
        if (comma < 0)
            return false;
        n = line.left(comma);
        // Stray quotes in an unquoted name are removed: ab"c,7 gives the name abc and the uid 7.
        n.remove(QLatin1Char('"'));
        i = comma + 1;
    }
    *name = n;
    *uid = line.mid(i).section(QLatin1Char(','), 0, 0);
    return true;
}
} // namespace

const ProcessingPoint* Point(int index) {
    return index >= 0 && index < kProcessorCount ? &kPoints[index] : nullptr;
}

bool ParsePresetAnswer(const QStringList& lines, PresetAnswer* out) {
    *out = PresetAnswer{};
    if (lines.isEmpty())
        return false;
    // This is the text between the first and second double quote; it is empty when the line has
    // fewer than two.
    const QString onAirName = lines.first().section(QLatin1Char('"'), 1, 1);
    for (qsizetype k = 1; k < lines.size(); ++k) {
        QString name, uid;
        // Lines without a uid are skipped; a uid listed twice keeps the later line's name.
        if (!SplitPresetLine(lines[k], &name, &uid) || uid.isEmpty())
            continue;
        out->presets[uid] = TAudioPreset{uid, name};
    }
    out->onAir.name = onAirName;
    // Scanning backwards makes the last matching line win. The uid found here was already put into
    // presets by the first loop, since both loops apply the same test. When nothing matches, onAir
    // keeps only the quoted name and an empty uid.
    for (qsizetype k = lines.size() - 1; k >= 1; --k) {
        QString name, uid;
        if (SplitPresetLine(lines[k], &name, &uid) && !uid.isEmpty() &&
            processing::SameNameAsciiCase(name, onAirName)) {
            // The list's spelling is what the operator picks from.
            out->onAir = out->presets[uid];
            break;
        }
    }
    return true;
}

QStringList BodyLines(const QByteArray& body) {
    QStringList out;
    const QString text = QString::fromUtf8(body);
    // A LF splits lines and a trailing CR is cut, so CRLF and LF bodies give the same lines. Empty
    // lines do not count towards the cap.
    for (QString l : text.split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (l.isEmpty())
            continue;
        out.append(l);
        if (out.size() >= kMaxAnswerLines)
            break;
    }
    return out;
}

QString CmdChannelPreset::getCommand() const {
    const ProcessingPoint* p = Point(ChannelId);
    const QString path = p ? QString::fromLatin1(p->path) : QString();
    // For channel 1 and the id "a b" this gives /parameter/stu/proc/presetname=a%20b. A channel
    // outside 0 to 7 leaves the path empty, giving /parameter//presetname.
    if (Method == TAudioCommandType::_SET)
        return QStringLiteral("/parameter/%1/presetname=%2")
            .arg(path, QString::fromLatin1(QUrl::toPercentEncoding(PresetId)));
    return QStringLiteral("/parameter/%1/presetname?plain_list").arg(path);
}

bool CmdChannelPreset::interpretResponse() {
    // A SET answer is not parsed, so Answer stays empty for it.
    if (Method != TAudioCommandType::_GET)
        return false;
    return ParsePresetAnswer(Response, &Answer);
}

} // namespace lumetra::omnia
