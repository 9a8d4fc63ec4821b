/*
 * Turns the engine's LWRP lines into the shared Livewire tables. SRC and DST listings fill the
 * source and destination tables, MTR lines write peak levels into the VU table, and END closes a
 * listing. Each line is split into verb, object and parameters, then dispatched by verb; the FSrc,
 * FDst and FMtr flags record which listing is under way until END clears all three. The tables are
 * fetched through GetSmartManager on every line, so nothing is written once the driver has stopped
 * and released them.
 */
#include "AxiaConsole93.h"

#include "AxiaConsole4010.h"
#include "AxiaConsoleManager.h"
#include "AxiaLineGrammar.h"
#include "Guarded.h"

namespace lumetra::axia::console {

// Fields 1 and 2 of the colon-separated value are the left and right levels, each parsed on its
// own: PEEK "-120:-95" gives {-120, -95}, and "-120:x" gives {-120, NoLevel}.
std::pair<int, int> ParsePeekLevels(const QString& peek) {
    const int left =
        ParseInteger(ExtractField(peek, QLatin1Char(':'), 1)).value_or(TLiveWireInformations::NoLevel);
    const int right =
        ParseInteger(ExtractField(peek, QLatin1Char(':'), 2)).value_or(TLiveWireInformations::NoLevel);
    return {left, right};
}

std::pair<QString, QString> DestinationAddressAndName(const QString& addrValue, const QString& nameValue) {
    const QString address = ExtractField(addrValue, QLatin1Char(' '), 1);
    // The name may hold spaces of its own: it is everything after the address.
    const qsizetype space = addrValue.indexOf(QLatin1Char(' '));
    QString name = space < 0 ? QString() : addrValue.mid(space + 1);
    name.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    name = name.trimmed();
    if (name.isEmpty())
        name = nameValue;
    return {address, name};
}

} // namespace lumetra::axia::console

using namespace lumetra::axia;
using namespace lumetra::axia::console;

namespace {
const QString kSrc = QStringLiteral("src-");
const QString kDst = QStringLiteral("dst-");
} // namespace

void TAxiaConsoleManager::Process93Line(const QString& line) {
    // A line that cannot be handled leaves the tables as far as it got.
    lumetra::Guarded("console 93 line", [&] {
        const TAxiaLine l = SplitLine(line);
        const QStringList params = SplitParams(l.remainder.trimmed(), QLatin1Char(' '), QLatin1Char(':'));
        const auto tables = GetSmartManager();
        if (!tables)
            return;
        TLiveWireInformations info;
        if (l.verb == QLatin1String("SRC")) {
            // Object 1 starts a full listing, so the table is emptied first and the listing
            // replaces the old one instead of adding to it.
            if (l.object == QLatin1String("1"))
                tables->ClearSources();
            FSrc = true;
            tables->AddSource(l.object, ParamValue(params, QStringLiteral("RTPA")),
                              ParamValue(params, QStringLiteral("PSNM")), info);
        } else if (l.verb == QLatin1String("DST")) {
            // Same rule as for sources: entry 1 of a destination listing empties the destination
            // table.
            if (l.object == QLatin1String("1"))
                tables->ClearDestinations();
            FDst = true;
            const auto [address, name] = DestinationAddressAndName(
                ParamValue(params, QStringLiteral("ADDR")), ParamValue(params, QStringLiteral("NAME")));
            tables->AddDestination(l.object, address, name, 0.0f, info);
        } else if (l.verb == QLatin1String("MTR")) {
            HandleMeterLine(l.object, params);
        } else if (l.verb == QLatin1String("END")) {
            // Only a meter listing ends with a meter event; an END after a SRC or DST listing just
            // clears the flags.
            if (FMtr) {
                FWaitMeter.store(false);
                NotifyMeterListener(tables);
            }
            FSrc = FDst = FMtr = false;
        }
    });
}

void TAxiaConsoleManager::HandleMeterLine(const QString& object, const QStringList& params) {
    // Set before the tables are checked, so the END that follows still counts as the close of a
    // meter listing.
    FMtr = true;
    const auto tables = GetSmartManager();
    if (!tables)
        return;
    TLiveWireInformations entry;
    bool found = false;
    // ICH lines are looked up among sources by "src-" plus their first parameter, and OCH lines
    // among destinations by "dst-" plus it; any other object, or a channel not in the tables,
    // leaves the tables untouched.
    if (object == QLatin1String("ICH"))
        found = tables->GetLiveWireFromSource(kSrc + ParamAt(params, 0), entry);
    else if (object == QLatin1String("OCH"))
        found = tables->GetLiveWireFromDestination(kDst + ParamAt(params, 0), entry);
    if (!found)
        return;
    const auto [left, right] = ParsePeekLevels(ParamValue(params, QStringLiteral("PEEK")));
    // The peak and the level both take the PEEK values, and the entry is stored back under its
    // LiveWire key.
    entry.PeakLeft = left;
    entry.PeakRight = right;
    entry.Left = left;
    entry.Right = right;
    tables->AddVuMeter(entry.LiveWire, entry);
}
