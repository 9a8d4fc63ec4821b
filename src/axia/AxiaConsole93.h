#pragma once
// The engine's Livewire Routing Protocol (TCP 93) as a console reads it: its
// sources and destinations and the input meters.

#include <QString>
#include <utility>

namespace lumetra::axia::console {

// The two levels of a PEEK value "l:r", in tenths of a dB; -1000 for a level
// that is not a number.
std::pair<int, int> ParsePeekLevels(const QString& peek);

// Address and name of a destination. Older engines put both in ADDR
// ("239.192.0.5 <Studio>"); newer ones send the name apart, in NAME.
std::pair<QString, QString> DestinationAddressAndName(const QString& addrValue, const QString& nameValue);

} // namespace lumetra::axia::console
