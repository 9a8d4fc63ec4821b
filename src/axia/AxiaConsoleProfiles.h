#pragma once
// Show profiles and virtual mixers of an Axia console as plain functions:
// the profile list block, the virtual-mixer reports in both dialects and the
// SET VMIX command builder.

#include "ConsoleInterfaces.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lumetra::axia::console {

// The profile list block, in the console's order. A second profile with a
// name already listed ends the list there.
TProfileList ParseProfileList(const QStringList& block);

// "3-2" for input 2 of sub-mixer 3, "3-master" for its master.
QString VMixKey(const QString& vmix, const QString& input);

// Sub-mixers and inputs a console can have; reports about others are not taken.
constexpr int MaxVMixSubs = 64;
constexpr int MaxVMixInputs = 5;

// A number for each (sub-mixer, input) a console can have, 0 for any other.
uint32_t VMixSlot(const QString& vmix, const QString& input);

// The one spelling of a (sub-mixer, input) a console can have: plain
// decimal numbers and "master" ("03", "+3" and "MASTER" name the same
// mixer). Nothing for any other.
std::optional<std::pair<QString, QString>> CanonicalVMix(const QString& vmix, const QString& input);

// Sub-mixer and input of an object such as VMIX.SUB#3.IN#2 (input "master"
// when the object names the sub-mixer alone), in their canonical spelling.
// Nothing when the object names no sub-mixer a console can have.
std::optional<std::pair<QString, QString>> VMixAddressOf(const QString& object);

// Applies a virtual-mixer report to an entry: a report without a level
// leaves the level unknown (-1000); State must be exactly ON or OFF.
void ApplyVMixReport(TVMix& entry, const QStringList& params, TConsoleType dialect);

// The SET command for one input or master; nothing for a console type that
// has no virtual mixers. A gain of -1000 dB or less sets no level.
std::optional<QString> BuildSetVMIX(TConsoleType dialect, const QString& Vmix, const QString& Input,
                                    TStatusEvent State, float Gain);

} // namespace lumetra::axia::console
