/*
 * Reads the HTTP server's settings file over the given defaults, keeps the limits that depend on
 * each other consistent, and makes and checks the salted password hashes. LoadWebSettings reads a
 * size-capped regular file and parses it as JSON. It lets each known key override its default only
 * when the value is in range, and it replaces a clear password in the file by its hash. Every
 * return path goes through Bounded, even when the file is missing or broken. HashPassword and
 * VerifyPassword share Derive and the "pbkdf2-sha256$iterations$salt$key" layout.
 */
#include "WebSettings.h"

#include "AtomicFile.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <algorithm>

namespace lumetra::web {

namespace {
// Same length as a SHA-256 digest; VerifyPassword refuses a stored key of any other length.
constexpr int kKeyBytes = 32;

QByteArray Derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              kKeyBytes);
}

// Different lengths return at once; otherwise every byte pair is XORed into one accumulator, so
// the time depends on the length, not on where the bytes first differ.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Only a JSON number between 1 and max is taken. A missing key, a string, zero, a negative number,
// NaN (which fails d >= 1) or a value above max keeps def. A fraction is truncated, so 2.7 gives
// 2.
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

// The upload and body limits are each capped at kMaxServedFileBytes.
TWebServerOptions Bounded(TWebServerOptions o) {
    // An upload the server could not send back (a theme, a backup) would be
    // accepted and then answered 404 for ever.
    o.maxUploadBytes = std::min(o.maxUploadBytes, kMaxServedFileBytes);
    o.maxBodyBytes = std::min(o.maxBodyBytes, kMaxServedFileBytes);
    // The request line and the headers live in the same per-connection
    // memory; the line must fit beside a few headers.
    o.maxHeaderBytes = std::max(o.maxHeaderBytes, o.maxRequestLineBytes + 4096);
    // The per-address limit may not exceed the total, so 4096 per address with 256 in all becomes
    // 256.
    o.maxConnectionsPerAddress = std::min(o.maxConnectionsPerAddress, o.maxConnections);
    return o;
}

QString HashPassword(const QString& password, int iterations) {
    QByteArray salt(16, Qt::Uninitialized);
    // Sixteen salt bytes are filled as four 32-bit words from the system generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    const QByteArray key = Derive(password, salt, iterations);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool VerifyPassword(const QString& password, const QString& storedHash) {
    // Exactly four fields are accepted, so a stray '$' makes any password fail. The iteration cap
    // bounds the work that one stored hash can demand.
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
    // A dangling symlink is reported as missing by exists(), so it is let through to the read,
    // which then fails with a warning instead of silently keeping the defaults.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return Bounded(o);
    // A FIFO or a device put there must neither hold the start nor fill the
    // memory.
    QString why;
    // At most 1 MiB is read.
    const auto bytes = ReadRegularFile(path, 1024 * 1024, &why);
    if (!bytes) {
        if (warning)
            *warning =
                QStringLiteral("web.json cannot be read (%1); the HTTP server keeps its defaults").arg(why);
        return Bounded(o);
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
    if (!doc.isObject()) {
        if (warning)
            *warning =
                QStringLiteral("web.json is not a JSON object (%1); the HTTP server keeps its defaults")
                    .arg(err.errorString());
        return Bounded(o);
    }
    QJsonObject root = doc.object();
    o.maxBodyBytes = PositiveNumber(root, "maxBodyBytes", o.maxBodyBytes, 1LL << 40);
    o.maxUploadBytes = PositiveNumber(root, "maxUploadBytes", o.maxUploadBytes, 1LL << 40);
    o.readTimeoutMs = int(PositiveNumber(root, "readTimeoutMs", o.readTimeoutMs, 3600 * 1000));
    o.headTimeoutMs = int(PositiveNumber(root, "headTimeoutMs", o.headTimeoutMs, 3600 * 1000));
    o.bodyTimeoutMs = int(PositiveNumber(root, "bodyTimeoutMs", o.bodyTimeoutMs, 24 * 3600 * 1000));
    o.maxHeaderCount = int(PositiveNumber(root, "maxHeaderCount", o.maxHeaderCount, 10000));
    o.maxHeaderBytes = int(PositiveNumber(root, "maxHeaderBytes", o.maxHeaderBytes, 1024 * 1024));
    o.maxRequestLineBytes =
        int(PositiveNumber(root, "maxRequestLineBytes", o.maxRequestLineBytes, 64 * 1024));
    o.maxConnections = int(PositiveNumber(root, "maxConnections", o.maxConnections, 4096));
    o.maxConnectionsPerAddress =
        int(PositiveNumber(root, "maxConnectionsPerAddress", o.maxConnectionsPerAddress, 4096));
    o.previewsPerSecond = int(PositiveNumber(root, "previewsPerSecond", o.previewsPerSecond, 100));
    // Hosts are appended to those already in the defaults after trimming, and blanks are skipped.
    // The list stops growing at 64 entries in all.
    for (const QJsonValue& v : root.value(QStringLiteral("allowedHosts")).toArray())
        if (v.isString() && !v.toString().trimmed().isEmpty() && o.allowedHosts.size() < 64)
            o.allowedHosts.append(v.toString().trimmed());
    const QJsonArray cmd = root.value(QStringLiteral("rebootCommand")).toArray();
    if (!cmd.isEmpty()) {
        QStringList parts;
        for (const QJsonValue& v : cmd)
            parts.append(v.toString());
        // Non-string entries become empty arguments; only the program name must be non-empty for
        // the command to replace the default.
        if (!parts.first().isEmpty())
            o.rebootCommand = parts;
    }
    const QString hash = root.value(QStringLiteral("passwordHash")).toString();
    if (!hash.isEmpty())
        o.passwordHash = hash;
    const QJsonValue clear = root.value(QStringLiteral("password"));
    // A clear password wins over any passwordHash in the file. An empty one is only removed, so
    // the previous hash stays.
    if (clear.isString()) {
        // Kept in clear only until the first start reads it.
        if (!clear.toString().isEmpty()) {
            o.passwordHash = HashPassword(clear.toString());
            root.insert(QStringLiteral("passwordHash"), o.passwordHash);
        }
        root.remove(QStringLiteral("password"));
        QString error;
        // When the rewrite fails, the new hash still applies for this run, but the clear password
        // stays in the file and is hashed again at the next start with a new salt.
        if (!WriteFileAtomically(path, QJsonDocument(root).toJson(), &error) && warning)
            *warning =
                QStringLiteral("web.json: could not replace the clear password by its hash: %1").arg(error);
    }
    return Bounded(o);
}

} // namespace lumetra::web
