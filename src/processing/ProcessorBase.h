#pragma once
// What the Voco 8 and Omnia 9 drivers share: the processor object, the unit
// base class and the worker thread every exchange with a device runs on.

#include "Hardware.h"
#include "ProcessingInterfaces.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One programme chain. Its state is replaced whole under a small lock, so a
// reader always gets a consistent copy while a driver thread rewrites it.
class BasicProcessor final : public IAudioProcessor {
public:
    BasicProcessor(int32_t index, QString name);

    void setIndex(int32_t index) override;
    int32_t getIndex() const override;
    void setPreset(const TAudioPreset& preset) override;
    TAudioPreset getPreset() const override;
    QString GetName() const override;
    void SetName(const QString& value) override;
    TAudioPresetMap GetPresets() const override;
    void SetPresets(TAudioPresetMap presets) override;

private:
    struct State {
        int32_t index = 0;
        QString name;
        TAudioPreset preset;
        std::shared_ptr<const TAudioPresetMap> presets = std::make_shared<const TAudioPresetMap>();
    };
    template <typename F> void Update(F&& fn);
    std::shared_ptr<const State> Read() const;

    mutable std::mutex FMutex;
    std::shared_ptr<const State> FState;
};

// The thread a unit talks to its device on. Requests from the UI are queued
// here, so the UI never waits for a device; a periodic job (polling) runs
// between them.
class TProcessorWorker {
public:
    using Job = std::function<void()>;
    // Requests beyond this are refused: a device that stopped answering cannot
    // make the queue grow while an operator keeps tapping.
    static constexpr size_t kMaxQueued = 32;

    explicit TProcessorWorker(QString name);
    ~TProcessorWorker();

    TProcessorWorker(const TProcessorWorker&) = delete;
    TProcessorWorker& operator=(const TProcessorWorker&) = delete;

    // `periodic` (may be empty) runs first at once, then `period` after each
    // start of the previous run, or at once when that run took longer.
    void Start(Job periodic = {}, std::chrono::milliseconds period = std::chrono::milliseconds(2000));
    // Drops queued jobs, running their `cancelled` so that whoever waits for
    // one is answered, waits for the running one (whose exchange the owner
    // has cancelled) and joins.
    void Stop();
    // False (and neither function is run) when stopped or full.
    bool Post(Job job, Job cancelled = {});
    bool Running() const;
    bool OnWorkerThread() const;

private:
    void Run();

    const QString FName;
    mutable std::mutex FMutex;
    std::condition_variable FCv;
    struct Entry {
        Job run;
        Job cancelled;
    };
    std::deque<Entry> FJobs;
    Job FPeriodic;
    std::chrono::milliseconds FPeriod{2000};
    bool FStop = false;
    bool FRunning = false;
    std::thread FThread;
    std::thread::id FThreadId;
};

class BasicProcessingUnit : public TBasicHardware, public IAudioProcessingUnit {
public:
    BasicProcessingUnit(uint16_t kindId, QString description, std::weak_ptr<IAudioProcessingCenter> centre);
    ~BasicProcessingUnit() override;

    QString GetName() const override { return GetHardwareName(); }
    void SetName(const QString& value) override { SetHardwareName(value); }
    void SetUser(const QString& value) override;
    void SetPassword(const QString& value) override;
    void SetIp(const QString& value) override;
    void SetPort(int32_t value) override;
    QString Ip() const;
    int32_t Port() const;
    QString User() const;
    QString Password() const;

    int32_t GetProcessorCount() override;
    IAudioProcessorPtr GetProcessor(int32_t index) override;
    bool FindPresetByName(int32_t processorUID, const QString& name, TAudioPreset& preset) override;
    QJsonArray GetPresetsJSON(int32_t processorUID) override;
    bool FindPresetByUID(int32_t processorUID, const QString& presetUID, TAudioPreset& preset);
    void AddAllOptions(QJsonArray& list) override;
    QString StatusText() const override;

    // Every processor of the unit, as one list published whole.
    std::shared_ptr<const std::vector<IAudioProcessorPtr>> Processors() const;

protected:
    void SetProcessors(std::vector<IAudioProcessorPtr> processors);
    IAudioProcessingCenterPtr Centre() const { return Fcenter.lock(); }
    // Raises the centre's event for each processor on the UI thread, in the
    // order given; queued when called from another thread.
    void ReportChanged(const std::vector<IAudioProcessorPtr>& changed);
    void ReportAllChanged();
    // The centre's connected notification, on the UI thread.
    void ReportConnected();
    void SetStatusText(const QString& text);
    // Hands a request's outcome to the UI thread.
    static void Deliver(TCommandDone done, bool ok, const QString& message);
    static void Deliver(TPresetListReady done, bool ok, TAudioPresetMap presets);

private:
    std::weak_ptr<IAudioProcessingCenter> Fcenter;
    mutable std::mutex FFieldsMutex;
    QString FIp;
    int32_t FPort = 0;
    QString FUser;
    QString FPassword;
    QString FStatusText;
    std::shared_ptr<const std::vector<IAudioProcessorPtr>> FProcessors;
};

namespace lumetra::processing {

// Compares names ignoring the case of the letters A to Z only.
bool SameNameAsciiCase(const QString& a, const QString& b);
// A folder name for a traffic log made of setup values (a display name, a
// host): anything but letters, digits, space, dot, dash and underscore
// becomes "_", so a setting can never point the log elsewhere.
QString SafeLogName(const QString& text);

} // namespace lumetra::processing
