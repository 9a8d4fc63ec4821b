#pragma once
// Earlier versions of the files the configurator saves, so a save never
// destroys the only copy of a page or a setup. Before a file is replaced its
// current bytes are copied to "<work>/.versions/<folder>/<file>/<id>"; the
// newest `keep` copies of each file stay. The folder is outside what backups
// take and what the static and REST routes serve directly.
//
// Versions are ordered by a counter kept in their names, never by the wall
// clock: a clock set back an hour must not make the newest copy look like the
// oldest one and have it pruned at once. The time in a version's name is the
// moment its content was saved (the file's modification time when it was
// copied), which is what an engineer looks for in the list.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <mutex>
#include <optional>

namespace lumetra::web {

struct TFileVersion {
    // "000000042-20261214T094512123Z": the counter, then when the content was
    // saved. Copies made by earlier builds are named by time alone
    // ("20261214T094512123Z", "-2"... within one millisecond) and count as
    // older than every counted one.
    QString id;
    QDateTime time;
    qint64 size = 0;
    qint64 counter = 0; // 0 for the copies named by time alone
};

// A file that no longer exists but whose versions are still kept.
struct TDeletedFile {
    QString rel;         // "layouts/studio.json"
    QDateTime lastSaved; // the newest version's time
    int versions = 0;
};

class TVersionStore {
public:
    static constexpr int kDefaultKeep = 20;
    explicit TVersionStore(QString workDir, int keep = kDefaultKeep);

    // "layouts/<plain name>.json", "setup/<plain name>.json" or
    // "images/<plain name>.png": the files whose versions are kept, and the
    // only names List and Read accept.
    static bool IsVersioned(const QString& rel, QString* why = nullptr);

    // Copies the file as it is now (nothing when it does not exist yet) and
    // drops the oldest copies beyond `keep`. False, with the reason, when the
    // copy could not be made: the caller then leaves the file alone.
    // With `unlessKept`, nothing is added when the newest version already
    // holds the same bytes (a restore that would only repeat them).
    // `keptId` (may be null) receives the new version's id, empty when none
    // was made.
    bool KeepCurrent(const QString& rel, QString* error = nullptr, bool unlessKept = false,
                     QString* keptId = nullptr) const;
    // Removes one version again (a copy made for an operation that was then
    // refused and changed nothing).
    void Drop(const QString& rel, const QString& id) const;
    // Newest first.
    QList<TFileVersion> List(const QString& rel) const;
    std::optional<QByteArray> Read(const QString& rel, const QString& id) const;
    // Files of `folder` ("layouts", "setup" or "images") that were deleted while their
    // versions stayed, the most recently saved first.
    QList<TDeletedFile> Deleted(const QString& folder) const;
    // Removes copies cut off by a kill or a power cut. Call before any save.
    int RemoveInterruptedCopies() const;

private:
    QList<TFileVersion> ListLocked(const QString& rel) const;
    QString FolderFor(const QString& rel) const;

    QString FWorkDir;
    int FKeep;
    // Saves arrive on several server threads: choosing a version's name,
    // copying and pruning happen one save at a time.
    mutable std::mutex FMutex;
};

} // namespace lumetra::web
