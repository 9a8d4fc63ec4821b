#pragma once
// The telephony contracts shared by the phone units (Callvane controller,
// software hybrid), their centre and the phone-line widgets.

#include "Hardware.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

enum TPhoneStatus : uint8_t {
    psEmpty,
    psReady,
    psONAIR,
    psPRETALK,
    psHOLD,
    psINCOMING_CALL,
    psLOCKED,
    psERROR,
    psCALLING,
};

class ITalvoPhoneLineUnit;

// A line changed: (sender unit, the unit's uid, 1-based line number).
// Always raised on the UI thread.
using TPhoneLineEvent =
    std::function<void(ITalvoPhoneLineUnit* sender, const QString& hardware_uid, int lineNumber)>;

// One line of a phone unit, read-only for its users, read on the UI thread.
class ITalvoPhoneLine {
public:
    virtual ~ITalvoPhoneLine() = default;
    virtual QString GetChamps1() const = 0;
    virtual QString GetChamps2() const = 0;
    virtual QString GetChamps3() const = 0;
    virtual QString GetChamps4() const = 0;
    virtual QString GetMessageCLR() const = 0;
    virtual QString GetMessageHTM() const = 0;
    virtual int8_t GetAttenuation() const = 0;
    virtual int8_t GetdB() const = 0;
    virtual int32_t GetLineNumber() const = 0;
    virtual QString GetAuditeur() const = 0;
    virtual TPhoneStatus GetLineStatus() const = 0;
    virtual QDateTime GetStartedAt() const = 0;
    virtual QDateTime GetStoppedAt() const = 0;
    virtual QString GetTelNumber() const = 0;
    virtual QString GetLabelDTMF() const = 0;
    virtual QString GetErrorMsg() const = 0;
    virtual QString GetQuickBis() const = 0;
};

using ITalvoPhoneLinePtr = std::shared_ptr<ITalvoPhoneLine>;
constexpr int kMaxPhoneLines = 16;
// Element k-1 holds line k; empty where the unit has no such line.
using TPhoneLines = std::array<ITalvoPhoneLinePtr, kMaxPhoneLines>;

class ITalvoPhoneLineUnit : public virtual ITalvoHardware {
public:
    virtual int32_t GetLineCount() = 0;
    virtual QString GetInstantMsg() = 0;
    virtual void SetInstantMsg(const QString& msg) = 0;
    virtual TPhoneLineEvent GetOnModified() = 0;
    virtual void SetOnModified(TPhoneLineEvent cb) = 0;
    // The operator's commands; line numbers are 1-based. Texts travel in the
    // unit's own 8-bit code page, converted by the unit.
    virtual void DoCall(int32_t lineNumber, TPhoneStatus state) = 0;
    virtual void DoDrop(int32_t lineNumber) = 0;
    virtual void DoClear(int32_t lineNumber) = 0;
    virtual void DoHold(int32_t lineNumber) = 0;
    virtual void DoPretalk(int32_t lineNumber) = 0;
    virtual void DoOnAir(int32_t lineNumber) = 0;
    virtual void DoAcceptCall(int32_t lineNumber, TPhoneStatus state) = 0;
    virtual void DoUpdate(int32_t lineNumber, const QString& phoneNumber, TPhoneStatus State,
                          const QString& MessageContent) = 0;
    virtual TPhoneLines Lines() = 0;
    // The phone-unit start and stop; the generic ITalvoHardware ones do nothing.
    virtual void StartUnit() = 0;
    virtual void StopUnit() = 0;
    // Raises OnModified once for each line 1..16.
    void TriggerEvents() override = 0;
};

using ITalvoPhoneLineUnitPtr = std::shared_ptr<ITalvoPhoneLineUnit>;

// Implemented by the phone-line widgets.
class ITalvoPhoneLineView {
public:
    virtual ~ITalvoPhoneLineView() = default;
    virtual QString GetHardwareUID() const = 0;
    virtual void SetHardwareUID(const QString& uid) = 0;
    // Re-reads the bound line and repaints.
    virtual void Refresh() = 0;
};

class ITalvoPhoneLineCenter {
public:
    virtual ~ITalvoPhoneLineCenter() = default;
    virtual TPhoneLineEvent GetOnModified() = 0;
    virtual void SetOnModified(TPhoneLineEvent cb) = 0;
    // False only when units are registered and none of them is connected.
    virtual bool Connected() = 0;
    virtual int GetActiveDevices() = 0;
    virtual int GetTotalDevices() = 0;
    virtual ITalvoPhoneLineUnitPtr GetManager(const QString& uid) = 0;
    virtual void TriggerEvents() = 0;
    virtual QJsonObject BuildJSON() = 0;
};

using ITalvoPhoneLineCenterPtr = std::shared_ptr<ITalvoPhoneLineCenter>;

// The entry every phone unit appends to the configurator's device list.
QJsonObject PhoneUnitOptions(const QString& name, const QString& uid, int lineCount);
