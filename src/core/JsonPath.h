#pragma once
// Dotted-path access into JSON objects ("position.top" is member "top" of
// member "position"). A member that is absent or of another type counts as
// absent: the typed getters then return std::nullopt or the given default.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <stdexcept>

namespace lumetra::json {

QJsonValue Get(const QJsonObject& obj, const QString& dottedPath);

std::optional<QString> OptString(const QJsonObject& obj, const QString& path);
std::optional<bool> OptBool(const QJsonObject& obj, const QString& path);
// Integers: a JSON number with no fractional part.
std::optional<int> OptInt(const QJsonObject& obj, const QString& path);
std::optional<double> OptNumber(const QJsonObject& obj, const QString& path);

QString String(const QJsonObject& obj, const QString& path, const QString& def = {});
bool Bool(const QJsonObject& obj, const QString& path, bool def = false);
int Int(const QJsonObject& obj, const QString& path, int def = 0);
double Number(const QJsonObject& obj, const QString& path, double def = 0.0);

// Thrown by the Required* getters; callers treat it like any build failure.
struct MissingKey : std::runtime_error {
    explicit MissingKey(const QString& key) : std::runtime_error(("missing key: " + key).toStdString()) {}
};
int RequiredInt(const QJsonObject& obj, const QString& path);

// The JSON object a file holds; nothing when the file cannot be read or does
// not hold an object.
std::optional<QJsonObject> ReadObjectFile(const QString& fileName);

} // namespace lumetra::json
