/*
 * Reads and checks the JSON files the reload depends on, and works out where the main window goes.
 * ReadObjectFile reads a regular file of bounded size and hands the bytes to ParseObject, which
 * reduces any failure to one "<name>, line <n>: <reason>" message. LayoutPath turns a layout name
 * into a path that cannot leave layouts/, and WindowRect clamps the application file's position to
 * a screen.
 */
#include "ConfigFiles.h"

#include "JsonPath.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtGlobal>

namespace lumetra::config {

std::optional<QJsonObject> ParseObject(const QByteArray& bytes, const QString& shownName, QString* error) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    QString reason;
    qsizetype offset = 0;
    if (bytes.trimmed().isEmpty()) {
        reason = QStringLiteral("the file is empty");
    } else if (err.error != QJsonParseError::NoError) {
        reason = err.errorString();
        // The offset is clamped to the byte count so left() below never reads past the data.
        offset = qBound(qsizetype(0), qsizetype(err.offset), bytes.size());
    } else if (!doc.isObject()) {
        reason = QStringLiteral("the file holds no JSON object");
    } else {
        return doc.object();
    }
    if (error) {
        const qsizetype line = bytes.left(offset).count('\n') + 1;
        *error = QStringLiteral("%1, line %2: %3").arg(shownName).arg(line).arg(reason);
    }
    return std::nullopt;
}

std::optional<QJsonObject> ReadObjectFile(const QString& path, const QString& shownName, qint64 maxBytes,
                                          QString* error) {
    // A missing file returns nullopt with an empty error, so callers can tell "absent" from
    // "broken".
    if (!QFileInfo::exists(path)) {
        if (error)
            error->clear();
        return std::nullopt;
    }
    QString why;
    const std::optional<QByteArray> bytes = ReadRegularFile(path, maxBytes, &why);
    if (!bytes) {
        if (error)
            *error = QStringLiteral("%1, line 1: %2").arg(shownName, why);
        return std::nullopt;
    }
    return ParseObject(*bytes, shownName, error);
}

QString LayoutPath(const QString& workDir, const QString& name, QString* error) {
    auto refuse = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("layout \"%1\" refused: %2").arg(name, why);
        return QString();
    };
    if (name.trimmed().isEmpty())
        return refuse(QStringLiteral("empty name"));
    if (QDir::isAbsolutePath(name) || name.startsWith(u'\\'))
        return refuse(QStringLiteral("an absolute path"));
    // Backslashes become slashes before splitting, so "a\..\b" is refused like "a/../b".
    const QStringList parts = QString(name).replace(u'\\', u'/').split(u'/');
    if (parts.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("it leaves the layouts folder"));
    const QDir layouts(QDir(workDir).filePath(QStringLiteral("layouts")));
    const QString path = QDir::cleanPath(layouts.filePath(name));
    // A link inside layouts/ must not lead out of it either.
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString base = layouts.canonicalPath();
    if (!real.isEmpty() && !base.isEmpty() && !real.startsWith(base + u'/'))
        return refuse(QStringLiteral("it leads outside the layouts folder"));
    return path;
}

std::optional<QRect> WindowRect(const QJsonObject& root, const QRect& screen) {
    const auto fullscreen = json::OptBool(root, QStringLiteral("position.fullscreen"));
    if (!fullscreen || *fullscreen)
        return screen;
    const auto top = json::OptInt(root, QStringLiteral("position.top"));
    const auto left = json::OptInt(root, QStringLiteral("position.left"));
    const auto width = json::OptInt(root, QStringLiteral("position.width"));
    const auto height = json::OptInt(root, QStringLiteral("position.height"));
    if (!top || !left || !width || !height)
        return std::nullopt;
    // Sizes first, then the corner so that the whole window stays on the
    // screen; every sum below is of bounded numbers.
    const int maxW = qBound(kMinWindowSide, screen.width(), kMaxWindowSide);
    const int maxH = qBound(kMinWindowSide, screen.height(), kMaxWindowSide);
    const int w = qBound(kMinWindowSide, *width, maxW);
    const int h = qBound(kMinWindowSide, *height, maxH);
    // The upper bound uses qMax because a window wider than the screen would otherwise give an
    // upper bound below the lower one. With a 1920-wide screen at 0, width 2500 becomes 1920 and
    // any left becomes 0.
    const int x = qBound(screen.left(), *left, qMax(screen.left(), screen.left() + screen.width() - w));
    const int y = qBound(screen.top(), *top, qMax(screen.top(), screen.top() + screen.height() - h));
    return QRect(x, y, w, h);
}

QRect InitialWindowRect(const QString& workDir, const QRect& screen) {
    // Problems are left to the first reload, which shows them.
    const auto root = ReadObjectFile(QDir(workDir).filePath(QStringLiteral("setup/application.json")),
                                     QString(), kMaxApplicationFileBytes, nullptr);
    // Error text is dropped (nullptr), and a missing key falls back to the full screen.
    return root ? WindowRect(*root, screen).value_or(screen) : screen;
}

} // namespace lumetra::config
