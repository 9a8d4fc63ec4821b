#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace lumetra {

// Writes through a temporary file beside the target ("<name>.lumetra-tmp-XXXXXX") and
// renames it over the target. Every step is checked: each write (a full disk
// gives short writes), the size on disk, the flush of the file to the device,
// the closing and the flush of the folder. When any of them fails the
// temporary file is removed, the target keeps its old bytes and the answer
// is false with the reason in `error`.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Removes the temporary files that saves cut off by a kill or a power cut
// left directly in `folder` (ours, and the "<name>.json.XXXXXX" of earlier
// builds). Only call it when no save into that folder can be running.
// Returns how many were removed.
int RemoveInterruptedSaves(const QString& folder);
bool IsInterruptedSave(const QString& fileName);

// Disk failures on demand, for tests: a disk with `bytesFree` bytes left
// (negative: no limit) that fails each write beyond them with "No space left
// on device", and flushes that fail. Shared by every thread of the process.
struct TDiskFaults {
    qint64 bytesFree = -1;
    bool failFileSync = false;
    bool failFolderSync = false;
};
void SetDiskFaultsForTesting(std::optional<TDiskFaults> faults);

} // namespace lumetra
