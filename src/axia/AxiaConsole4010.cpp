/*
 * Turns text lines from an Axia 4010 console into the console model, and builds the GET and SET
 * lines sent back to it. Helpers read name=value parameters and format and parse numbers whatever
 * the locale. Process4010Line dispatches EVENT and INDI lines by object to the monitor, fader,
 * profile and VMIX handlers. Every other line goes to HandleListLine, which gathers multi-line
 * "<list>" blocks in FBuffer. FListTag, set by the last INDI line for AppControl or a fader,
 * decides whether a finished block becomes the profile list or a fader's source list, or is
 * discarded. The INDI line must therefore come before its block.
 */
#include "AxiaConsole4010.h"

#include "AxiaConsoleManager.h"
#include "AxiaConsoleXml.h"
#include "AxiaLineGrammar.h"
#include "Guarded.h"
#include "LwrpApply.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumetra::axia::console {

std::optional<QString> Param(const QStringList& params, const QString& name) {
    for (const QString& p : params) {
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        // A parameter matches only when its first '=' sits exactly at the name's length. So
        // "Fader_Gain=3" is not found for "Fader", and a parameter without '=' (index -1) never
        // matches. The first match wins, and its value is everything after that '='.
        if (eq != name.size())
            continue;
        if (QStringView(p).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return p.mid(eq + 1);
    }
    return std::nullopt;
}

QString FormatFixed(double value, int decimals, int width) {
    // std::to_chars formats as printf does in the "C" locale, whatever
    // setlocale() or QLocale::setDefault() the process runs with.
    char buf[64];
    // For example, 0.5 with 1 decimal and width 5 gives "  0.5", and -12.5 gives "-12.5"
    // unshortened. A value too long for the 64-byte buffer, such as 1e300 in fixed form, fails
    // with an error and becomes "0", which is then padded like any other result.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    QString out = r.ec == std::errc() ? QString::fromLatin1(buf, r.ptr - buf) : QStringLiteral("0");
    if (out.size() < width)
        out = QString(width - out.size(), QLatin1Char(' ')) + out;
    return out;
}

std::optional<double> ParsePointDecimal(const QString& text) {
    bool ok = false;
    // QString::toDouble reads the C format (point, no group separators) on
    // every machine.
    const double v = text.trimmed().toDouble(&ok);
    // Empty or non-numeric text, and infinities and NaN, all give nullopt.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int> ParseInteger(const QString& text) {
    bool ok = false;
    // Decimal only. A value outside int range fails toInt and gives nullopt.
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<int> FaderNumberOf(const QString& object) {
    // A field that is not a number counts as 0, so a malformed fader object maps to fader 0. Only
    // numbers outside [0, FaderCount) are refused.
    const int n = ParseInteger(ExtractField(object, QLatin1Char('#'), 2)).value_or(0);
    if (n < 0 || n >= FaderCount)
        return std::nullopt;
    return n;
}

namespace {
// ON/OFF without regard to case; any other value leaves the field alone.
void ApplyOnOff(const QStringList& params, const QString& name, bool& field) {
    const auto v = Param(params, name);
    if (!v)
        return;
    if (v->compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0)
        field = true;
    else if (v->compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
        field = false;
}

// Three outcomes: the on word, the off word, or nullopt when the key is missing or the value is
// neither word. ParseMonitorReport leaves those fields unset.
std::optional<bool> Word(const QStringList& params, const QString& name, const char* onWord,
                         const char* offWord) {
    const auto v = Param(params, name);
    if (!v)
        return std::nullopt;
    if (v->compare(QLatin1String(onWord), Qt::CaseInsensitive) == 0)
        return true;
    if (v->compare(QLatin1String(offWord), Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}
} // namespace

// Each field changes only when its key is present. Keys absent from the report keep the channel's
// earlier values.
void ApplyFaderReport(TConsoleChannel& channel, const QStringList& params) {
    ApplyOnOff(params, QStringLiteral("talkback"), channel.TalkBack);
    ApplyOnOff(params, QStringLiteral("ON_State"), channel.On_State);
    ApplyOnOff(params, QStringLiteral("Asg_Prev"), channel.Asg_Prev);
    ApplyOnOff(params, QStringLiteral("Asg_PGM1"), channel.pgm1);
    ApplyOnOff(params, QStringLiteral("Asg_PGM2"), channel.pgm2);
    ApplyOnOff(params, QStringLiteral("Asg_PGM3"), channel.pgm3);
    ApplyOnOff(params, QStringLiteral("Asg_PGM4"), channel.pgm4);
    if (const auto gain = Param(params, QStringLiteral("Fader_Gain"))) {
        // Clamped before it narrows to a float: a console's 1e300 must not
        // reach a fader as an infinite level.
        const double db = ParsePointDecimal(*gain).value_or(0.0);
        // An unparsable gain becomes 0 dB instead of keeping the old level. For example, "-200" is
        // clamped to -100, and a value above MaxGainDb is clamped to MaxGainDb.
        channel.gain = float(std::clamp(db, -100.0, double(lumetra::axia::MaxGainDb)));
    }
    if (const auto id = Param(params, QStringLiteral("src_id"))) {
        // An unparsable id becomes 0, not -1, so in that case the old name stays.
        channel.src_id = ParseInteger(*id).value_or(0);
        // No source: the name of the previous one must not stay on the fader.
        if (channel.src_id == -1)
            channel.name.clear();
    }
    if (const auto lwch = Param(params, QStringLiteral("src_lwch")))
        channel.liveWire = ParseInteger(*lwch).value_or(0);
    if (const auto name = Param(params, QStringLiteral("src_name")))
        channel.name = *name;
}

TMonitorReport ParseMonitorReport(const QStringList& params) {
    TMonitorReport r;
    r.Tt_St = Word(params, QStringLiteral("tt_st"), "ON", "OFF");
    r.ControlRoom_Dim = Word(params, QStringLiteral("cr_dim"), "DIMMED", "NORMAL");
    r.Studio_Dim = Word(params, QStringLiteral("st_dim"), "DIMMED", "NORMAL");
    r.ControlRoom_Mute = Word(params, QStringLiteral("cr_mute"), "MUTED", "NORMAL");
    r.Studio_Mute = Word(params, QStringLiteral("st_mute"), "MUTED", "NORMAL");
    return r;
}

QList<TFaderSource> ParseSourceList(const QStringList& block) {
    QList<TFaderSource> out;
    for (const TXmlItem& item : ParseListItems(block)) {
        const auto id = ParseInteger(item.value(QStringLiteral("id")));
        const auto lwch = ParseInteger(item.value(QStringLiteral("lwch")));
        // A source without a usable number cannot be selected; the entries
        // after it are not trusted either.
        if (!id || !lwch)
            break;
        out.append(TFaderSource{*id, item.value(QStringLiteral("name")), *lwch});
    }
    return out;
}

// The two forms differ only in src_list. ConsoleInfoRequest asks for src_list but leaves out
// ON_State.
QString FaderRequest(int fader, bool includeSources) {
    return includeSources
               ? QStringLiteral("GET FaCH#%1 src_id, src_list, src_name, src_lwch, Fader_Gain, Asg_PREV, "
                                "Asg_PGM1, Asg_PGM2, Asg_PGM3, Asg_PGM4, ON_State")
                     .arg(fader)
               : QStringLiteral("GET FaCH#%1 src_id, src_name, src_lwch, Fader_Gain, Asg_PREV, Asg_PGM1, "
                                "Asg_PGM2, Asg_PGM3, Asg_PGM4, ON_State")
                     .arg(fader);
}

QString ConsoleInfoRequest(int fader) {
    return QStringLiteral("GET FaCH#%1 src_id, src_list, src_name, src_lwch, Fader_Gain, Asg_PREV, Asg_PGM1, "
                          "Asg_PGM2, Asg_PGM3, Asg_PGM4")
        .arg(fader);
}

QString ChannelGainCommand(int fader, float gainDb) {
    // For example, fader 2 at -6.04 dB gives "SET FaCH#2 Fader_Gain=-6.0". One decimal always
    // yields at least 3 characters, so width 3 never adds padding.
    return QStringLiteral("SET FaCH#%1 Fader_Gain=%2").arg(fader).arg(FormatFixed(double(gainDb), 1, 3));
}

QString OnOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

} // namespace lumetra::axia::console

using namespace lumetra::axia;
using namespace lumetra::axia::console;

namespace {

// "<list" must be followed by the line's end, '>', ' ' or '/', so "<listing>" does not count as a
// start. "<list/>" counts as both a start and an end, and HandleListLine processes it as a
// one-line block.
bool StartsList(const QString& line) {
    if (!line.startsWith(QLatin1String("<list"), Qt::CaseInsensitive))
        return false;
    if (line.size() == 5)
        return true;
    const QChar next = line.at(5);
    return next == QLatin1Char('>') || next == QLatin1Char(' ') || next == QLatin1Char('/');
}

// "</list>" anywhere in the line ends the block, in any case.
bool EndsList(const QString& line) {
    if (line.contains(QLatin1String("</list>"), Qt::CaseInsensitive))
        return true;
    // An empty list may come as an empty element, "<list/>", a block on its own.
    QString bare = TrimControl(line);
    // With spaces removed, "<list />" also matches.
    bare.remove(QLatin1Char(' '));
    return bare.compare(QLatin1String("<list/>"), Qt::CaseInsensitive) == 0;
}

const QString kBeginEncap = QStringLiteral("%BeginEncap%");
const QString kEndEncap = QStringLiteral("%EndEncap%");

// A console may start the block on the line that opens the encapsulation:
// "... ShowProfList=%BeginEncap%<list>...". The text after the marker is then
// the block's first line.
QString InlineBlockStart(const QString& line) {
    // For example, "EVENT AppControl ShowProfList=%BeginEncap%<list>" gives "<list>". Text from a
    // %EndEncap% on the same line onward is cut off, and a remainder that does not start a list
    // gives an empty string.
    const qsizetype at = line.indexOf(kBeginEncap, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    QString rest = line.mid(at + kBeginEncap.size());
    const qsizetype end = rest.indexOf(kEndEncap, 0, Qt::CaseInsensitive);
    if (end >= 0)
        rest.truncate(end);
    rest = TrimControl(rest);
    return StartsList(rest) ? rest : QString();
}
} // namespace

void TAxiaConsoleManager::Process4010Line(const QString& line) {
    // A line that cannot be handled leaves the model as far as it got.
    lumetra::Guarded("console 4010 line", [&] {
        const TAxiaLine l = SplitLine(line);
        const bool isEvent = l.verb.compare(QLatin1String("EVENT"), Qt::CaseInsensitive) == 0;
        const bool isIndi = l.verb.compare(QLatin1String("INDI"), Qt::CaseInsensitive) == 0;
        const bool appControl = l.object.compare(QLatin1String("AppControl"), Qt::CaseInsensitive) == 0;
        // The verbs and AppControl are compared without regard to case, but "FaCH#" and "VMIX.SUB"
        // must match case exactly.
        const bool fader = l.object.startsWith(QLatin1String("FaCH#"));
        const bool vmix = l.object.startsWith(QLatin1String("VMIX.SUB"));
        // EVENT lines never change FListTag, so a block that follows one goes to whatever target
        // the last INDI line chose.
        if (isEvent) {
            if (l.object.compare(QLatin1String("mon"), Qt::CaseInsensitive) == 0)
                HandleMonitorReport(l.remainder);
            else if (fader)
                HandleFaderReport(l.object, l.remainder);
            else if (appControl)
                HandleProfileReport(l.remainder);
            else if (vmix)
                HandleVMixReport(l.object, l.remainder);
        } else if (isIndi && appControl) {
            FListTag = {TListTarget::Profiles, 0};
            HandleProfileReport(l.remainder);
        } else if (isIndi && vmix) {
            HandleVMixReport(l.object, l.remainder);
        } else if (isIndi && fader) {
            // A fader that does not exist owns neither the report nor the
            // list block that may follow it.
            const auto n = FaderNumberOf(l.object);
            FListTag = n ? TListTagRecord{TListTarget::Sources, *n} : TListTagRecord{TListTarget::Discard, 0};
            HandleFaderReport(l.object, l.remainder);
        } else {
            // Lines with any other verb, and INDI lines for other objects, are treated as possible
            // list content. Returning here skips the inline block check.
            HandleListLine(line);
            return;
        }
        if (isEvent || isIndi) {
            const QString inlineStart = InlineBlockStart(line);
            if (!inlineStart.isEmpty())
                HandleListLine(inlineStart);
        }
    });
}

void TAxiaConsoleManager::HandleListLine(const QString& line) {
    // A new start throws away any unfinished block. The count kept alongside is in QString
    // characters.
    if (StartsList(line)) {
        FBuffer.clear();
        FBuffer.append(line);
        FBufferBytes = line.size();
    } else if (EndsList(line)) {
        // "</list>" with no open block is a block of that line alone.
        FBuffer.append(line);
    } else if (!FBuffer.isEmpty() && line.startsWith(kEndEncap, Qt::CaseInsensitive)) {
        // The encapsulation closed without "</list>": the block ends here.
    } else {
        // Lines outside any block, such as stray text between reports, are dropped here.
        if (FBuffer.isEmpty())
            return;
        FBuffer.append(line);
        FBufferBytes += line.size();
        // A long block that never ends (a peer that lost its way) is dropped
        // rather than kept growing until the next reconnect.
        if (FBuffer.size() > MaxBlockLines || FBufferBytes > MaxBlockBytes) {
            LogRefusal("surface", FBlockRefusalLogged,
                       QStringLiteral("a list block over %1 lines or %2 bytes")
                           .arg(MaxBlockLines)
                           .arg(MaxBlockBytes));
            FBuffer.clear();
            FBufferBytes = 0;
        }
        return;
    }
    if (!EndsList(line) && !line.startsWith(kEndEncap, Qt::CaseInsensitive))
        return;
    FBufferBytes = 0;
    // FBuffer is emptied before the block is handled, so the next line starts from a clean state.
    const QStringList block = std::exchange(FBuffer, QStringList());
    ProcessListBlock(block);
}

void TAxiaConsoleManager::ProcessListBlock(const QStringList& block) {
    // FListTag is not reset afterwards, so several blocks after one INDI line all go to the same
    // target.
    switch (FListTag.Tag) {
    case TListTarget::Sources:
        StoreSourceList(FListTag.FaderID, block);
        break;
    case TListTarget::Profiles:
        StoreProfileList(block);
        break;
    case TListTarget::Discard:
        break;
    }
}

void TAxiaConsoleManager::StoreSourceList(int fader, const QStringList& block) {
    const QList<TFaderSource> sources = ParseSourceList(block);
    // An empty parsed list still replaces the fader's sources. The listener is notified even when
    // no tables exist.
    if (const auto tables = GetSmartManager())
        tables->EditConsoleChannel(fader, [&](TConsoleChannel& c) { c.Sources = sources; });
    NotifyEventListener(faSOURCES);
}

void TAxiaConsoleManager::HandleFaderReport(const QString& object, const QString& remainder) {
    const auto n = FaderNumberOf(object);
    const auto tables = GetSmartManager();
    if (!n || !tables)
        return;
    const QStringList params = SplitParams(remainder, QLatin1Char(','), QLatin1Char('='));
    TConsoleChannel copy;
    // The channel's id is set from the object on every report. The copy taken inside the edit is
    // what the listener receives after the edit returns.
    tables->EditConsoleChannel(*n, [&](TConsoleChannel& c) {
        c.id = *n;
        ApplyFaderReport(c, params);
        copy = c;
    });
    // Derived states are recomputed after every fader report, before the listener hears of the
    // change.
    RecomputeDerivedStates();
    NotifyChannelListener(copy);
}

void TAxiaConsoleManager::HandleMonitorReport(const QString& remainder) {
    const TMonitorReport r = ParseMonitorReport(SplitParams(remainder, QLatin1Char(','), QLatin1Char('=')));
    const auto tables = GetSmartManager();
    lumetra::axia::console::TConsoleState::TChanges changes;
    {
        // Parsing happens before the lock. The monitor state is applied under FModelMutex against
        // the console channels, or an empty array when there are no tables. Announce runs only
        // after the lock is released.
        std::lock_guard<std::mutex> g(FModelMutex);
        changes =
            FState.ApplyMonitor(r, tables ? tables->GetConsole() : TLivewireSmartManager::TConsoleArray{});
    }
    Announce(changes);
}
