#include "PhoneRouter.h"

#include "DialogNumber.h"

TPhoneRouter::TPhoneRouter(ITalvoPhoneLineCenterPtr centre, TDialogNumberFrm* pad)
    : FCentre(std::move(centre)), FPad(pad) {}

ITalvoPhoneLineUnitPtr TPhoneRouter::GetManager(const QString& uid) {
    return FCentre ? FCentre->GetManager(uid) : nullptr;
}

void TPhoneRouter::DialNumber(const TDialRequest& r,
                              std::function<void(TDialogManagerAction, const QString&)> done) {
    if (!FPad || FPad->IsOpen()) {
        if (done)
            done(maCancel, QString());
        return;
    }
    FPad->PrepareColor(r.caption, r.ready, r.hold, r.pretalk, r.onair, r.quickBis);
    FPad->OnClosed = std::move(done);
    FPad->Open(QString());
}
