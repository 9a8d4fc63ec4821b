#pragma once
// The hardware inventory (setup/inventory.json) and the walk that turns its
// entries into configured, registered drivers of one centre.

#include "HardwareCentre.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TInventoryEntry {
    QString uid;
    QString kind; // kind name, compared without regard to case

    bool operator==(const TInventoryEntry&) const = default;
};

namespace lumetra::inventory {

// A uid names the item's setup file, so it must not reach outside setup/
// nor replace one of the program's own files there.
bool IsAcceptableUid(const QString& uid, QString* reason = nullptr);

// "<workDir>/setup/<uid>.json"
QString SetupFileFor(const QString& workDir, const QString& uid);

// The entries of "<workDir>/setup/inventory.json", in file order. A missing
// file gives an empty list. An unreadable file, entries without a uid or kind
// text, refused uids and repeated uids (the first one stays) are left out,
// each named in the log and appended to `problems` when given.
QList<TInventoryEntry> Read(const QString& workDir, QStringList* problems = nullptr);

// The entries whose setup file exists but cannot be used (not a regular
// file, too large, unreadable, or no JSON object), one text each:
// "setup/<uid>.json: <reason>". A missing file is not listed.
QStringList UnusableSetupFiles(const QString& workDir, const QList<TInventoryEntry>& entries);

// One centre's walk: a uid the centre already knows is only offered its setup
// file again; otherwise the centre creates a driver of the entry's kind (when
// it has one), which gets its uid and setup file and is registered.
void Walk(IHardwareCentre& centre, const QList<TInventoryEntry>& entries, const QString& workDir);

} // namespace lumetra::inventory
