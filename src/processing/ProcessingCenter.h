/*
 * Declares the centre as a shared-only object: its constructor is private and it derives from
 * enable_shared_from_this, so instances come from Create and are held by shared_ptr. Units and
 * driver factories live in two maps guarded by one mutex, while the starting flag is an atomic
 * readable without that mutex. The event and connected callbacks are stored as fields that units
 * fetch through GetOnEvent and GetOnConnected.
 */
#pragma once
// Owns the audio-processing units by uid, starts and stops them together,
// counts the connected ones, lists them for the configurator, answers the
// processing zones with the preset on air, and passes every change to one
// listener on the UI thread.

#include "OmniaUnit.h"
#include "ProcessingInterfaces.h"
#include "VocoUnit.h"

#include <atomic>
#include <map>
#include <mutex>

class TAudioProcessingCenter final : public IAudioProcessingCenter,
                                     public std::enable_shared_from_this<TAudioProcessingCenter> {
public:
    struct Options {
        QString workDir; // setup/processing.json goes below it
        VocoProcessingUnit::Options voco;
        Omnia9ProcessingUnit::Options omnia;
    };

    static std::shared_ptr<TAudioProcessingCenter> Create(Options options);
    // The no-argument form builds with default-constructed Options.
    static std::shared_ptr<TAudioProcessingCenter> Create() { return Create(Options{}); }
    ~TAudioProcessingCenter() override;

    TAudioProcessingCenter(const TAudioProcessingCenter&) = delete;
    TAudioProcessingCenter& operator=(const TAudioProcessingCenter&) = delete;

    // IHardwareCentre
    bool RegisterDriverFactory(int kindId, Factory factory) override;
    ITalvoHardwarePtr CreateHardwareFromId(int kindId) override;
    bool RegisterHardware(const ITalvoHardwarePtr& driver) override;
    ITalvoHardwarePtr GetDeviceFromUID(const QString& uid) override;
    bool Start() override;
    bool Stop() override;
    void Clear() override;
    // Forwards to BuildJSON, so both interfaces yield the same JSON.
    QJsonObject DeviceListJSON() override { return BuildJSON(); }
    std::vector<ITalvoHardwarePtr> Devices() override;

    // IAudioProcessingCenter
    QJsonObject BuildJSON() override;
    void SetOnConnected(std::function<void()> cb) override;
    std::function<void()> GetOnConnected() const override;
    bool RefreshPresets(const QString& deviceUID, int32_t processorUID) override;
    bool Connected() override;
    int GetActiveDevices() override;
    int GetTotalDevices() override;
    QString GetPresetName(const QString& deviceUID, int32_t processorUID, bool* current) override;
    using IAudioProcessingCenter::GetPresetName;
    IAudioProcessingUnitPtr GetUnit(const QString& deviceUID) override;
    void SetOnEvent(TAudioProcessorEvent cb) override;
    TAudioProcessorEvent GetOnEvent() const override;

    // Reads the atomic flag, so it takes no lock.
    bool IsStarting() const { return FStarting.load(); }

private:
    explicit TAudioProcessingCenter(Options options);
    std::vector<IAudioProcessingUnitPtr> Snapshot() const;

    const Options FOptions;
    std::atomic<bool> FStarting{false};
    mutable std::mutex FMutex;
    // Holds one unit per uid, kept in uid order by the map.
    std::map<QString, IAudioProcessingUnitPtr> FHardware;
    std::map<int, Factory> FFactories;
    TAudioProcessorEvent FOnEvent;
    std::function<void()> FOnConnected;
};
