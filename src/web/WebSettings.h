#pragma once
// How the HTTP server runs: address, port, limits, the reboot command and the
// optional password. Defaults work out of the box; the file "web.json" in the
// working folder (never reachable over HTTP, never part of a backup) may
// change them:
//   {"password": "...", "rebootCommand": ["systemctl", "reboot"],
//    "maxBodyBytes": N, "maxUploadBytes": N, "readTimeoutMs": N}
// A password written there in clear is replaced by its salted hash at start.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lumetra::web {

struct TRestoreLimits {
    qint64 maxTotalBytes = 1024LL * 1024 * 1024; // all entries, uncompressed
    qint64 maxEntryBytes = 256LL * 1024 * 1024;
    int maxEntries = 10000;
};

struct TWebServerOptions {
    // Empty address: all interfaces.
    QString address = QStringLiteral("0.0.0.0");
    int port = 2080;
    QString wwwDir;
    int threads = 16;
    int readTimeoutMs = 5000;
    int writeTimeoutMs = 5000;
    int keepAliveMaxCount = 100;
    // An idle kept-alive connection holds the server's stop, and with it the
    // program's close, for up to this long.
    int keepAliveSeconds = 1;
    // JSON bodies (configuration, layouts, metadata with its picture).
    qint64 maxBodyBytes = 16LL * 1024 * 1024;
    // Multipart uploads (pictures, backups).
    qint64 maxUploadBytes = 256LL * 1024 * 1024;
    // Longest path accepted; longer ones get 414 before any routing.
    int maxPathLength = 2048;
    TRestoreLimits restore;
    // Program and arguments, run without a shell.
    QStringList rebootCommand = {QStringLiteral("systemctl"), QStringLiteral("reboot")};
    // "pbkdf2-sha256$iterations$salt$key" (Base64); empty: no password asked.
    QString passwordHash;
};

// Reads "<workDir>/web.json" over `defaults`. A clear "password" is hashed and
// the file rewritten (atomically) without it. Problems go to `warning`; the
// password itself is never part of any message.
TWebServerOptions LoadWebSettings(const QString& workDir, TWebServerOptions defaults,
                                  QString* warning = nullptr);

// Salted PBKDF2 of `password` in the form stored in the settings.
QString HashPassword(const QString& password, int iterations = 20000);
// Constant-time check of a password against a stored hash.
bool VerifyPassword(const QString& password, const QString& storedHash);

} // namespace lumetra::web
