#pragma once
// The phone-line widgets' way to their units and to the dial pad.

#include "PhoneCommands.h"

#include <QPointer>

class TDialogNumberFrm;

class TPhoneRouter : public IPhoneLineCommands {
public:
    TPhoneRouter(ITalvoPhoneLineCenterPtr centre, TDialogNumberFrm* pad);

    ITalvoPhoneLineUnitPtr GetManager(const QString& uid) override;
    // One dial at a time: a second request while the pad is open is cancelled.
    void DialNumber(const TDialRequest& request,
                    std::function<void(TDialogManagerAction, const QString&)> done) override;

private:
    ITalvoPhoneLineCenterPtr FCentre;
    QPointer<TDialogNumberFrm> FPad;
};
