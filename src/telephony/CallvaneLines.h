#pragma once
// The Callvane client's mirror of the controller's lines. Lives on the UI
// thread: records parsed elsewhere are applied here, and the widgets read
// the lines here.

#include "CallvaneRecord.h"
#include "PhoneInterfaces.h"

#include <vector>

class tLineInfo final : public ITalvoPhoneLine {
public:
    explicit tLineInfo(int32_t lineNumber) : FLineNumber(lineNumber) {}

    QString GetChamps1() const override { return FChamps[0]; }
    QString GetChamps2() const override { return FChamps[1]; }
    QString GetChamps3() const override { return FChamps[2]; }
    QString GetChamps4() const override { return FChamps[3]; }
    QString GetMessageCLR() const override { return FMessageCLR; }
    QString GetMessageHTM() const override { return FMessageHTM; }
    int8_t GetAttenuation() const override { return FAttenuation; }
    int8_t GetdB() const override { return FdB; }
    int32_t GetLineNumber() const override { return FLineNumber; }
    QString GetAuditeur() const override { return FAuditeur; }
    TPhoneStatus GetLineStatus() const override { return lumetra::callvane::StatusFromCode(FEtat); }
    QDateTime GetStartedAt() const override { return {}; }
    QDateTime GetStoppedAt() const override { return {}; }
    QString GetTelNumber() const override;
    QString GetLabelDTMF() const override { return FLabelDTMF; }
    QString GetErrorMsg() const override { return FErrorMsg; }
    QString GetQuickBis() const override { return FQuickBis; }

    int32_t Etat() const { return FEtat; }
    int32_t RecallId() const { return FRecallId; }
    // What DoCall sends back to the controller.
    lumetra::callvane::TCallFields CallFields() const;

    void ApplyState(const lumetra::callvane::TLineState& s);
    void SetLevel(int8_t dB) { FdB = dB; }
    void AppendDtmf(QChar c);
    void SetError(const QString& text) { FErrorMsg = text; }

private:
    int32_t FLineNumber;
    int32_t FEtat = 0;
    uint8_t FPhoneNumber = 0;
    QString FTelPerso, FTelProf, FTelPort;
    std::array<QString, 4> FChamps;
    QString FAuditeur, FMessageHTM, FMessageCLR, FErrorMsg, FLabelDTMF, FQuickBis;
    int32_t FRecallId = 0;
    int8_t FAttenuation = 0;
    int8_t FdB = 0;
};

class TCallvaneLines {
public:
    struct TApplied {
        bool handled = false; // at least one record of a handled code
        int lastLine = 0;     // line byte of the datagram's last record
        bool instantMsg = false;
        QString instantText;
    };

    // Applies one datagram's records in order.
    TApplied Apply(const std::vector<lumetra::callvane::TRecord>& records);
    void Clear();

    int LineCount() const { return FLineCount; }
    TPhoneLines Lines() const;
    std::shared_ptr<tLineInfo> Line(int lineNumber) const;

private:
    void SetLineCount(int count);

    int FLineCount = 0;
    std::array<std::shared_ptr<tLineInfo>, kMaxPhoneLines> FLines;
};
