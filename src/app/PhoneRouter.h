#pragma once
// The phone-line widgets' way to their units and to the dial pad.

#include "PageHost.h"

class TPhoneRouter : public IPhoneLineCommands {
public:
    // `dialogs` shows the dial pad; it outlives the router.
    TPhoneRouter(ITalvoPhoneLineCenterPtr centre, IDialogCommands& dialogs);

    ITalvoPhoneLineUnitPtr GetManager(const QString& uid) override;
    // One dial at a time: a second request while the pad is open is cancelled.
    void DialNumber(const TDialRequest& request,
                    std::function<void(TDialogManagerAction, const QString&)> done) override;

private:
    ITalvoPhoneLineCenterPtr FCentre;
    IDialogCommands& FDialogs;
};
