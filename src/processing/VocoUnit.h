#pragma once
// Telos Voco 8 voice processor over its text protocol (TCP 3003): logs in
// when greeted, learns its processors from the licence list, reads the
// preset list, follows the preset on air of every processor, and recalls
// presets on request. Every exchange runs on the unit's worker.
//
// A login belongs to the session it was made on: after a drop nothing is
// sent on the new session until its own greeting and login.

#include "ProcessorBase.h"
#include "TelnetConnection.h"

#include <atomic>

class TFileLogger;

class VocoProcessingUnit final : public BasicProcessingUnit, public ICommunicationNotification {
public:
    struct Options {
        int responseTimeoutMs = 5000;
        TLineLinkFactory linkFactory; // empty: the default line link
        QString logDir;               // traffic log below it; empty: none
    };

    VocoProcessingUnit(std::weak_ptr<IAudioProcessingCenter> centre, Options options);
    ~VocoProcessingUnit() override;

    QJsonObject GetModel() override;
    bool LoadFromJSON(const QString& fileName) override;
    bool ConfigurationIsOk() override;
    bool Start() override;
    bool Stop() override;
    // Connected and logged in.
    bool Connected() override;

    TAudioPresetMap getPresetList(int32_t processorUID) override;
    bool setActivePreset(int32_t processorUID, const QString& presetUID, TCommandDone done = {}) override;
    bool RefreshPresets(int32_t processorUID, TPresetListReady done = {}) override;
    bool ProcessorAvailable(int32_t index) override;

    // ICommunicationNotification
    void onConnected() override {}
    void onDisconnected() override;
    void onDataReceived(const QStringList& lines) override;
    TDataType evaluateDataType(const QString& line) override;
    bool evaluateDataComplete(const QString& line, const IAudioProcessingCommands* pending) override;
    void AsyncEvent(const QStringList& lines) override;

    // Completed login sequences since creation (for diagnostics and tests).
    int LoginCount() const { return FLoginCount.load(); }

private:
    bool Send(IAudioProcessingCommands& cmd, quint64 session);
    // The session the unit is logged in on, when it is still the current one; else 0.
    quint64 LoggedInSession() const;
    void LoginSequence();
    bool LoadPresets(quint64 session);
    void PublishPresets(TAudioPresetMap presets);
    void ApplyOnAir(int processor, const QString& uid);
    std::shared_ptr<TTelnetConnection> Connection() const;

    const Options FOptions;
    mutable std::mutex FLifeMutex;
    std::shared_ptr<TTelnetConnection> FConnection;
    std::shared_ptr<TFileLogger> FLog;
    TProcessorWorker FWorker;
    std::atomic<quint64> FLoggedInSession{0};
    std::atomic<quint64> FGreetedSession{0};
    std::atomic<bool> FLoginQueued{false};
    // The device let the on-air question time out once: it is not asked again.
    std::atomic<bool> FOnAirUnanswered{false};
    std::atomic<int> FLoginCount{0};
    std::atomic<int> FMaxProc{0};
    mutable std::mutex FPresetsMutex;
    std::shared_ptr<const TAudioPresetMap> FPresets;
};
