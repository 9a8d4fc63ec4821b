/*
 * Builds the phone-line centre and registers its drivers. It routes the centre's change
 * notifications to the fan-out through a handler that first checks the fan-out still exists. It
 * then hands the centre to the runtime with a callback that installs that handler again.
 */
#include "TelephonyLink.h"

#include "HardwareRuntime.h"
#include "PhoneFanOut.h"
#include "PhoneLineCenter.h"
#include "PhoneRouter.h"

TTelephonyLink::TTelephonyLink(THardwareRuntime& runtime, WidgetSource phoneWidgets, IDialogCommands& dialogs)
    : FCentre(std::make_shared<TPhoneLineCenter>()),
      FFanOut(std::make_unique<TPhoneFanOut>(std::move(phoneWidgets))),
      FRouter(std::make_unique<TPhoneRouter>(FCentre, dialogs)) {
    RegisterPhoneDrivers(*FCentre);
    // Units outlive this link only inside the runtime's shutdown; a change
    // raised then finds no fan-out and goes nowhere.
    QPointer<TPhoneFanOut> fan(FFanOut.get());
    auto handler = [fan](ITalvoPhoneLineUnit* sender, const QString& uid, int line) {
        if (fan)
            fan->OnPhoneLinerEvent(sender, uid, line);
    };
    FCentre->SetOnModified(handler);
    std::weak_ptr<TPhoneLineCenter> weak = FCentre;
    // The callback holds only a weak pointer, so it never keeps the centre alive.
    runtime.SetTelephonyCentre(FCentre, [weak, handler] {
        if (auto c = weak.lock())
            c->SetOnModified(handler);
    });
}

TTelephonyLink::~TTelephonyLink() = default;

IPhoneLineCommands* TTelephonyLink::Router() const {
    return FRouter.get();
}

ITalvoPhoneLineCenterPtr TTelephonyLink::Centre() const {
    return FCentre;
}

void TTelephonyLink::TriggerEvents() {
    FCentre->TriggerEvents();
}
