#pragma once
// How the HTTP server runs: address, port, limits, the reboot command and the
// optional password. Defaults work out of the box; the file "web.json" in the
// working folder (never reachable over HTTP, never part of a backup) may
// change them:
//   {"password": "...", "rebootCommand": ["systemctl", "reboot"],
//    "allowedHosts": ["studio-tablet.example.org"],
//    "maxBodyBytes": N, "maxUploadBytes": N, "readTimeoutMs": N,
//    "headTimeoutMs": N, "bodyTimeoutMs": N, "maxHeaderCount": N,
//    "maxHeaderBytes": N, "maxRequestLineBytes": N, "maxConnections": N,
//    "maxConnectionsPerAddress": N, "previewsPerSecond": N}
// A password written there in clear is replaced by its salted hash at start.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace lumetra::web {

struct TRestoreLimits {
    qint64 maxTotalBytes = 256LL * 1024 * 1024; // all entries, uncompressed
    // No more than the server can send back (kMaxServedFileBytes).
    qint64 maxEntryBytes = 64LL * 1024 * 1024;
    int maxEntries = 10000;
};

struct TWebServerOptions {
    // Empty address: all interfaces.
    QString address = QStringLiteral("0.0.0.0");
    int port = 2080;
    QString wwwDir;
    // Threads that run the routes (files, archives, the UI's answers); the
    // connections themselves are served by a few event loops.
    int threads = 8;
    // A connection that sends nothing for this long is closed.
    int readTimeoutMs = 10000;
    int writeTimeoutMs = 10000;
    // Time for a whole request head and for a whole body, however the bytes
    // trickle in: a client sending one byte a second cannot renew them.
    int headTimeoutMs = 10000;
    int bodyTimeoutMs = 120000;
    // Names besides the tablet's own addresses, "localhost" and its host
    // name under which the configurator may be reached (a DNS alias, a VPN
    // name); any other Host is refused.
    QStringList allowedHosts;
    int maxHeaderCount = 100;
    // All header lines together (431 beyond); also bounds a request's memory.
    int maxHeaderBytes = 32 * 1024;
    // The request line (414 beyond).
    int maxRequestLineBytes = 4096;
    // Connections in all and per client address; beyond them 503, and
    // past twice the per-address number the connection is not served at all.
    int maxConnections = 256;
    int maxConnectionsPerAddress = 32;
    // Preview drawings started per second, one at a time.
    int previewsPerSecond = 4;
    // JSON bodies (configuration, layouts, metadata with its picture).
    qint64 maxBodyBytes = 16LL * 1024 * 1024;
    // Multipart uploads (pictures, backups): never more than the server can
    // read back (kMaxServedFileBytes).
    qint64 maxUploadBytes = 64LL * 1024 * 1024;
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

// The options with the limits that depend on each other brought in line.
TWebServerOptions Bounded(TWebServerOptions o);

// Salted PBKDF2 of `password` in the form stored in the settings.
QString HashPassword(const QString& password, int iterations = 20000);
// Constant-time check of a password against a stored hash.
bool VerifyPassword(const QString& password, const QString& storedHash);

} // namespace lumetra::web
