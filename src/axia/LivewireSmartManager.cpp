/*
 * Keeps one device's Livewire tables: sources and destinations keyed by "src-" or "dst-" plus the
 * channel, stream entries keyed by Livewire number, GPI and GPO ports, and a fixed console array,
 * all behind one mutex. Adding a channel records it and, when its address carries a stream, merges
 * it into the stream table, keeping an entry that is already there. Lookups copy entries out under
 * the lock and clear the out-value first, so a miss leaves it empty. Stream numbers map to
 * 239.192.high.low addresses, and snapshots copy levels and destinations in one locked pass.
 */
#include "LivewireSmartManager.h"

#include "AxiaLineGrammar.h"

#include <algorithm>
#include <optional>

using lumetra::axia::ExtractField;

namespace {
const QString kSrc = QStringLiteral("src-");
const QString kDst = QStringLiteral("dst-");
// HasStream treats this address as carrying no stream.
const QString kNoStream = QStringLiteral("255.255.255.255");

// One dotted field of a stream address: 0..255, or nothing. A field the
// text holds no number for counts 0; a number outside a byte makes the whole
// address unusable, never an overflowing channel.
std::optional<int> AddressByte(const QString& s) {
    // Examples: "" or "x" give 0, "12" gives 12, and "300" or "-1" give nullopt.
    if (s.trimmed().isEmpty())
        return 0;
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok, 10);
    if (!ok)
        return 0;
    if (v < 0 || v > 255)
        return std::nullopt;
    return int(v);
}
} // namespace

QString TLivewireSmartManager::GetAddressFromLWID(int Port) {
    if (Port == 0)
        return {};
    return QStringLiteral("239.192.%1.%2").arg(Port / 256).arg(Port % 256);
}

int TLivewireSmartManager::GetLWIDFromAddress(const QString& Address) {
    // Nodes may report a destination's stream as a bare number instead of
    // its multicast address.
    if (!Address.isEmpty() && !Address.contains(QLatin1Char('.'))) {
        // Example: "1000" gives 1000, while "0", "70000" or "abc" give 0.
        bool ok = false;
        const int n = Address.toInt(&ok, 10);
        return ok && n > 0 && n <= 65535 ? n : 0;
    }
    // A SIP address holds a unicast host, not a stream.
    if (Address.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        return 0;
    const auto high = AddressByte(ExtractField(Address, QLatin1Char('.'), 3));
    const auto low = AddressByte(ExtractField(Address, QLatin1Char('.'), 4));
    if (!high || !low)
        return 0;
    return *high * 256 + *low;
}

bool TLivewireSmartManager::HasStream(const QString& Address) {
    // False for an empty address, the all-255 address and any SIP address.
    return !Address.isEmpty() && Address != kNoStream &&
           !Address.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive);
}

void TLivewireSmartManager::StoreStream(const QString& channel, const QString& Address, const QString& Name,
                                        const TLiveWireInformations* existing, TLiveWireInformations& value) {
    // An existing entry keeps every stored field, levels included, and only its number and name
    // are refreshed; a new one starts cleared, with the channel as its index.
    if (existing != nullptr) {
        value = *existing;
    } else {
        value.Clear();
        value.Index = channel;
    }
    value.LiveWire = GetLWIDFromAddress(Address);
    value.Name = Name;
    // The stream table stops growing at MaxStreams: a new number past the cap is not stored,
    // though value still returns the filled entry.
    if (existing == nullptr && !FLiveWire.contains(value.LiveWire) && FLiveWire.size() >= MaxStreams)
        return;
    FLiveWire.insert(value.LiveWire, value);
}

void TLivewireSmartManager::AddSource(const QString& channel, const QString& Address, const QString& Name,
                                      TLiveWireInformations& value) {
    // value stays cleared when the address carries no stream, but the channel itself is always
    // recorded, replacing one with the same id.
    value.Clear();
    const TSimpleLivewire s{kSrc + channel, Name, GetLWIDFromAddress(Address), 0.0f};
    std::lock_guard<std::mutex> g(FMutex);
    FSources.insert(s.id, s);
    if (!HasStream(Address))
        return;
    TLiveWireInformations found;
    // Looked up by the number just parsed, so several channels on one stream share a single entry.
    const bool has = StreamOf(s, found);
    StoreStream(channel, Address, Name, has ? &found : nullptr, value);
}

void TLivewireSmartManager::AddDestination(const QString& channel, const QString& Address,
                                           const QString& Name, float gain, TLiveWireInformations& value) {
    value.Clear();
    const TSimpleLivewire d{kDst + channel, Name, GetLWIDFromAddress(Address), gain};
    std::lock_guard<std::mutex> g(FMutex);
    FDestinations.insert(d.id, d);
    if (!HasStream(Address))
        return;
    TLiveWireInformations found;
    // When the parsed number is 0, DestinationEntry supplies a blank named entry, which is then
    // stored under 0.
    const bool has = DestinationEntry(d, found);
    StoreStream(channel, Address, Name, has ? &found : nullptr, value);
}

void TLivewireSmartManager::AddVuMeter(int lwid, const TLiveWireInformations& value) {
    std::lock_guard<std::mutex> g(FMutex);
    // Same cap as StoreStream: an existing number is always overwritten, and a new one is dropped
    // once the table is full.
    if (!FLiveWire.contains(lwid) && FLiveWire.size() >= MaxStreams)
        return;
    FLiveWire.insert(lwid, value);
}

bool TLivewireSmartManager::AddGPI(int index, const TGPIOPort& port) {
    std::lock_guard<std::mutex> g(FMutex);
    // Overwrites any port already at this index; the result is always true.
    FGPI[index] = port;
    return true;
}

bool TLivewireSmartManager::AddGPO(int index, const TGPIOPort& port) {
    std::lock_guard<std::mutex> g(FMutex);
    FGPO[index] = port;
    return true;
}

bool TLivewireSmartManager::StreamOf(const TSimpleLivewire& s, TLiveWireInformations& value) const {
    const auto it = FLiveWire.constFind(s.livewireid);
    if (it == FLiveWire.constEnd())
        return false;
    value = *it;
    return true;
}

bool TLivewireSmartManager::DestinationEntry(const TSimpleLivewire& d, TLiveWireInformations& value) const {
    // Only a nonzero number is looked up in the stream table.
    if (d.livewireid != 0)
        return StreamOf(d, value);
    // A destination listening to nothing still shows its name and number.
    value = TLiveWireInformations{};
    value.LiveWire = 0;
    value.Left = value.Right = value.PeakLeft = value.PeakRight = 0;
    value.Name = d.name;
    // The index is the id with "dst-" removed, so "dst-5" gives "5".
    value.Index = QString(d.id).remove(kDst);
    return true;
}

bool TLivewireSmartManager::GetLiveWireFromId(int lwid, TLiveWireInformations& value) const {
    value = TLiveWireInformations{};
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FLiveWire.constFind(lwid);
    if (it == FLiveWire.constEnd())
        return false;
    value = *it;
    return true;
}

bool TLivewireSmartManager::GetLiveWireFromAddress(const QString& address,
                                                   TLiveWireInformations& value) const {
    // An address that does not parse looks up number 0.
    return GetLiveWireFromId(GetLWIDFromAddress(address), value);
}

bool TLivewireSmartManager::GetLiveWireFromSource(const QString& channel,
                                                  TLiveWireInformations& value) const {
    value = TLiveWireInformations{};
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FSources.constFind(channel);
    return it != FSources.constEnd() && StreamOf(*it, value);
}

bool TLivewireSmartManager::GetLiveWireFromDestination(const QString& channel,
                                                       TLiveWireInformations& value) const {
    value = TLiveWireInformations{};
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FDestinations.constFind(channel);
    return it != FDestinations.constEnd() && DestinationEntry(*it, value);
}

// Sources are searched first, so an id in both tables resolves to the source; unlike
// GetLiveWireFromDestination, a destination on number 0 is found only if 0 is in the stream table.
bool TLivewireSmartManager::GetLiveWireFromHardwareId(const QString& id, TLiveWireInformations& value) const {
    value = TLiveWireInformations{};
    std::lock_guard<std::mutex> g(FMutex);
    auto it = FSources.constFind(id);
    if (it == FSources.constEnd()) {
        it = FDestinations.constFind(id);
        if (it == FDestinations.constEnd())
            return false;
    }
    return StreamOf(*it, value);
}

bool TLivewireSmartManager::GetSimpleLiveWireFromSource(const QString& id, TSimpleLivewire& value) const {
    value = TSimpleLivewire{};
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FSources.constFind(id);
    if (it == FSources.constEnd())
        return false;
    value = *it;
    return true;
}

bool TLivewireSmartManager::GetSimpleLiveWireFromDestination(const QString& id,
                                                             TSimpleLivewire& value) const {
    value = TSimpleLivewire{};
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FDestinations.constFind(id);
    if (it == FDestinations.constEnd())
        return false;
    value = *it;
    return true;
}

QList<TSimpleLivewire> TLivewireSmartManager::SortedByName(const TidChannelDictionary& d) {
    QList<TSimpleLivewire> out = d.values();
    // Ties keep a fixed order (by key) so that lists do not reshuffle between calls.
    std::sort(out.begin(), out.end(), [](const TSimpleLivewire& a, const TSimpleLivewire& b) {
        // Case-sensitive comparison, so "B" sorts before "a".
        const int c = QString::compare(a.name, b.name, Qt::CaseSensitive);
        return c != 0 ? c < 0 : a.id < b.id;
    });
    return out;
}

QList<TSimpleLivewire> TLivewireSmartManager::GetSources() const {
    std::lock_guard<std::mutex> g(FMutex);
    return SortedByName(FSources);
}

QList<TSimpleLivewire> TLivewireSmartManager::GetDestinations() const {
    std::lock_guard<std::mutex> g(FMutex);
    return SortedByName(FDestinations);
}

namespace {
bool Find(const TGPIODictionary& d, int index, TGPIOPort& port) {
    const auto it = d.find(index);
    if (it == d.end())
        return false;
    port = it->second;
    return true;
}
TGPIOList All(const TGPIODictionary& d) {
    TGPIOList out;
    out.reserve(qsizetype(d.size()));
    for (const auto& [k, v] : d)
        out.append({k, v});
    return out;
}
// Pins are 1-based, so pin 1 reads slot 0; a missing port or a pin outside 1..PinCount reads
// false.
bool PinOf(const TGPIODictionary& d, int index, int pin) {
    const auto it = d.find(index);
    return it != d.end() && pin >= 1 && pin <= TGPIOPort::PinCount && it->second.slot[size_t(pin - 1)];
}
} // namespace

bool TLivewireSmartManager::GetGPI(int index, TGPIOPort& port) const {
    port = TGPIOPort{};
    std::lock_guard<std::mutex> g(FMutex);
    return Find(FGPI, index, port);
}

bool TLivewireSmartManager::GetGPO(int index, TGPIOPort& port) const {
    port = TGPIOPort{};
    std::lock_guard<std::mutex> g(FMutex);
    return Find(FGPO, index, port);
}

TGPIOList TLivewireSmartManager::GetGPIS() const {
    std::lock_guard<std::mutex> g(FMutex);
    return All(FGPI);
}

TGPIOList TLivewireSmartManager::GetGPOS() const {
    std::lock_guard<std::mutex> g(FMutex);
    return All(FGPO);
}

bool TLivewireSmartManager::GetGPIStatus(int index, int pin) const {
    std::lock_guard<std::mutex> g(FMutex);
    return PinOf(FGPI, index, pin);
}

bool TLivewireSmartManager::GetGPOStatus(int index, int pin) const {
    std::lock_guard<std::mutex> g(FMutex);
    return PinOf(FGPO, index, pin);
}

bool TLivewireSmartManager::HasSource(const QString& key) const {
    std::lock_guard<std::mutex> g(FMutex);
    return FSources.contains(key);
}

bool TLivewireSmartManager::HasDestination(const QString& key) const {
    std::lock_guard<std::mutex> g(FMutex);
    return FDestinations.contains(key);
}

int TLivewireSmartManager::SourceCount() const {
    std::lock_guard<std::mutex> g(FMutex);
    return int(FSources.size());
}

int TLivewireSmartManager::DestinationCount() const {
    std::lock_guard<std::mutex> g(FMutex);
    return int(FDestinations.size());
}

int TLivewireSmartManager::GPICount() const {
    std::lock_guard<std::mutex> g(FMutex);
    return int(FGPI.size());
}

int TLivewireSmartManager::GPOCount() const {
    std::lock_guard<std::mutex> g(FMutex);
    return int(FGPO.size());
}

// One pass under the lock keeps levels and destinations consistent; a source with no stream entry
// is left out of Levels, while every destination is in Destinations.
TLivewireSnapshotPtr TLivewireSmartManager::Snapshot() const {
    auto snap = std::make_shared<TLivewireSnapshot>();
    std::lock_guard<std::mutex> g(FMutex);
    snap->Levels.reserve(FSources.size() + FDestinations.size());
    TLiveWireInformations value;
    for (const TSimpleLivewire& s : FSources)
        if (StreamOf(s, value))
            snap->Levels.insert(s.id, value);
    for (const TSimpleLivewire& d : FDestinations) {
        if (DestinationEntry(d, value))
            snap->Levels.insert(d.id, value);
        snap->Destinations.insert(d.id, d);
    }
    return snap;
}

// An unknown key gives an empty snapshot, never null.
TLivewireSnapshotPtr TLivewireSmartManager::DestinationSnapshot(const QString& key) const {
    auto snap = std::make_shared<TLivewireSnapshot>();
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FDestinations.constFind(key);
    if (it != FDestinations.constEnd()) {
        snap->Destinations.insert(it->id, *it);
        TLiveWireInformations value;
        if (DestinationEntry(*it, value))
            snap->Levels.insert(it->id, value);
    }
    return snap;
}

// Only the channel table is cleared; stream entries, GPIO ports and the console stay.
void TLivewireSmartManager::ClearSources() {
    std::lock_guard<std::mutex> g(FMutex);
    FSources.clear();
}

void TLivewireSmartManager::ClearDestinations() {
    std::lock_guard<std::mutex> g(FMutex);
    FDestinations.clear();
}

TConsoleChannel TLivewireSmartManager::GetConsoleChannel(int id) const {
    // Ids outside 0..ConsoleSize-1 read a default channel, and writes to them are ignored.
    if (id < 0 || id >= ConsoleSize)
        return {};
    std::lock_guard<std::mutex> g(FMutex);
    return Console[size_t(id)];
}

void TLivewireSmartManager::SetConsoleChannel(int id, const TConsoleChannel& channel) {
    if (id < 0 || id >= ConsoleSize)
        return;
    std::lock_guard<std::mutex> g(FMutex);
    Console[size_t(id)] = channel;
}

TLivewireSmartManager::TConsoleArray TLivewireSmartManager::GetConsole() const {
    std::lock_guard<std::mutex> g(FMutex);
    return Console;
}
