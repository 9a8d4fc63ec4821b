#pragma once
// Owns the console-side drivers (consoles and xNodes) by uid, starts and
// stops them together, forwards the periodic requests and relays every event
// they raise to its own listeners.

#include "ConsoleInterfaces.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class TConsoleCenter final : public IConsoleCenter,
                             public IConsoleEventListener,
                             public std::enable_shared_from_this<TConsoleCenter> {
public:
    // Drivers register the centre as their listener, so it lives in a shared_ptr.
    static std::shared_ptr<TConsoleCenter> Create();
    ~TConsoleCenter() override;

    TConsoleCenter(const TConsoleCenter&) = delete;
    TConsoleCenter& operator=(const TConsoleCenter&) = delete;

    // IHardwareCentre
    bool RegisterDriverFactory(int kindId, Factory factory) override;
    ITalvoHardwarePtr CreateHardwareFromId(int kindId) override;
    bool RegisterHardware(const ITalvoHardwarePtr& driver) override;
    ITalvoHardwarePtr GetDeviceFromUID(const QString& uid) override;
    bool Start() override;
    bool Stop() override;
    void Clear() override;
    QJsonObject DeviceListJSON() override { return BuildJSON(); }
    std::vector<ITalvoHardwarePtr> Devices() override { return Snapshot(); }

    // IConsoleCenter
    bool RegisterEventListener(const IConsoleEventListenerPtr& listener) override;
    QJsonObject BuildJSON() override;
    bool Connected() override;
    int GetActiveDevices() override;
    int GetTotalDevices() override;
    void RequestAvailableChannels() override;
    void RequestMeters() override;
    void RequestProfiles() override;
    void RequestActiveProfile() override;
    void TriggerEvents() override;
    void ClearVuMeters() override;
    void AddChannelRegistered(const QString& hardware_uid, int src_id) override;
    void ClearChannelRegistration() override;

    // IConsoleEventListener: each event goes to every listener, in
    // registration order, on the delivering thread.
    void ONAIREvent(const IConsoleUnitPtr& device, bool status) override;
    void PREVIEWEvent(const IConsoleUnitPtr& device, bool status) override;
    void TALKBACKEvent(const IConsoleUnitPtr& device, bool status) override;
    void METEREvent(const ITalvoHardwarePtr& device, const TLivewireSnapshotPtr& Meters) override;
    void PROFILEEvent(const IConsoleUnitPtr& device, const TProfile& profile) override;
    void PROFILESEvent(const IConsoleUnitPtr& device, const TProfileList& profiles) override;
    void SOURCESEvent(const IConsoleUnitPtr& device, const QStringList& sources) override;
    void VirtualMixerEvent(const IConsoleUnitPtr& device, const TVMix& aVmix) override;
    void GPOEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) override;
    void GPIEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) override;
    void ChannelEvent(const IConsoleUnitPtr& device, const TConsoleChannel& channel) override;
    void SwitcherEvent(const ITalvoHardwarePtr& device, const QString& src_id,
                       const TLivewireSnapshotPtr& manager) override;

    bool IsStarting() const { return bStarting.load(); }

private:
    TConsoleCenter() = default;

    // Every walk works on a copy taken under the lock: drivers are called
    // without it, so a slow Start never blocks a registration.
    std::vector<ITalvoHardwarePtr> Snapshot() const;
    std::vector<IConsoleEventListenerPtr> Listeners() const;
    template <typename I, typename F> void ForEach(F&& fn);
    template <typename F> void Relay(F&& fn);

    std::atomic<bool> bStarting{false};
    mutable std::mutex FDevicesMutex;
    std::map<QString, ITalvoHardwarePtr> FDevices;
    mutable std::mutex FListenersMutex;
    std::vector<IConsoleEventListenerPtr> FListeners;
    mutable std::mutex FFactoriesMutex;
    std::map<int, Factory> FFactories;
};
