// Setup writes checked against the device's parameter model before any
// driver sees them, and secrets kept out of every answer.

#include "AppService.h"
#include "HardwareInventory.h"
#include "RegularFile.h"
#include "RestDispatcher.h"
#include "SetupRules.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace lumetra::web {

// Looks up the device's uid in setup/inventory.json and takes its "kind"; a later match overrides
// an earlier one. A missing or unreadable inventory leaves fallbackKind in place. An empty kind
// yields an empty model. The model found gets the added setup rules, so address, port and secret
// flags are present for the callers.
QJsonObject TRestDispatcher::ModelOf(const QString& id, const QString& fallbackKind) {
    QString kind = fallbackKind;
    const auto bytes = lumetra::ReadRegularFile(WorkPath(QStringLiteral("setup/inventory.json")),
                                                lumetra::kMaxSetupFileBytes, nullptr);
    if (bytes)
        for (const QJsonValue& e :
             QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("hardware")).toArray())
            if (e.toObject().value(QStringLiteral("uid")).toString() == id)
                kind = e.toObject().value(QStringLiteral("kind")).toString();
    if (kind.isEmpty())
        return {};
    return WithSetupRules(FindModel(FApp.SchemaList(), kind));
}

// Returns nothing to let the write go ahead, or a 400 response to refuse it; it may also rewrite
// *body when secret placeholders were resolved.
std::optional<TWebResponse> TRestDispatcher::CheckSetupWrite(const TWebRequest& r, const QString& id,
                                                             const QJsonObject& setup, QByteArray* body) {
    const QJsonObject model = ModelOf(id, r.params.value(QStringLiteral("kind")));
    if (model.isEmpty())
        return std::nullopt; // no driver to say what it needs: kept as sent
    QJsonObject saved;
    // The stored setup is read so that a placeholder sent for a secret can be mapped back to its
    // saved value.
    if (const auto bytes = lumetra::ReadRegularFile(inventory::SetupFileFor(FApp.WorkDir(), id),
                                                    lumetra::kMaxSetupFileBytes, nullptr))
        saved = QJsonDocument::fromJson(*bytes).object();
    // Runs before CheckSetup so the check sees what will actually be stored: a placeholder becomes
    // the saved secret, or is dropped when nothing was saved, and then fails a mandatory check.
    const QJsonObject incoming = KeepSavedSecrets(model, setup, saved);
    if (const auto problem = CheckSetup(model, incoming))
        return TWebResponse::Status(400, QStringLiteral("Not saved: %1.").arg(*problem));
    // The body is replaced only when something changed, so an unchanged write is stored byte for
    // byte as sent.
    if (incoming != setup)
        *body = QJsonDocument(incoming).toJson();
    return std::nullopt;
}

QByteArray TRestDispatcher::WithoutSecrets(const QString& id, const QByteArray& setupBytes) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(setupBytes, &err);
    // Bytes that are not a JSON object are answered unchanged.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return setupBytes;
    // The kind comes from the inventory alone here; an unknown device gets its setup back
    // untouched.
    const QJsonObject model = ModelOf(id, {});
    if (model.isEmpty())
        return setupBytes;
    const QJsonObject hidden = HideSecrets(model, doc.object());
    // The original bytes are kept when nothing was hidden, so the answer is not reformatted.
    return hidden == doc.object() ? setupBytes : QJsonDocument(hidden).toJson();
}

} // namespace lumetra::web
