#pragma once
// What a phone-line widget asks of the program around it: the phone unit
// bound by uid, and the dial pad. The program's phone router implements it;
// tests implement it with fakes.

#include "PhoneInterfaces.h"

#include <QColor>
#include <QString>
#include <functional>

// How a call placed from the dial pad goes out, or that it does not.
enum TDialogManagerAction { maLOCK, maHOLD, maPFL, maONAIR, maCancel };

struct TDialRequest {
    QString caption;
    QColor ready, hold, pretalk, onair;
    QString quickBis; // the number offered for redialling
};

class IPhoneLineCommands {
public:
    virtual ~IPhoneLineCommands() = default;
    // The unit registered under `uid`, or null.
    virtual ITalvoPhoneLineUnitPtr GetManager(const QString& uid) = 0;
    // Opens the dial pad over the window without waiting for it; `done` runs
    // on the UI thread once the pad closes, with the action and the number as
    // typed (maCancel when cancelled, or when the pad cannot be shown).
    virtual void DialNumber(const TDialRequest& request,
                            std::function<void(TDialogManagerAction, const QString&)> done) = 0;
};
