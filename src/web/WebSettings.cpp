#include "WebSettings.h"

#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace lumetra::web {

namespace {
constexpr int kKeyBytes = 32;

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

qint64 PositiveNumber(const QJsonObject& o, const char* key, qint64 def, qint64 max) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    if (!(d >= 1) || d > double(max))
        return def;
    return static_cast<qint64>(d);
}
} // namespace

QString HashPassword(const QString& password, int iterations) {
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    const QByteArray key = Derive(password, salt, iterations);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool VerifyPassword(const QString& password, const QString& storedHash) {
    const QStringList parts = storedHash.split(u'$');
    if (parts.size() != 4 || parts[0] != QStringLiteral("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > 10'000'000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || key.size() != kKeyBytes)
        return false;
    return SameBytes(Derive(password, salt, iterations), key);
}

TWebServerOptions LoadWebSettings(const QString& workDir, TWebServerOptions o, QString* warning) {
    const QString path = QDir(workDir).filePath(QStringLiteral("web.json"));
    QFile f(path);
    if (!f.exists())
        return o;
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024) {
        if (warning)
            *warning = QStringLiteral("web.json cannot be read; the HTTP server keeps its defaults");
        return o;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    f.close();
    if (!doc.isObject()) {
        if (warning)
            *warning =
                QStringLiteral("web.json is not a JSON object (%1); the HTTP server keeps its defaults")
                    .arg(err.errorString());
        return o;
    }
    QJsonObject root = doc.object();
    o.maxBodyBytes = PositiveNumber(root, "maxBodyBytes", o.maxBodyBytes, 1LL << 40);
    o.maxUploadBytes = PositiveNumber(root, "maxUploadBytes", o.maxUploadBytes, 1LL << 40);
    o.readTimeoutMs = int(PositiveNumber(root, "readTimeoutMs", o.readTimeoutMs, 3600 * 1000));
    const QJsonArray cmd = root.value(QStringLiteral("rebootCommand")).toArray();
    if (!cmd.isEmpty()) {
        QStringList parts;
        for (const QJsonValue& v : cmd)
            parts.append(v.toString());
        if (!parts.first().isEmpty())
            o.rebootCommand = parts;
    }
    const QString hash = root.value(QStringLiteral("passwordHash")).toString();
    if (!hash.isEmpty())
        o.passwordHash = hash;
    const QJsonValue clear = root.value(QStringLiteral("password"));
    if (clear.isString()) {
        // Kept in clear only until the first start reads it.
        if (!clear.toString().isEmpty()) {
            o.passwordHash = HashPassword(clear.toString());
            root.insert(QStringLiteral("passwordHash"), o.passwordHash);
        }
        root.remove(QStringLiteral("password"));
        QString error;
        if (!WriteFileAtomically(path, QJsonDocument(root).toJson(), &error) && warning)
            *warning =
                QStringLiteral("web.json: could not replace the clear password by its hash: %1").arg(error);
    }
    return o;
}

} // namespace lumetra::web
