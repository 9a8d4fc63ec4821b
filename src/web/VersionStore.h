#pragma once
// Earlier versions of the files the configurator saves, so a save never
// destroys the only copy of a page or a setup. Before a file is replaced its
// current bytes are copied to "<work>/.versions/<folder>/<file>/<id>"; the
// newest `keep` copies of each file stay. The folder is outside what backups
// take and what the static and REST routes serve directly.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace lumetra::web {

struct TFileVersion {
    QString id; // "20261214T094512123Z", sorts in time order; "-2", "-3"... when saved within one millisecond
    QDateTime time;
    qint64 size = 0;
};

class TVersionStore {
public:
    static constexpr int kDefaultKeep = 20;
    explicit TVersionStore(QString workDir, int keep = kDefaultKeep);

    // "layouts/<plain name>" or "setup/<plain name>.json": the files whose
    // versions are kept, and the only names List and Read accept.
    static bool IsVersioned(const QString& rel, QString* why = nullptr);

    // Copies the file as it is now (nothing when it does not exist yet) and
    // drops the oldest copies beyond `keep`. False, with the reason, when the
    // copy could not be made: the caller then leaves the file alone.
    bool KeepCurrent(const QString& rel, QString* error = nullptr) const;
    // Newest first.
    QList<TFileVersion> List(const QString& rel) const;
    std::optional<QByteArray> Read(const QString& rel, const QString& id) const;

private:
    QString FolderFor(const QString& rel) const;

    QString FWorkDir;
    int FKeep;
};

} // namespace lumetra::web
