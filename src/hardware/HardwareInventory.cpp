/*
 * Reads setup/inventory.json into a filtered list of uid and kind entries, checks which of those
 * entries have a setup file that exists but cannot be used, and walks the list into one hardware
 * centre. Read applies IsAcceptableUid, the internal-node rule and the case-blind duplicate rule,
 * so Walk and UnusableSetupFiles only see uids that stay inside setup/. SetupFileFor is where a
 * uid becomes a path, and both later functions go through it. Every problem Read finds is logged
 * and, when a list is passed, also returned as text.
 */
#include "HardwareInventory.h"

#include "HardwareKinds.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    // Writes the reason only when the caller asked for one, and always yields false, so each check
    // can return it directly.
    auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    // Whitespace-only uids count as empty, so "  " is refused.
    if (uid.trimmed().isEmpty())
        return refuse(QStringLiteral("empty uid"));
    if (reserved.contains(uid, Qt::CaseInsensitive))
        return refuse(QStringLiteral("uid names one of the program's own files"));
    // Any "..", not just a whole path step, is refused, so "a..b" fails as well as "../x".
    if (uid.contains(u'/') || uid.contains(u'\\') || uid.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("uid holds a path separator or \"..\""));
    // Control characters below 0x20 and ':' are refused; any other character passes this loop.
    for (const QChar c : uid)
        if (c.unicode() < 0x20 || c == u':')
            return refuse(QStringLiteral("uid holds a character a file name cannot hold"));
    return true;
}

QString SetupFileFor(const QString& workDir, const QString& uid) {
    // No check of the uid happens here: with workDir "/w" and uid "desk1" the result is
    // "/w/setup/desk1.json", so callers pass uids that Read has accepted.
    return QDir(workDir).filePath(QStringLiteral("setup/") + uid + QStringLiteral(".json"));
}

namespace {
// A console's internal node is registered under "<console uid>-xnode"; an
// entry of that name would be shadowed by it (or shadow it).
constexpr QStringView kNodeSuffix = u"-xnode";
} // namespace

QList<TInventoryEntry> Read(const QString& workDir, QStringList* problems) {
    QList<TInventoryEntry> out;
    auto report = [problems](const QString& text) {
        qWarning().noquote() << "inventory:" << text;
        if (problems)
            problems->append(QStringLiteral("setup/inventory.json: ") + text);
    };
    const QString path = QDir(workDir).filePath(QStringLiteral("setup/inventory.json"));
    QFile f(path);
    // A missing inventory is not a problem: it yields an empty list with no report.
    if (!f.exists())
        return out;
    // The inventory is a short list; anything near this size is not one.
    constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    if (!QFileInfo(path).isFile() || f.size() > kMaxBytes || !f.open(QIODevice::ReadOnly)) {
        report(QStringLiteral("not a readable file of at most %1 bytes").arg(kMaxBytes));
        return out;
    }
    QJsonParseError err{};
    // Text that is not valid JSON gives a null document, so the object test below catches both
    // parse errors and a valid top level that is not an object.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(kMaxBytes), &err);
    if (!doc.isObject()) {
        report(QStringLiteral("not a JSON object: ") + err.errorString());
        return out;
    }
    // A missing or non-array "hardware" member gives an empty array and so an empty result.
    const QJsonArray list = doc.object().value(QStringLiteral("hardware")).toArray();
    // Every string uid is gathered first, refused ones included, so the node rule below also sees
    // consoles listed later in the file.
    QStringList uids;
    for (const auto& v : list) {
        const QJsonValue uid = v.toObject().value(QStringLiteral("uid"));
        if (uid.isString())
            uids << uid.toString();
    }
    QStringList seen;
    for (const auto& v : list) {
        const QJsonObject o = v.toObject();
        const QJsonValue uid = o.value(QStringLiteral("uid"));
        const QJsonValue kind = o.value(QStringLiteral("kind"));
        // A non-object element becomes an empty object here and is reported as lacking a uid.
        if (!uid.isString() || !kind.isString()) {
            report(QStringLiteral("an entry without a uid or kind text was skipped"));
            continue;
        }
        const QString name = uid.toString();
        QString why;
        if (!IsAcceptableUid(name, &why)) {
            report(QStringLiteral("uid \"%1\" refused: %2").arg(name, why));
            continue;
        }
        // Example: with "Studio" anywhere in the file, "studio-XNODE" is refused, since chopped
        // removes the six characters of the suffix and both comparisons ignore case.
        if (name.endsWith(kNodeSuffix, Qt::CaseInsensitive) &&
            uids.contains(name.chopped(kNodeSuffix.size()), Qt::CaseInsensitive)) {
            report(QStringLiteral("uid \"%1\" refused: it names the internal node of console \"%2\"")
                       .arg(name, name.chopped(kNodeSuffix.size())));
            continue;
        }
        // Setup files are named by uid, so two entries differing only in
        // case would share one on some file systems.
        if (seen.contains(name, Qt::CaseInsensitive)) {
            report(
                QStringLiteral("uid \"%1\" appears more than once; only the first entry is used").arg(name));
            continue;
        }
        // Only accepted uids are recorded, so an entry skipped above does not block a later entry
        // with the same uid and a kind text.
        seen << name;
        out.append({name, kind.toString()});
    }
    return out;
}

QStringList UnusableSetupFiles(const QString& workDir, const QList<TInventoryEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) {
        const QString path = SetupFileFor(workDir, e.uid);
        // A setup file that does not exist is not listed.
        if (!QFileInfo::exists(path))
            continue;
        const QString shown = QStringLiteral("setup/") + e.uid + QStringLiteral(".json");
        QString why;
        // When ReadRegularFile returns no bytes, the reason text it wrote is listed.
        const auto bytes = ReadRegularFile(path, kMaxSetupFileBytes, &why);
        if (!bytes) {
            out << QStringLiteral("%1: %2").arg(shown, why);
            continue;
        }
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
        // A parse error and a valid document without an object top level get different texts; a
        // file holding [] gets the second.
        if (err.error != QJsonParseError::NoError)
            out << QStringLiteral("%1: %2").arg(shown, err.errorString());
        else if (!doc.isObject())
            out << QStringLiteral("%1: the file holds no JSON object").arg(shown);
    }
    return out;
}

void Walk(IHardwareCentre& centre, const QList<TInventoryEntry>& entries, const QString& workDir) {
    for (const auto& e : entries) {
        const QString setup = SetupFileFor(workDir, e.uid);
        // A known uid keeps its driver whatever kind the entry now names; only its setup file is
        // loaded again.
        if (auto existing = centre.GetDeviceFromUID(e.uid)) {
            // Never re-created, even when the entry's kind has changed.
            existing->LoadFromJSON(setup);
            continue;
        }
        const int kindId = kinds::IdFromName(e.kind);
        // Kind names missing from the kinds table are skipped without a report.
        if (kindId == kinds::Unknown)
            continue;
        auto driver = centre.CreateHardwareFromId(kindId);
        // When the centre returns null for this kind, the entry is left alone by this walk.
        if (!driver)
            continue;
        // The uid is set and the setup loaded before the centre registers the driver.
        driver->SetUID(e.uid);
        driver->LoadFromJSON(setup);
        centre.RegisterHardware(driver);
    }
}

} // namespace lumetra::inventory
