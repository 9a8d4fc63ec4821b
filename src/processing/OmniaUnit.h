#pragma once
// Telos Omnia 9 broadcast processor over its HTTP parameter interface
// (port 7380): eight fixed processing points, each polled for its preset
// list and on-air preset, and set on request. All exchanges run on the
// unit's worker ("Omnia9_Refresher").

#include "BoundedHttp.h"
#include "ProcessingCommand.h"
#include "ProcessorBase.h"

#include <atomic>

class TFileLogger;

class Omnia9ProcessingUnit final : public BasicProcessingUnit {
public:
    struct Options {
        int passPeriodMs = 2000;
        int connectTimeoutMs = 1000;
        // The longest silence of the device within an exchange.
        int readTimeoutMs = 2000;
        // A whole exchange, however the device spaces its bytes: the worker
        // is free again after this at the latest.
        int exchangeTimeoutMs = 5000;
        // A preset answer is a few kilobytes; a larger one is refused.
        qint64 maxAnswerBytes = 1024 * 1024;
        QString logDir; // traffic log below it; empty: none
        // Sees every exchange (path, success, why it failed) on the worker thread.
        std::function<void(const QString& path, bool ok, const QString& error)> exchangeObserver;
    };

    Omnia9ProcessingUnit(std::weak_ptr<IAudioProcessingCenter> centre, Options options);
    ~Omnia9ProcessingUnit() override;

    QJsonObject GetModel() override;
    bool LoadFromJSON(const QString& fileName) override;
    bool ConfigurationIsOk() override;
    bool Start() override;
    bool Stop() override;
    bool Connected() override { return FConnected.load(); }

    TAudioPresetMap getPresetList(int32_t processorUID) override;
    bool setActivePreset(int32_t processorUID, const QString& presetUID, TCommandDone done = {}) override;
    bool RefreshPresets(int32_t processorUID, TPresetListReady done = {}) override;
    bool ProcessorAvailable(int32_t index) override { return index >= 0 && index < 8; }

private:
    // One HTTP exchange; false on failure. "does not exist" answers count as
    // done (the point is absent on this model).
    bool Exchange(TBasicProcessingCommand& cmd);
    // Refreshes the processors in range (-1: all); false when an exchange
    // failed or the unit is closing. Reports the changed ones after a full pass.
    bool RefreshPass(int32_t processorUID);
    void SetConnected(bool value);
    void Log(const QString& s) const;

    const Options FOptions;
    std::mutex FLifeMutex;
    TProcessorWorker FWorker;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FClosing{true};
    // Used on the worker; cancelled from Stop.
    TBoundedHttp FHttp;
    std::shared_ptr<TFileLogger> LOG;
};
