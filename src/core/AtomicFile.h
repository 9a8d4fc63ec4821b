#pragma once
#include <QByteArray>
#include <QString>

namespace lumetra {
// Writes through a temporary file that is flushed and renamed over the target,
// so a crash never leaves a half-written configuration file.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
} // namespace lumetra
