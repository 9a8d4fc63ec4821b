#include "DocumentUpdates.h"

#include "AtomicFile.h"
#include "DocumentWidgets.h"
#include "PageDefinition.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QtDebug>
#include <mutex>

namespace lumetra::documents {

namespace {
// Large enough for any cover; bounds what a pushed file can make us decode.
constexpr qint64 kMaxDocumentBytes = 64LL * 1024 * 1024;

// Says why a document cannot be read, once per file and reason: the same
// bad file met at every reload and every push is one line in the log.
void ReportOnce(const QString& path, const QString& why) {
    static std::mutex m;
    static QHash<QString, QString> said;
    std::lock_guard<std::mutex> g(m);
    if (said.value(path) == why)
        return;
    said.insert(path, why);
    if (!why.isEmpty())
        qWarning().noquote() << "setup/" + QFileInfo(path).fileName() << "cannot be used:" << why;
}

std::optional<QJsonObject> ReadObject(const QString& path) {
    if (!QFileInfo::exists(path)) {
        ReportOnce(path, QString());
        return std::nullopt;
    }
    // A FIFO or a device in place of the file must not hold the UI thread,
    // nor a link to an endless device fill memory.
    QString why;
    const std::optional<QByteArray> bytes = ReadRegularFile(path, kMaxDocumentBytes, &why);
    if (!bytes) {
        ReportOnce(path, why);
        return std::nullopt;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
    if (!doc.isObject()) {
        ReportOnce(path, err.error != QJsonParseError::NoError ? err.errorString()
                                                               : QStringLiteral("no JSON object"));
        return std::nullopt;
    }
    ReportOnce(path, QString());
    return doc.object();
}

bool IsPictureExtension(const QString& datatype) {
    static const QRegularExpression re(QStringLiteral("^\\.(png|jpe?g|gif|bmp|webp)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(datatype).hasMatch();
}
} // namespace

TMetadata ReadMetadata(const QString& workDir) {
    TMetadata m;
    const auto o = ReadObject(QDir(workDir).filePath(QStringLiteral("setup/metadata.json")));
    if (!o)
        return m;
    m.line1 = o->value(QStringLiteral("line1")).toString();
    m.line2 = o->value(QStringLiteral("line2")).toString();
    const QString type = o->value(QStringLiteral("datatype")).toString();
    if (IsPictureExtension(type))
        m.datatype = type;
    else if (!type.isEmpty())
        qWarning().noquote() << "metadata: data type" << type.left(40)
                             << "is not a picture extension; ignored";
    m.image = QByteArray::fromBase64(o->value(QStringLiteral("image")).toString().toLatin1());
    return m;
}

QString ReadMessage(const QString& workDir) {
    const auto o = ReadObject(QDir(workDir).filePath(QStringLiteral("setup/messaging.json")));
    if (!o)
        return {};
    QStringList lines;
    for (const QJsonValue& v : o->value(QStringLiteral("lines")).toArray())
        lines.append(v.toString());
    return lines.join(QString(18, u' '));
}

void UpdateMetadata(const QString& workDir, const QList<TPageDefinition*>& pages) {
    const TMetadata m = ReadMetadata(workDir);
    const QString picturePath = QDir(workDir).filePath(QStringLiteral("temp") + m.datatype);
    QFile::remove(picturePath);
    if (!m.image.isEmpty()) {
        QString error;
        if (!WriteFileAtomically(picturePath, m.image, &error))
            qWarning().noquote() << "metadata: cannot write the picture:" << error;
    }
    QImage picture;
    if (QFile::exists(picturePath)) {
        QImageReader reader(picturePath);
        // A pushed picture may claim any size: refuse to allocate beyond a
        // large cover's worth.
        reader.setAllocationLimit(256);
        if (!reader.read(&picture))
            qWarning().noquote() << "metadata: the picture cannot be decoded:" << reader.errorString();
    }
    for (TPageDefinition* page : pages) {
        if (!page)
            continue;
        for (TMetadataZone* zone : page->WidgetsOf<TMetadataZone>(TWidgetList::Metas)) {
            zone->SetLine1(m.line1);
            zone->SetLine2(m.line2);
            zone->SetPicture(picture);
        }
    }
}

void UpdateMessaging(const QString& workDir, const QList<TPageDefinition*>& pages) {
    const QString text = ReadMessage(workDir);
    for (TPageDefinition* page : pages) {
        if (!page)
            continue;
        for (TScrollingText* s : page->WidgetsOf<TScrollingText>(TWidgetList::Scrolls))
            s->SetText(text);
    }
}

} // namespace lumetra::documents
