#pragma once
// The console surface protocol (TCP 4010) as plain functions: the commands
// the driver sends, the fader and monitor reports it reads, and the source
// lists that arrive as XML blocks. Numbers always travel with a point.

#include "AxiaRecords.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lumetra::axia::console {

constexpr int FaderCount = 65;

// The value of the first entry called `name` (without regard to case), or
// nothing when no entry has that name. An entry "name=" is present and empty.
std::optional<QString> Param(const QStringList& params, const QString& name);

// printf's "%<width>.<decimals>f", always with a point: the regional
// settings of the machine never reach the wire.
QString FormatFixed(double value, int decimals, int width = 0);

// A decimal number with a point as separator, whatever the regional
// settings; nothing when the text is not a finite number.
std::optional<double> ParsePointDecimal(const QString& text);
std::optional<int> ParseInteger(const QString& text);

// The fader of an object FaCH#n: n, 0 when n is not a number, nothing when
// the number has no fader (outside 0..64).
std::optional<int> FaderNumberOf(const QString& object);

// Applies the parameters of an EVENT/INDI FaCH#n report to a fader record.
void ApplyFaderReport(TConsoleChannel& channel, const QStringList& params);

struct TMonitorReport {
    std::optional<bool> Tt_St;
    std::optional<bool> ControlRoom_Dim;
    std::optional<bool> Studio_Dim;
    std::optional<bool> ControlRoom_Mute;
    std::optional<bool> Studio_Mute;
};
TMonitorReport ParseMonitorReport(const QStringList& params);

// A fader's source list from its block ("<list>" ... "</list>", one text per
// line). Entries read before an XML error, or before an entry whose id or
// lwch is not a number, are kept; the rest of the block is dropped.
QList<TFaderSource> ParseSourceList(const QStringList& block);

// Commands
QString FaderRequest(int fader, bool includeSources);
QString ConsoleInfoRequest(int fader);
QString ChannelGainCommand(int fader, float gainDb);
QString OnOff(bool on);

} // namespace lumetra::axia::console
