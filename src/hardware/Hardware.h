#pragma once
// What every driver shares: the driver interface, its schema view and the base
// class with the setup-file digest rule and the common start check.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>

class ITalvoHardwareParameters {
public:
    virtual ~ITalvoHardwareParameters() = default;
    // The driver's parameter schema, as served to the configurator.
    virtual QJsonObject GetModel() = 0;
};

class ITalvoHardware;
using ITalvoHardwarePtr = std::shared_ptr<ITalvoHardware>;

// Centre-specific interfaces extend this one virtually, so that a driver class
// deriving from TBasicHardware and, say, IConsoleUnit holds one ITalvoHardware.
class ITalvoHardware {
public:
    virtual ~ITalvoHardware() = default;

    virtual void SetUID(const QString& uid) = 0;
    virtual QString GetUID() const = 0;
    // Lives as long as the driver.
    virtual ITalvoHardwareParameters& Parameters() = 0;
    // Appends the item's device-list entry or entries ({"uid","name","options"}).
    virtual void AddAllOptions(QJsonArray& list) = 0;
    virtual bool Connected() = 0;
    virtual QString GetHardwareName() const = 0;
    virtual void SetHardwareName(const QString& name) = 0;
    virtual bool ConfigurationIsOk() = 0;
    // Applies a setup file; false when it is missing or unchanged since last seen.
    virtual bool LoadFromJSON(const QString& fileName) = 0;
    // True when a status message is held; it is returned in `status`.
    virtual bool GetStatus(QString& status) const = 0;
    // An internal sub-device with that uid (a console's own xNode), if any.
    virtual ITalvoHardwarePtr GetSubEngine(const QString& uid) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    // Sends the current state to the listeners as if it had just changed.
    virtual void TriggerEvents() = 0;
};

class TBasicHardware : public virtual ITalvoHardware,
                       public ITalvoHardwareParameters,
                       public std::enable_shared_from_this<TBasicHardware> {
public:
    TBasicHardware(uint16_t internalId, QString description);
    ~TBasicHardware() override = default;

    TBasicHardware(const TBasicHardware&) = delete;
    TBasicHardware& operator=(const TBasicHardware&) = delete;

    virtual uint16_t InternalID() const { return FInternalId; }
    virtual QString Description() const { return FDescription; }
    QJsonObject GetModel() override;
    void TriggerEvents() override {}
    void AddAllOptions(QJsonArray&) override {}
    bool ConfigurationIsOk() override { return false; }
    // The digest rule: true when the file exists and its bytes differ from
    // the ones seen by the previous call. Drivers call this first.
    bool LoadFromJSON(const QString& fileName) override;
    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool Connected() override { return false; }
    ITalvoHardwarePtr GetSubEngine(const QString&) override { return nullptr; }

    void SetUID(const QString& uid) final;
    QString GetUID() const final;
    QString GetHardwareName() const final;
    void SetHardwareName(const QString& name) final;
    bool GetStatus(QString& status) const final;
    ITalvoHardwareParameters& Parameters() final { return *this; }

    // This driver as one of its interfaces, for raising events with itself
    // as the device. Null before the driver is owned by a shared_ptr.
    template <typename I> std::shared_ptr<I> SelfAs() {
        return std::dynamic_pointer_cast<I>(weak_from_this().lock());
    }

protected:
    // The common first step of a driver's Start: with an incomplete setup the
    // status becomes "Invalid Setup" and the start must not go on.
    bool CheckSetupBeforeStart();
    void SetStatus(const QString& status);
    void ClearStatus() { SetStatus(QString()); }

    const uint16_t FInternalId;
    const QString FDescription;

private:
    // Start runs on a centre's start thread while the UI thread reads the
    // status and names.
    mutable std::mutex FFieldsMutex;
    QString FUID;
    QString FStatus;
    QString FLastConfigHash;
    QString FName;
};
