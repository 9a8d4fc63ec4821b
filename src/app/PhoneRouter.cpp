/*
 * Passes the phone-line widgets' calls on: unit lookups go to the centre, giving null when there
 * is none, and dial requests go to the dialogs.
 */
#include "PhoneRouter.h"

TPhoneRouter::TPhoneRouter(ITalvoPhoneLineCenterPtr centre, IDialogCommands& dialogs)
    : FCentre(std::move(centre)), FDialogs(dialogs) {}

ITalvoPhoneLineUnitPtr TPhoneRouter::GetManager(const QString& uid) {
    return FCentre ? FCentre->GetManager(uid) : nullptr;
}

void TPhoneRouter::DialNumber(const TDialRequest& r,
                              std::function<void(TDialogManagerAction, const QString&)> done) {
    FDialogs.DialNumber(r, std::move(done));
}
