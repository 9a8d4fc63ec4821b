#pragma once
// The software hybrid ("Tellari"): sixteen lines in memory whose status
// changes only by the operator's commands, with a simulated level on every
// busy line so that the widgets look alive. UI thread, apart from StartUnit.

#include "PhoneInterfaces.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <random>

class TVirtualPhoneLine final : public ITalvoPhoneLine {
public:
    explicit TVirtualPhoneLine(int32_t id) : FId(id) {}

    QString GetChamps1() const override { return FChamps[0]; }
    QString GetChamps2() const override { return FChamps[1]; }
    QString GetChamps3() const override { return FChamps[2]; }
    QString GetChamps4() const override { return FChamps[3]; }
    QString GetMessageCLR() const override { return FMessage; }
    QString GetMessageHTM() const override { return FMessage; }
    int8_t GetAttenuation() const override { return 0; }
    int8_t GetdB() const override { return FdB; }
    int32_t GetLineNumber() const override { return FId; }
    QString GetAuditeur() const override { return FAuditeur; }
    TPhoneStatus GetLineStatus() const override { return FEtat; }
    QDateTime GetStartedAt() const override { return {}; }
    QDateTime GetStoppedAt() const override { return {}; }
    QString GetTelNumber() const override { return FTelNumber; }
    QString GetLabelDTMF() const override { return {}; }
    QString GetErrorMsg() const override { return {}; }
    QString GetQuickBis() const override { return {}; }

private:
    friend class TVirtualPhoneUnit;
    int32_t FId;
    std::array<QString, 4> FChamps;
    QString FAuditeur, FMessage, FTelNumber;
    TPhoneStatus FEtat = psEmpty;
    int8_t FdB = 0;
};

class TVirtualPhoneUnit : public TBasicHardware, public ITalvoPhoneLineUnit {
public:
    static constexpr int kTickMs = 100;

    TVirtualPhoneUnit();
    ~TVirtualPhoneUnit() override;

    // ITalvoHardware
    QJsonObject GetModel() override;
    bool ConfigurationIsOk() override { return true; }
    bool LoadFromJSON(const QString& fileName) override;
    void AddAllOptions(QJsonArray& list) override;
    bool Connected() override { return true; }
    void TriggerEvents() override;

    // ITalvoPhoneLineUnit
    int32_t GetLineCount() override { return kMaxPhoneLines; }
    QString GetInstantMsg() override { return {}; }
    void SetInstantMsg(const QString&) override {}
    TPhoneLineEvent GetOnModified() override { return FOnModified; }
    void SetOnModified(TPhoneLineEvent cb) override { FOnModified = std::move(cb); }
    void DoCall(int32_t lineNumber, TPhoneStatus state) override { SetStatus(lineNumber, state); }
    void DoDrop(int32_t lineNumber) override { SetStatus(lineNumber, psReady); }
    void DoClear(int32_t lineNumber) override;
    void DoHold(int32_t lineNumber) override { SetStatus(lineNumber, psHOLD); }
    void DoPretalk(int32_t lineNumber) override { SetStatus(lineNumber, psPRETALK); }
    void DoOnAir(int32_t lineNumber) override { SetStatus(lineNumber, psONAIR); }
    void DoAcceptCall(int32_t lineNumber, TPhoneStatus state) override { SetStatus(lineNumber, state); }
    void DoUpdate(int32_t lineNumber, const QString& phoneNumber, TPhoneStatus State,
                  const QString& MessageContent) override;
    TPhoneLines Lines() override;
    void StartUnit() override;
    void StopUnit() override;

    // The level simulation's timer (UI thread); tests run a tick by hand.
    bool TimerActive() const { return FTimer->isActive(); }
    void Tick();
    void SetSeed(quint32 seed) { FRandom.seed(seed); }

private:
    TVirtualPhoneLine* Line(int32_t lineNumber);
    void SetStatus(int32_t lineNumber, TPhoneStatus status);
    void Notify(int32_t lineNumber);

    // Owns the timer and is the alive-token of work queued from the start thread.
    std::unique_ptr<QObject> FContext;
    QTimer* FTimer;
    // Bumped by every start and stop: a queued start that finds it moved
    // on was overtaken by a stop and does nothing.
    std::atomic<uint64_t> FRunTurn{0};
    bool FRunning = false; // UI thread
    std::array<std::shared_ptr<TVirtualPhoneLine>, kMaxPhoneLines> FLines;
    TPhoneLineEvent FOnModified;
    std::mt19937 FRandom{std::random_device{}()};
};
