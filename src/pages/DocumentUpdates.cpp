#include "DocumentUpdates.h"

#include "AtomicFile.h"
#include "DocumentWidgets.h"
#include "PageDefinition.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

namespace lumetra::documents {

namespace {
// Large enough for any cover; bounds what a pushed file can make us decode.
constexpr qint64 kMaxDocumentBytes = 64LL * 1024 * 1024;

std::optional<QJsonObject> ReadObject(const QString& path) {
    QFile f(path);
    if (!f.exists() || f.size() > kMaxDocumentBytes || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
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
