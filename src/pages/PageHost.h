#pragma once
// What widgets built from a layout may ask of the program that hosts them,
// one small interface per domain. Each domain's commands go to a router over
// that domain's centre; a host hands out only the routers it has, and every
// command defaults to doing nothing, so a test host implements one domain.

#include "ConsoleInterfaces.h"
#include "PhoneCommands.h"

#include <QString>

class QWidget;

// Console faders and mixers moved or pressed by hand.
class IConsoleCommands {
public:
    virtual ~IConsoleCommands() = default;
    virtual void OnVFaderChange(const QString& /*uid*/, int /*channel*/, TStatusEvent, float /*gain*/) {}
    virtual void OnVFaderAction(const QString& /*uid*/, int /*channel*/, TVFaderAction, bool /*on*/) {}
    virtual void OnVMixChange(const QString& /*uid*/, const QString& /*sub*/, const QString& /*in*/,
                              TStatusEvent, float /*gain*/) {}
    // For widgets that ask a console for its state.
    virtual IConsoleCenterPtr ConsoleCentre() const { return nullptr; }
};

// Logic outputs and Livewire switchers.
class ILogicCommands {
public:
    virtual ~ILogicCommands() = default;
    virtual void OnGPOManualEvent(const QString& /*uid*/, const QString& /*gpo*/, bool /*state*/) {}
    virtual void OnSwitchSelectionManualEvent(const QString& /*uid*/, const QString& /*key*/, int /*lwid*/,
                                              float /*gain*/) {}
    virtual void OnManualGainAdjustment(const QString& /*uid*/, const QString& /*key*/, float /*gain*/) {}
};

// A key button pressed or released: the emulated console tells automation.
class IEmulatorKeys {
public:
    virtual ~IEmulatorKeys() = default;
    virtual void KeyButtonEvent(int /*moduleId*/, int /*buttonId*/, TButtonStatus) {}
};

// Dialogs that widgets ask for.
class IDialogCommands {
public:
    virtual ~IDialogCommands() = default;
    virtual void SourceSelection(const QString& /*consoleUid*/, int /*channel*/) {}
    virtual void ProfilesSelection(const QString& /*consoleUid*/) {}
    virtual void PresetSelection(QWidget* /*processingZone*/) {}
    // Opens the dial pad without waiting for it; `done` runs once it closes,
    // with maCancel when it was cancelled or could not be shown.
    virtual void DialNumber(const TDialRequest& /*request*/,
                            std::function<void(TDialogManagerAction, const QString&)> done) {
        if (done)
            done(maCancel, QString());
    }
};

// Processing zones' commands; the processing router fills these in.
class IProcessingCommands {
public:
    virtual ~IProcessingCommands() = default;
};

class IPageHost {
public:
    virtual ~IPageHost() = default;
    // The working folder: layouts, images and fader.png are found below it.
    virtual QString WorkDir() const = 0;

    // A domain the host does not serve answers with commands that do nothing.
    virtual IConsoleCommands& Console() { return None<IConsoleCommands>(); }
    virtual ILogicCommands& Logic() { return None<ILogicCommands>(); }
    virtual IEmulatorKeys& Keys() { return None<IEmulatorKeys>(); }
    virtual IDialogCommands& Dialogs() { return None<IDialogCommands>(); }
    // Phone-line widgets' units and dial pad; null when the host has no telephony.
    virtual IPhoneLineCommands* PhoneLines() { return nullptr; }
    virtual IProcessingCommands& Processing() { return None<IProcessingCommands>(); }

protected:
    template <typename I> static I& None() {
        static I nothing;
        return nothing;
    }
};
