#pragma once
// Reading a file named by configuration or by a request without trusting it:
// only a regular file, never more than a set size, and never blocking on a
// FIFO or a device put where a file was expected.

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumetra {

// Far above any real setup file, far below what would stall a start.
constexpr qint64 kMaxSetupFileBytes = 4 * 1024 * 1024;
// Anything the web server sends from disk or keeps as a version: far above a
// real layout or picture, low enough that a stray file cannot hold a thread.
constexpr qint64 kMaxServedFileBytes = 64LL * 1024 * 1024;

// The bytes of a regular file of at most `maxBytes`. A FIFO, a device, a
// folder or a larger file is refused without blocking and without reading it.
// `error` (may be null) says why, in words fit for the screen.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxBytes, QString* error);

} // namespace lumetra
