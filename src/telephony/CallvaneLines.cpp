/*
 * Keeps the UI thread's mirror of the controller's lines. Apply walks one datagram's records in
 * order: a line-count record resizes the table, and state, levels, errors and DTMF digits go into
 * the matching tLineInfo. It then reports whether any record was handled, and the last record's
 * line, for the notification. A record naming a line outside 1..FLineCount is dropped because Line
 * returns null. CallFields turns a line's stored fields back into what a call command sends.
 */
#include "CallvaneLines.h"

using namespace lumetra::callvane;

QString tLineInfo::GetTelNumber() const {
    // Selector 2 picks the professional number and 3 the portable one; any other value, 0
    // included, falls back to the personal number.
    if (FPhoneNumber == 2)
        return FTelProf;
    if (FPhoneNumber == 3)
        return FTelPort;
    return FTelPerso;
}

TCallFields tLineInfo::CallFields() const {
    TCallFields f;
    f.selector = FPhoneNumber;
    f.telPerso = FTelPerso;
    f.telProf = FTelProf;
    f.telPort = FTelPort;
    f.champs = FChamps;
    f.messageHTM = FMessageHTM;
    return f;
}

// A state report overwrites every call field at once; the level, DTMF label and error text are
// left as they were.
void tLineInfo::ApplyState(const TLineState& s) {
    FEtat = s.state;
    FPhoneNumber = s.selector;
    FTelPerso = s.telPerso;
    FTelProf = s.telProf;
    FTelPort = s.telPort;
    FChamps = s.champs;
    FAuditeur = s.auditeur;
    FMessageHTM = s.messageHTM;
    FMessageCLR = s.messageCLR;
    FRecallId = s.recallId;
    FAttenuation = s.attenuation;
    // The redial number survives a line going idle: it is the last caller.
    if (!FTelPerso.isEmpty() || !FTelProf.isEmpty() || !FTelPort.isEmpty())
        FQuickBis = s.CurrentNumber();
}

void tLineInfo::AppendDtmf(QChar c) {
    // A caller keying digits for a whole show must not grow the line without end.
    constexpr int kMaxDtmf = 256;
    // At 256 characters one more digit removes index 0 first, so the label always holds the latest
    // 256 digits.
    if (FLabelDTMF.size() >= kMaxDtmf)
        FLabelDTMF.remove(0, 1);
    FLabelDTMF.append(c);
}

std::shared_ptr<tLineInfo> TCallvaneLines::Line(int lineNumber) const {
    if (lineNumber < 1 || lineNumber > FLineCount)
        return nullptr;
    return FLines[static_cast<size_t>(lineNumber - 1)];
}

TPhoneLines TCallvaneLines::Lines() const {
    TPhoneLines out;
    for (int k = 1; k <= FLineCount; ++k)
        out[static_cast<size_t>(k - 1)] = FLines[static_cast<size_t>(k - 1)];
    return out;
}

void TCallvaneLines::Clear() {
    FLines = {};
    FLineCount = 0;
}

void TCallvaneLines::SetLineCount(int count) {
    // The table has sixteen slots whatever the controller claims.
    count = qBound(0, count, kMaxPhoneLines);
    // An unchanged count keeps the lines and their state; any change rebuilds every line empty, so
    // going from 4 to 6 lines loses the state of the first four.
    if (count == FLineCount)
        return;
    Clear();
    FLineCount = count;
    for (int k = 1; k <= count; ++k)
        FLines[static_cast<size_t>(k - 1)] = std::make_shared<tLineInfo>(k);
}

TCallvaneLines::TApplied TCallvaneLines::Apply(const std::vector<TRecord>& records) {
    TApplied a;
    for (const TRecord& r : records) {
        switch (r.command) {
        case cmdInstantMsg:
            a.instantMsg = true;
            a.instantText = r.text;
            break;
        case cmdLineState:
            if (auto l = Line(r.line))
                l->ApplyState(r.lineState);
            break;
        case cmdLevels:
            // Only the first FLineCount levels are read; levels for slots past the table are
            // ignored.
            for (int k = 1; k <= FLineCount; ++k)
                FLines[static_cast<size_t>(k - 1)]->SetLevel(r.levels[static_cast<size_t>(k - 1)]);
            break;
        case cmdLineCount:
            SetLineCount(r.lineCount);
            break;
        case cmdError:
            if (auto l = Line(r.line))
                l->SetError(r.text);
            break;
        case cmdDtmf:
            if (auto l = Line(r.line))
                l->AppendDtmf(r.dtmf);
            break;
        default:
            continue; // not one of ours: skipped, and does not notify
        }
        a.handled = true;
    }
    // lastLine comes from the final record even when that record was an unknown code that was
    // skipped.
    if (!records.empty())
        a.lastLine = records.back().line;
    return a;
}
