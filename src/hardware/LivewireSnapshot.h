#pragma once
// What the widgets may know of a device's Livewire tables: an immutable copy
// made on the driver's thread and handed to the UI with meter and switcher
// events. Widgets never read a driver's live tables, so a peer that keeps the
// driver busy never holds a lock the UI thread waits on.

#include "AxiaRecords.h"

#include <QHash>
#include <QString>
#include <memory>

struct TLivewireSnapshot {
    // Stream record (name, levels) per source or destination key: src-3, dst-7.
    QHash<QString, TLiveWireInformations> Levels;
    // Destination records (routing and trim) by key.
    QHash<QString, TSimpleLivewire> Destinations;

    bool FindLevels(const QString& key, TLiveWireInformations& value) const {
        const auto it = Levels.constFind(key);
        if (it == Levels.constEnd())
            return false;
        value = *it;
        return true;
    }
    bool FindDestination(const QString& key, TSimpleLivewire& value) const {
        const auto it = Destinations.constFind(key);
        if (it == Destinations.constEnd())
            return false;
        value = *it;
        return true;
    }
};

using TLivewireSnapshotPtr = std::shared_ptr<const TLivewireSnapshot>;
