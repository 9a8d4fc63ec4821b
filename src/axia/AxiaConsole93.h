#pragma once
// The engine's Livewire Routing Protocol (TCP 93) as a console reads it: its
// sources and destinations and the input meters. The lines themselves go
// through the one LWRP apply routine (LwrpApply.h), in the engine dialect.

#include "LwrpApply.h"

#include <QString>
#include <utility>

namespace lumetra::axia::console {

// The two levels of a PEEK value "l:r", in tenths of a dB; -1000 for a level
// that is not a number.
std::pair<int, int> ParsePeekLevels(const QString& peek);

} // namespace lumetra::axia::console
