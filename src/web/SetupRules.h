#pragma once
// The checks a setup file must pass before a driver is given it, shared by
// the server (which refuses a setup write with 400 naming the field) and the
// configurator's form (which receives the same rules in the parameter
// models and shows the same messages before saving).
//
// The drivers' models say types, ranges, required keys and allowed values;
// what they leave unsaid but their drivers need is added here, by parameter
// id: an address ("ip") is required and must be an IPv4 address or a host
// name; a port ("port", "udpr", "udps", or any integer id ending in "port")
// lies in 1-65535; a password is a secret the tablet never sends back.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace lumetra::web {

// The model with the added rules: "mandatory"/"set", "min"/"max",
// "format": "address" and "secret": true where they apply.
QJsonObject WithSetupRules(QJsonObject model);
QJsonArray WithSetupRules(const QJsonArray& models);

// The first field of `setup` that breaks a rule of `model` (already with the
// added rules), as "<caption>: <why>" in the form's words; nothing when all
// hold. Keys the model does not describe are left alone.
std::optional<QString> CheckSetup(const QJsonObject& model, const QJsonObject& setup);

// The model of `kind` in a list of models (kind names compare without regard
// to letter case); an empty object when there is none.
QJsonObject FindModel(const QJsonArray& models, const QString& kind);

// The secret fields of `model`: what the tablet answers in their place, and
// what a write carrying that placeholder means ("keep the saved value").
inline constexpr const char* kSecretPlaceholder = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
QJsonObject HideSecrets(const QJsonObject& model, QJsonObject setup);
QJsonObject KeepSavedSecrets(const QJsonObject& model, QJsonObject incoming, const QJsonObject& saved);

// Whether `text` is an IPv4 address in dotted form or a host name.
bool IsAddress(const QString& text);

} // namespace lumetra::web
