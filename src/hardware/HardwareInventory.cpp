#include "HardwareInventory.h"

#include "HardwareKinds.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace lumetra::inventory {

bool IsAcceptableUid(const QString& uid, QString* reason) {
    // The program's own files in setup/; compared without case so that a
    // configuration copied to a case-insensitive file system stays safe.
    static const QStringList reserved = {"application", "metadata",  "messaging",
                                         "processing",  "inventory", "welcome"};
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (uid.trimmed().isEmpty())
        return refuse(QStringLiteral("empty uid"));
    if (reserved.contains(uid, Qt::CaseInsensitive))
        return refuse(QStringLiteral("uid names one of the program's own files"));
    if (uid.contains(u'/') || uid.contains(u'\\') || uid.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("uid holds a path separator or \"..\""));
    for (const QChar c : uid)
        if (c.unicode() < 0x20 || c == u':')
            return refuse(QStringLiteral("uid holds a character a file name cannot hold"));
    return true;
}

QString SetupFileFor(const QString& workDir, const QString& uid) {
    return QDir(workDir).filePath(QStringLiteral("setup/") + uid + QStringLiteral(".json"));
}

QList<TInventoryEntry> Read(const QString& workDir) {
    QList<TInventoryEntry> out;
    QFile f(QDir(workDir).filePath(QStringLiteral("setup/inventory.json")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (!doc.isObject()) {
        qWarning().noquote() << "inventory: setup/inventory.json is not a JSON object:" << err.errorString();
        return out;
    }
    const QJsonArray list = doc.object().value(QStringLiteral("hardware")).toArray();
    for (const auto& v : list) {
        const QJsonObject o = v.toObject();
        const QJsonValue uid = o.value(QStringLiteral("uid"));
        const QJsonValue kind = o.value(QStringLiteral("kind"));
        if (!uid.isString() || !kind.isString()) {
            qWarning() << "inventory: entry without a uid or kind text skipped";
            continue;
        }
        QString why;
        if (!IsAcceptableUid(uid.toString(), &why)) {
            qWarning().noquote() << "inventory: uid" << uid.toString() << "refused:" << why;
            continue;
        }
        out.append({uid.toString(), kind.toString()});
    }
    return out;
}

void Walk(IHardwareCentre& centre, const QList<TInventoryEntry>& entries, const QString& workDir) {
    for (const auto& e : entries) {
        const QString setup = SetupFileFor(workDir, e.uid);
        if (auto existing = centre.GetDeviceFromUID(e.uid)) {
            // Never re-created, even when the entry's kind has changed.
            existing->LoadFromJSON(setup);
            continue;
        }
        const int kindId = kinds::IdFromName(e.kind);
        if (kindId == kinds::Unknown)
            continue;
        auto driver = centre.CreateHardwareFromId(kindId);
        if (!driver)
            continue;
        driver->SetUID(e.uid);
        driver->LoadFromJSON(setup);
        centre.RegisterHardware(driver);
    }
}

} // namespace lumetra::inventory
