#pragma once
// The telephone side of the program: the phone-line centre in the hardware
// runtime, the fan-out of line changes to the phone-line widgets, and the
// phone router through which those widgets reach their units and the dial pad.

#include "PhoneCommands.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;
class IDialogCommands;
class THardwareRuntime;
class TPhoneFanOut;
class TPhoneLineCenter;
class TPhoneRouter;

class TTelephonyLink {
public:
    using WidgetSource = std::function<QList<QWidget*>()>;

    // Plugs the centre into the runtime (before the first reload); the
    // widgets come from `phoneWidgets` each time a line changes; `dialogs`
    // shows the dial pad and outlives the link.
    TTelephonyLink(THardwareRuntime& runtime, WidgetSource phoneWidgets, IDialogCommands& dialogs);
    ~TTelephonyLink();

    IPhoneLineCommands* Router() const;
    ITalvoPhoneLineCenterPtr Centre() const;
    TPhoneFanOut& FanOut() const { return *FFanOut; }
    // After the pages are built: every phone widget shows its line at once.
    void TriggerEvents();

private:
    std::shared_ptr<TPhoneLineCenter> FCentre;
    std::unique_ptr<TPhoneFanOut> FFanOut;
    std::unique_ptr<TPhoneRouter> FRouter;
};
