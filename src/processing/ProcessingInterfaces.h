#pragma once
// Contracts of the audio-processing family: the preset record, one processor
// (a programme chain of a unit), one unit (a processing device), and the
// centre that owns the units.
//
// Preset data is produced by driver threads and read by the UI thread and the
// web server's threads, so everything a reader gets is a copy or an immutable
// snapshot: nothing handed out here is ever rewritten in place.

#include "HardwareCentre.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct TAudioPreset {
    QString uid;  // the device's identifier
    QString name; // display name

    bool operator==(const TAudioPreset&) const = default;
};

// uid -> preset, in uid order.
using TAudioPresetMap = std::map<QString, TAudioPreset>;

class IAudioProcessor;
class IAudioProcessingUnit;
class IAudioProcessingCenter;
using IAudioProcessorPtr = std::shared_ptr<IAudioProcessor>;
using IAudioProcessingUnitPtr = std::shared_ptr<IAudioProcessingUnit>;
using IAudioProcessingCenterPtr = std::shared_ptr<IAudioProcessingCenter>;

// The processor whose on-air preset changed. Always raised on the UI thread.
using TAudioProcessorEvent = std::function<void(const IAudioProcessorPtr& device)>;

class IAudioProcessor {
public:
    virtual ~IAudioProcessor() = default;
    virtual void setIndex(int32_t index) = 0;
    virtual int32_t getIndex() const = 0;
    virtual void setPreset(const TAudioPreset& preset) = 0;
    // Empty uid and name until the device has told.
    virtual TAudioPreset getPreset() const = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString& value) = 0;
    // A copy of the processor's preset list at the time of the call.
    virtual TAudioPresetMap GetPresets() const = 0;
    virtual void SetPresets(TAudioPresetMap presets) = 0;
};

// Completion of a request that went to the device; runs on the UI thread.
using TPresetListReady = std::function<void(bool ok, const TAudioPresetMap& presets)>;
using TCommandDone = std::function<void(bool ok, const QString& message)>;

class IAudioProcessingUnit : public virtual ITalvoHardware {
public:
    virtual QString GetName() const = 0;
    virtual int32_t GetProcessorCount() = 0;
    virtual bool FindPresetByName(int32_t processorUID, const QString& name, TAudioPreset& preset) = 0;
    virtual QJsonArray GetPresetsJSON(int32_t processorUID) = 0;
    virtual IAudioProcessorPtr GetProcessor(int32_t index) = 0;
    virtual TAudioPresetMap getPresetList(int32_t processorUID) = 0;
    // Asks the device for the on-air preset of that processor. Never waits for
    // the device: the request is queued to the unit's own worker, true when it
    // was accepted. The outcome is reported to `done` on the UI thread; a
    // change of the on-air preset also raises the centre's event.
    virtual bool setActivePreset(int32_t processorUID, const QString& presetUID, TCommandDone done = {}) = 0;
    // Re-reads the preset lists (-1: every processor), queued the same way;
    // `done` receives the processor's list once the device has answered.
    virtual bool RefreshPresets(int32_t processorUID, TPresetListReady done = {}) = 0;
    virtual bool ProcessorAvailable(int32_t index) = 0;
    virtual void SetName(const QString& value) = 0;
    virtual void SetUser(const QString& value) = 0;
    virtual void SetPassword(const QString& value) = 0;
    virtual void SetIp(const QString& value) = 0;
    virtual void SetPort(int32_t value) = 0;
    // Why the unit is not usable, for the operator ("Login refused", ...);
    // empty when it is.
    virtual QString StatusText() const = 0;
};

class IAudioProcessingCenter : public IHardwareCentre {
public:
    virtual QJsonObject BuildJSON() = 0;
    virtual void SetOnConnected(std::function<void()> cb) = 0;
    virtual std::function<void()> GetOnConnected() const = 0;
    // deviceUID empty: every unit, then the list is written to
    // setup/processing.json. Queued: never waits for a device.
    virtual bool RefreshPresets(const QString& deviceUID, int32_t processorUID) = 0;
    virtual bool Connected() = 0;
    virtual int GetActiveDevices() = 0;
    virtual int GetTotalDevices() = 0;
    // "- unknown -" when the unit is missing or not connected, or has no
    // such processor (`current` false); else the name on air, which is
    // empty until the device has told it.
    virtual QString GetPresetName(const QString& deviceUID, int32_t processorUID, bool* current) = 0;
    QString GetPresetName(const QString& deviceUID, int32_t processorUID) {
        return GetPresetName(deviceUID, processorUID, nullptr);
    }
    virtual IAudioProcessingUnitPtr GetUnit(const QString& deviceUID) = 0;
    virtual void SetOnEvent(TAudioProcessorEvent cb) = 0;
    virtual TAudioProcessorEvent GetOnEvent() const = 0;
};

namespace lumetra::processing {

// Shown for a zone whose unit or processor cannot be found.
inline const QString kUnknownPreset = QStringLiteral("- unknown -");

// Preset order of the selection list: lower-cased names compared by the
// bytes of their UTF-16 little-endian form, a prefix first.
bool PresetLess(const TAudioPreset& a, const TAudioPreset& b);
std::vector<TAudioPreset> SortedPresets(const TAudioPresetMap& presets);

} // namespace lumetra::processing
