#pragma once
// Bringing the now-playing zones and the tickers of every page up to date
// from "setup/metadata.json" and "setup/messaging.json". UI thread only; the
// web layer asks for it after writing either file.

#include <QByteArray>
#include <QList>
#include <QString>

class TPageDefinition;

namespace lumetra::documents {

struct TMetadata {
    QString line1;
    QString line2;
    QString datatype; // a picture extension with its dot, or empty
    QByteArray image; // the decoded picture bytes
};

// The metadata file's content; empty texts when it is missing or broken. A
// "datatype" that is not a plain picture extension counts as absent, since
// it names a file in the working folder.
TMetadata ReadMetadata(const QString& workDir);
// The lines of the messaging file joined by 18 spaces; empty when missing.
QString ReadMessage(const QString& workDir);

// The picture goes through "temp" + data type in the working folder, as
// the configurator expects to find it there.
void UpdateMetadata(const QString& workDir, const QList<TPageDefinition*>& pages);
void UpdateMessaging(const QString& workDir, const QList<TPageDefinition*>& pages);

} // namespace lumetra::documents
