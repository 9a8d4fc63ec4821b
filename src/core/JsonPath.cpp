/*
 * Looks up dotted paths in JSON objects and converts the result to typed values. Each typed getter
 * goes through Get, which yields Undefined for a missing member or for a non-object along the way,
 * so the Opt* getters return nothing and the plain ones return their default.
 */
#include "JsonPath.h"

#include "RegularFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <cmath>

namespace lumetra::json {

// Example: for "position.top", the member "position" must be an object, then "top" is returned as
// it is; an empty path looks up the empty key.
QJsonValue Get(const QJsonObject& obj, const QString& dottedPath) {
    // Walked in place, without splitting into a list: a reload looks up
    // thousands of keys.
    QJsonObject cur = obj;
    qsizetype start = 0;
    for (;;) {
        const qsizetype dot = dottedPath.indexOf(QLatin1Char('.'), start);
        const QStringView key = QStringView(dottedPath).mid(start, dot < 0 ? -1 : dot - start);
        auto it = cur.constFind(key);
        if (it == cur.constEnd())
            return QJsonValue(QJsonValue::Undefined);
        if (dot < 0)
            return *it;
        if (!it->isObject())
            return QJsonValue(QJsonValue::Undefined);
        cur = it->toObject();
        start = dot + 1;
    }
}

std::optional<QString> OptString(const QJsonObject& obj, const QString& path) {
    const QJsonValue v = Get(obj, path);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> OptBool(const QJsonObject& obj, const QString& path) {
    const QJsonValue v = Get(obj, path);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<int> OptInt(const QJsonObject& obj, const QString& path) {
    const QJsonValue v = Get(obj, path);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles: 3.0 gives 3, while 3.5 or 3e9 give nothing rather than a
    // truncated or overflowed int.
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return static_cast<int>(d);
}

std::optional<double> OptNumber(const QJsonObject& obj, const QString& path) {
    const QJsonValue v = Get(obj, path);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

QString String(const QJsonObject& obj, const QString& path, const QString& def) {
    return OptString(obj, path).value_or(def);
}
bool Bool(const QJsonObject& obj, const QString& path, bool def) {
    return OptBool(obj, path).value_or(def);
}
int Int(const QJsonObject& obj, const QString& path, int def) {
    return OptInt(obj, path).value_or(def);
}
double Number(const QJsonObject& obj, const QString& path, double def) {
    return OptNumber(obj, path).value_or(def);
}

int RequiredInt(const QJsonObject& obj, const QString& path) {
    auto v = OptInt(obj, path);
    if (!v)
        throw MissingKey(path);
    return *v;
}

std::optional<QJsonObject> ReadObjectFile(const QString& fileName) {
    // The read is capped at kMaxSetupFileBytes; an unreadable file, invalid JSON or a top-level
    // array all give nothing.
    const auto bytes = ReadRegularFile(fileName, kMaxSetupFileBytes, nullptr);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace lumetra::json
