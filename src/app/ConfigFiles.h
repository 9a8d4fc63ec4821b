#pragma once
// Reading the files the reload depends on without trusting them: only regular
// files, never more than a set size, layout names kept inside layouts/, and
// every failure described by file, line and reason.

#include <QByteArray>
#include <QJsonObject>
#include <QRect>
#include <QString>
#include <optional>

#include "RegularFile.h"

namespace lumetra::config {

// Far above any real configuration, far below what would stall the reload.
constexpr qint64 kMaxApplicationFileBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxLayoutFileBytes = 8 * 1024 * 1024;
// Smallest window that still shows the tab strip; largest side any screen has.
constexpr int kMinWindowSide = 200;
constexpr int kMaxWindowSide = 16384;

using lumetra::ReadRegularFile;

// The JSON object in `bytes`, or the reason it is not one as
// "<shownName>, line <n>: <reason>".
std::optional<QJsonObject> ParseObject(const QByteArray& bytes, const QString& shownName, QString* error);

// ReadRegularFile then ParseObject. A missing file is no error: nullopt with
// `error` left empty.
std::optional<QJsonObject> ReadObjectFile(const QString& path, const QString& shownName, qint64 maxBytes,
                                          QString* error);

// "<workDir>/layouts/<name>" for a plain relative name that stays inside
// layouts/ (after following links), or empty with the reason.
QString LayoutPath(const QString& workDir, const QString& name, QString* error);

// The window the application file asks for: the screen when "position.fullscreen"
// is not false, otherwise its four keys held inside `screen` (nullopt when one
// of them is missing, and the window stays where it is).
std::optional<QRect> WindowRect(const QJsonObject& root, const QRect& screen);

// Where the window goes before its first show: the application file's
// position when it can be read, the whole of `screen` otherwise.
QRect InitialWindowRect(const QString& workDir, const QRect& screen);

} // namespace lumetra::config
