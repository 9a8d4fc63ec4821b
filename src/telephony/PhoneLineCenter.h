#pragma once
// Owns the phone units by uid, starts and stops them together, counts the
// connected ones and passes every line change to one listener.

#include "HardwareCentre.h"
#include "PhoneInterfaces.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class TPhoneLineCenter final : public IHardwareCentre, public ITalvoPhoneLineCenter {
public:
    TPhoneLineCenter();
    ~TPhoneLineCenter() override;

    // IHardwareCentre. Start and Stop are the phone-unit start and stop of
    // every unit; Start is ignored while another start pass runs.
    bool RegisterDriverFactory(int kindId, Factory factory) override;
    ITalvoHardwarePtr CreateHardwareFromId(int kindId) override;
    bool RegisterHardware(const ITalvoHardwarePtr& driver) override;
    ITalvoHardwarePtr GetDeviceFromUID(const QString& uid) override;
    bool Start() override;
    bool Stop() override;
    void Clear() override;
    QJsonObject DeviceListJSON() override { return BuildJSON(); }
    std::vector<ITalvoHardwarePtr> Devices() override;

    // ITalvoPhoneLineCenter
    TPhoneLineEvent GetOnModified() override;
    void SetOnModified(TPhoneLineEvent cb) override;
    bool Connected() override;
    int GetActiveDevices() override;
    int GetTotalDevices() override;
    ITalvoPhoneLineUnitPtr GetManager(const QString& uid) override;
    void TriggerEvents() override;
    QJsonObject BuildJSON() override;

    bool IsStarting() const { return FStarting.load(); }

private:
    std::vector<ITalvoPhoneLineUnitPtr> Snapshot() const;

    std::atomic<bool> FStarting{false};
    mutable std::mutex FMutex; // FDevices, FFactories, FOnModified
    std::map<QString, ITalvoPhoneLineUnitPtr> FDevices;
    std::map<int, Factory> FFactories;
    TPhoneLineEvent FOnModified;
};

// Registers the Callvane client and the software hybrid with a centre.
void RegisterPhoneDrivers(IHardwareCentre& centre);
