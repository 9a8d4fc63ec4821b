#include "Hardware.h"

#include "HardwareKinds.h"
#include "ParamBuilder.h"

#include "RegularFile.h"

#include <QCryptographicHash>

namespace {
// The text fields are read and written from several threads. Each side gets
// its own buffer, so no QString refcount is shared between threads: the
// last release may happen inside Qt, where ThreadSanitizer cannot see the
// atomic ordering and would report every hand-over as a race.
QString Detached(const QString& s) {
    return QString(s.constData(), s.size());
}
} // namespace

TBasicHardware::TBasicHardware(uint16_t internalId, QString description)
    : FInternalId(internalId), FDescription(std::move(description)) {}

QJsonObject TBasicHardware::GetModel() {
    return TParamBuilder::CreateNew(lumetra::kinds::NameFromId(InternalID()).value_or(QString()),
                                    Description())
        ->ToJSON();
}

bool TBasicHardware::LoadFromJSON(const QString& fileName) {
    // Bounded like every setup read: a FIFO or a huge file put in setup/ must
    // not hold the start.
    const auto bytes = lumetra::ReadRegularFile(fileName, lumetra::kMaxSetupFileBytes, nullptr);
    if (!bytes)
        return false;
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex());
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
    FStatus = Detached(status);
}

void TBasicHardware::SetUID(const QString& uid) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FUID = Detached(uid);
}

QString TBasicHardware::GetUID() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return Detached(FUID);
}

QString TBasicHardware::GetHardwareName() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return Detached(FName);
}

void TBasicHardware::SetHardwareName(const QString& name) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FName = Detached(name);
}

bool TBasicHardware::GetStatus(QString& status) const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    status = Detached(FStatus);
    return !FStatus.isEmpty();
}
