/*
 * Turns each LWRP reply line into a change to the Livewire tables and an outcome that tells the
 * caller what changed. Apply trims and splits the line, handles BEGIN, END and ERROR itself, and
 * passes SRC, DST, MTR, GPI and GPO lines to one handler each; any other verb gives an Ignored
 * outcome. Four flags carry state from line to line. The first SRC or DST line inside a BEGIN…END
 * list clears that table once, and an END that follows MTR lines reports MetersDone. Numbers,
 * counts and names are checked against the limits before any table grows.
 */
#include "LwrpApply.h"

#include "AxiaLineGrammar.h"
#include "LivewireSmartManager.h"

#include <algorithm>
#include <cmath>

namespace lumetra::axia {

namespace {
const QString kSrc = QStringLiteral("src-");
const QString kDst = QStringLiteral("dst-");

bool Is(const QString& word, const char* name) {
    return word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Matches only when the name is followed at once by '=', ignoring case. "ADDR=x" matches, but
// "ADDRX=1" and a bare "ADDR" do not. This lets ApplyDestination tell a missing key from an empty
// value.
bool HasParam(const QStringList& params, const char* name) {
    const qsizetype len = qsizetype(qstrlen(name));
    for (const QString& p : params)
        if (p.size() > len && p.at(len) == QLatin1Char('=') &&
            QStringView(p).left(len).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TLwrpOutcome Refused(const QString& why) {
    TLwrpOutcome o;
    o.kind = TLwrpOutcome::TKind::Refused;
    o.text = why;
    return o;
}
} // namespace

std::optional<float> ParseGainTenths(const QString& text) {
    bool ok = false;
    // QString::toDouble reads the C format (point, no group separators) on every machine.
    const double tenths = text.trimmed().toDouble(&ok);
    // Non-finite text such as "inf" or "nan" gives nothing, because clamping cannot bound NaN.
    if (!ok || !std::isfinite(tenths))
        return std::nullopt;
    // Tenths become dB and are then clamped. For example "-35" gives -3.5, and "5000" gives 500
    // clamped to 100.
    return float(std::clamp(tenths / 10.0, double(MinGainDb), double(MaxGainDb)));
}

std::optional<int> ParseLwrpInteger(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

QString DestinationName(const QString& addrValue, const QString& nameValue) {
    if (!nameValue.isEmpty())
        return nameValue;
    const qsizetype space = addrValue.indexOf(QLatin1Char(' '));
    QString name = space < 0 ? QString() : addrValue.mid(space + 1);
    name.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    return name.trimmed();
}

TLwrpApplier::TLwrpApplier(TLwrpDialect dialect, TLivewireSmartManager& tables, TLwrpLimits limits)
    : FDialect(dialect), FTables(tables), FLimits(limits) {}

void TLwrpApplier::NewSession() {
    FInList = FSourcesReplaced = FDestinationsReplaced = FMeters = false;
}

QString TLwrpApplier::Bounded(const QString& name) const {
    return name.size() > FLimits.maxNameChars ? name.left(FLimits.maxNameChars) : name;
}

TLwrpOutcome TLwrpApplier::Apply(const QString& line) {
    const TAxiaLine l = SplitLine(TrimControl(line));
    if (Is(l.verb, "BEGIN")) {
        FInList = true;
        // Resetting the replaced flags at each BEGIN makes every list clear its tables again,
        // once, at its first entry.
        FSourcesReplaced = FDestinationsReplaced = FMeters = false;
        return {};
    }
    if (Is(l.verb, "END")) {
        // Read before the reset so that this END can still report MetersDone.
        const bool meters = FMeters;
        FInList = FSourcesReplaced = FDestinationsReplaced = FMeters = false;
        TLwrpOutcome o;
        if (meters)
            o.kind = TLwrpOutcome::TKind::MetersDone;
        return o;
    }
    if (Is(l.verb, "ERROR")) {
        TLwrpOutcome o;
        o.kind = TLwrpOutcome::TKind::Error;
        o.text = TrimControl(line);
        return o;
    }
    const bool src = Is(l.verb, "SRC");
    const bool dst = Is(l.verb, "DST");
    const bool mtr = Is(l.verb, "MTR");
    const bool gpi = Is(l.verb, "GPI");
    const bool gpo = Is(l.verb, "GPO");
    if (!(src || dst || mtr || gpi || gpo))
        return {};
    const QStringList params = SplitParams(TrimControl(l.remainder), QLatin1Char(' '), QLatin1Char(':'));
    if (src)
        return ApplySource(l.object, params);
    if (dst)
        return ApplyDestination(l.object, params);
    if (mtr)
        return ApplyMeter(l.object, params);
    if (FDialect == TLwrpDialect::ConsoleEngine)
        return {};
    return ApplyPort(l.object, params, gpi);
}

TLwrpOutcome TLwrpApplier::ApplySource(const QString& object, const QStringList& params) {
    const auto n = ParseLwrpInteger(object);
    if (!n || *n < 1 || *n > FLimits.maxNumber)
        return Refused(QStringLiteral("source number \"%1\" out of range").arg(object.left(32)));
    // std::exchange returns the old flag and sets it. Only the first line of a list clears the
    // table, and a line outside a list clears nothing.
    if (FInList && !std::exchange(FSourcesReplaced, true))
        FTables.ClearSources();
    const QString key = kSrc + QString::number(*n);
    // A number already present may be rewritten even at the limit; only a new key is refused.
    // Clearing happens before this check, so a list starts from an empty count.
    if (!FTables.HasSource(key) && FTables.SourceCount() >= FLimits.maxSources)
        return Refused(QStringLiteral("more than %1 sources").arg(FLimits.maxSources));
    TLiveWireInformations info;
    FTables.AddSource(QString::number(*n), ParamValue(params, QStringLiteral("RTPA")),
                      Bounded(ParamValue(params, QStringLiteral("PSNM"))), info);
    TLwrpOutcome o;
    o.kind = TLwrpOutcome::TKind::Source;
    o.number = *n;
    o.key = key;
    return o;
}

TLwrpOutcome TLwrpApplier::ApplyDestination(const QString& object, const QStringList& params) {
    const auto n = ParseLwrpInteger(object);
    if (!n || *n < 1 || *n > FLimits.maxNumber)
        return Refused(QStringLiteral("destination number \"%1\" out of range").arg(object.left(32)));
    if (FInList && !std::exchange(FDestinationsReplaced, true))
        FTables.ClearDestinations();
    const QString key = kDst + QString::number(*n);
    if (!FTables.HasDestination(key) && FTables.DestinationCount() >= FLimits.maxDestinations)
        return Refused(QStringLiteral("more than %1 destinations").arg(FLimits.maxDestinations));
    // A change line may carry only what changed (a trim: "DST 1 OUGN:0"):
    // what it leaves out stays as the node reported it before.
    TSimpleLivewire known;
    const bool hasKnown = FTables.GetSimpleLiveWireFromDestination(key, known);
    const bool hasAddr = HasParam(params, "ADDR");
    const bool hasName = HasParam(params, "NAME");
    const bool hasGain = HasParam(params, "OUGN");
    const QString addrValue = ParamValue(params, QStringLiteral("ADDR"));
    QString address;
    if (hasAddr)
        address = ExtractField(addrValue.trimmed(), QLatin1Char(' '), 1);
    else if (hasKnown && known.livewireid != 0)
        address = TLivewireSmartManager::GetAddressFromLWID(known.livewireid);
    QString name;
    // A new ADDR without NAME derives the name again from the address value, which can make it
    // empty.
    if (hasName || hasAddr)
        name = Bounded(DestinationName(addrValue, ParamValue(params, QStringLiteral("NAME"))));
    else if (hasKnown)
        name = known.name;
    float gain = hasKnown ? known.gain : 0.0f;
    if (hasGain)
        gain = ParseGainTenths(ParamValue(params, QStringLiteral("OUGN"))).value_or(0.0f);
    TLiveWireInformations info;
    FTables.AddDestination(QString::number(*n), address, name, gain, info);
    TLwrpOutcome o;
    o.kind = TLwrpOutcome::TKind::Destination;
    o.number = *n;
    o.key = key;
    return o;
}

TLwrpOutcome TLwrpApplier::ApplyMeter(const QString& object, const QStringList& params) {
    // Set before any check, so even an MTR line that is skipped makes the next END report
    // MetersDone.
    FMeters = true;
    const bool input = Is(object, "ICH");
    if (!input && !Is(object, "OCH"))
        return {};
    const auto n = ParseLwrpInteger(ParamAt(params, 0));
    if (!n)
        return {};
    // ICH reads a source and OCH a destination, so "MTR ICH 3 …" updates src-3. Only entries that
    // already exist are updated.
    const QString key = (input ? kSrc : kDst) + QString::number(*n);
    TLiveWireInformations entry;
    const bool found =
        input ? FTables.GetLiveWireFromSource(key, entry) : FTables.GetLiveWireFromDestination(key, entry);
    if (!found)
        return {};
    // A level that is not a number keeps the one shown: one garbled report
    // must not blank a meter.
    const QString peek = ParamValue(params, QStringLiteral("PEEK"));
    if (const auto left = ParseLwrpInteger(ExtractField(peek, QLatin1Char(':'), 1)))
        entry.PeakLeft = *left;
    if (const auto right = ParseLwrpInteger(ExtractField(peek, QLatin1Char(':'), 2)))
        entry.PeakRight = *right;
    // The shown level is the peak, so each of Left and Right equals its peak after this.
    entry.Left = entry.PeakLeft;
    entry.Right = entry.PeakRight;
    // Stored under the entry's own LiveWire id, not under the key.
    FTables.AddVuMeter(entry.LiveWire, entry);
    TLwrpOutcome o;
    o.kind = TLwrpOutcome::TKind::Meter;
    o.number = *n;
    o.key = key;
    return o;
}

TLwrpOutcome TLwrpApplier::ApplyPort(const QString& object, const QStringList& params, bool input) {
    const auto n = ParseLwrpInteger(object);
    if (!n || *n < 1 || *n > FLimits.maxNumber)
        return Refused(QStringLiteral("port number \"%1\" out of range").arg(object.left(32)));
    TGPIOPort port;
    const bool known = input ? FTables.GetGPI(*n, port) : FTables.GetGPO(*n, port);
    // The same limit rule as for sources: a port already known can always be updated.
    if (!known && (input ? FTables.GPICount() : FTables.GPOCount()) >= FLimits.maxPorts)
        return Refused(QStringLiteral("more than %1 logic ports").arg(FLimits.maxPorts));
    // Only the slot comes from the line; the port's other fields stay as they were stored.
    port.slot = TGPIOPort::FromPinText(ParamAt(params, 0)).slot;
    if (input)
        FTables.AddGPI(*n, port);
    else
        FTables.AddGPO(*n, port);
    TLwrpOutcome o;
    o.kind = input ? TLwrpOutcome::TKind::Gpi : TLwrpOutcome::TKind::Gpo;
    o.number = *n;
    o.port = port;
    return o;
}

} // namespace lumetra::axia
