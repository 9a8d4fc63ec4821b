#include "Hardware.h"

#include "HardwareKinds.h"
#include "ParamBuilder.h"

#include <QCryptographicHash>
#include <QFile>

TBasicHardware::TBasicHardware(uint16_t internalId, QString description)
    : FInternalId(internalId), FDescription(std::move(description)) {}

QJsonObject TBasicHardware::GetModel() {
    return TParamBuilder::CreateNew(lumetra::kinds::NameFromId(InternalID()).value_or(QString()),
                                    Description())
        ->ToJSON();
}

bool TBasicHardware::LoadFromJSON(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash md5(QCryptographicHash::Md5);
    if (!md5.addData(&f))
        return false;
    const QString digest = QString::fromLatin1(md5.result().toHex());
    std::lock_guard<std::mutex> g(FFieldsMutex);
    const bool changed = digest != FLastConfigHash;
    FLastConfigHash = digest;
    return changed;
}

bool TBasicHardware::CheckSetupBeforeStart() {
    if (!ConfigurationIsOk()) {
        SetStatus(QStringLiteral("Invalid Setup"));
        return false;
    }
    ClearStatus();
    return true;
}

void TBasicHardware::SetStatus(const QString& status) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FStatus = status;
}

void TBasicHardware::SetUID(const QString& uid) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FUID = uid;
}

QString TBasicHardware::GetUID() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FUID;
}

QString TBasicHardware::GetHardwareName() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FName;
}

void TBasicHardware::SetHardwareName(const QString& name) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FName = name;
}

bool TBasicHardware::GetStatus(QString& status) const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    status = FStatus;
    return !FStatus.isEmpty();
}
