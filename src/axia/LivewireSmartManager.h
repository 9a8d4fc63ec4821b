#pragma once
// What a driver knows about the Livewire network behind one engine or node:
// its sources and destinations, one entry per stream with name and meter
// levels, the logic ports, and for consoles the 65 fader records.
//
// The tables are written on the thread that handles LWRP lines and read by
// widgets on the UI thread, so every operation takes the manager's lock and
// hands out copies.

#include "AxiaRecords.h"
#include "LivewireSnapshot.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <map>
#include <mutex>
#include <utility>

using TidChannelDictionary = QHash<QString, TSimpleLivewire>;
using TLivewireDictionary = QHash<int, TLiveWireInformations>;
using TGPIODictionary = std::map<int, TGPIOPort>;
using TGPIOList = QList<std::pair<int, TGPIOPort>>;

class TLivewireSmartManager {
public:
    static constexpr int ConsoleSize = 65;
    // Streams are keyed by channel (0..65535); the cap keeps a peer that
    // walks through every address from holding names for all of them.
    static constexpr int MaxStreams = 8192;
    using TConsoleArray = std::array<TConsoleChannel, ConsoleSize>;

    TLivewireSmartManager() = default;
    TLivewireSmartManager(const TLivewireSmartManager&) = delete;
    TLivewireSmartManager& operator=(const TLivewireSmartManager&) = delete;

    // Stream n travels on 239.192.(n div 256).(n mod 256); 0 has no address.
    static QString GetAddressFromLWID(int Port);
    static int GetLWIDFromAddress(const QString& Address);
    // Whether an address names a stream that gets its own entry.
    static bool HasStream(const QString& Address);

    void AddSource(const QString& channel, const QString& Address, const QString& Name,
                   TLiveWireInformations& value);
    void AddDestination(const QString& channel, const QString& Address, const QString& Name, float gain,
                        TLiveWireInformations& value);
    void AddVuMeter(int lwid, const TLiveWireInformations& value);
    bool AddGPI(int index, const TGPIOPort& port);
    bool AddGPO(int index, const TGPIOPort& port);

    bool GetLiveWireFromId(int lwid, TLiveWireInformations& value) const;
    bool GetLiveWireFromAddress(const QString& address, TLiveWireInformations& value) const;
    // `channel` is the key, for example src-3 or dst-7.
    bool GetLiveWireFromSource(const QString& channel, TLiveWireInformations& value) const;
    bool GetLiveWireFromDestination(const QString& channel, TLiveWireInformations& value) const;
    bool GetLiveWireFromHardwareId(const QString& id, TLiveWireInformations& value) const;
    bool GetSimpleLiveWireFromSource(const QString& id, TSimpleLivewire& value) const;
    bool GetSimpleLiveWireFromDestination(const QString& id, TSimpleLivewire& value) const;

    // Sorted by name, ordinal and case-sensitive.
    QList<TSimpleLivewire> GetSources() const;
    QList<TSimpleLivewire> GetDestinations() const;

    bool GetGPI(int index, TGPIOPort& port) const;
    bool GetGPO(int index, TGPIOPort& port) const;
    // Ascending port number.
    TGPIOList GetGPIS() const;
    TGPIOList GetGPOS() const;
    // One pin (1..5) of one port; false for an unknown port or pin.
    bool GetGPIStatus(int index, int pin) const;
    bool GetGPOStatus(int index, int pin) const;

    bool HasSource(const QString& key) const;
    bool HasDestination(const QString& key) const;
    int SourceCount() const;
    int DestinationCount() const;
    int GPICount() const;
    int GPOCount() const;

    // An immutable copy of what widgets show: levels per source and
    // destination key, and the destination records.
    TLivewireSnapshotPtr Snapshot() const;
    // Only the destination `key` (for a routing change).
    TLivewireSnapshotPtr DestinationSnapshot(const QString& key) const;

    void ClearSources();
    void ClearDestinations();
    // Meter levels stay until overwritten: a silent node keeps its last picture.
    void ClearMeters() {}

    // Console faders, 0..64. Out-of-range numbers read as an empty record and
    // are never written.
    TConsoleChannel GetConsoleChannel(int id) const;
    void SetConsoleChannel(int id, const TConsoleChannel& channel);
    TConsoleArray GetConsole() const;
    // Read-modify-write of one fader under the lock.
    template <typename F> bool EditConsoleChannel(int id, F&& edit) {
        if (id < 0 || id >= ConsoleSize)
            return false;
        std::lock_guard<std::mutex> g(FMutex);
        edit(Console[size_t(id)]);
        return true;
    }

private:
    static QList<TSimpleLivewire> SortedByName(const TidChannelDictionary& d);
    bool StreamOf(const TSimpleLivewire& s, TLiveWireInformations& value) const;
    bool DestinationEntry(const TSimpleLivewire& d, TLiveWireInformations& value) const;
    void StoreStream(const QString& channel, const QString& Address, const QString& Name,
                     const TLiveWireInformations* existing, TLiveWireInformations& value);

    mutable std::mutex FMutex;
    TidChannelDictionary FSources;
    TidChannelDictionary FDestinations;
    TLivewireDictionary FLiveWire;
    TGPIODictionary FGPI;
    TGPIODictionary FGPO;
    TConsoleArray Console{};
};
