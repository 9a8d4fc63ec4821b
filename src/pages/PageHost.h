#pragma once
// What widgets built from a layout may ask of the window that hosts them.
// The main window implements it; tests implement it with fakes. Handlers
// default to doing nothing, so a host only implements what it offers.

#include "ConsoleInterfaces.h"

#include <QString>

class QWidget;
class IPhoneLineCommands;

class IPageHost {
public:
    virtual ~IPageHost() = default;
    // The working folder: layouts, images and fader.png are found below it.
    virtual QString WorkDir() const = 0;

    // Console faders and mixers moved or pressed by hand.
    virtual void OnVFaderChange(const QString& /*uid*/, int /*channel*/, TStatusEvent, float /*gain*/) {}
    virtual void OnVFaderAction(const QString& /*uid*/, int /*channel*/, TVFaderAction, bool /*on*/) {}
    virtual void OnVMixChange(const QString& /*uid*/, const QString& /*sub*/, const QString& /*in*/,
                              TStatusEvent, float /*gain*/) {}
    // Logic outputs and Livewire switchers.
    virtual void OnGPOManualEvent(const QString& /*uid*/, const QString& /*gpo*/, bool /*state*/) {}
    virtual void OnSwitchSelectionManualEvent(const QString& /*uid*/, const QString& /*key*/, int /*lwid*/,
                                              float /*gain*/) {}
    virtual void OnManualGainAdjustment(const QString& /*uid*/, const QString& /*key*/, float /*gain*/) {}
    // A key button pressed or released: the emulated console tells automation.
    virtual void KeyButtonEvent(int /*moduleId*/, int /*buttonId*/, TButtonStatus) {}
    // Dialogs that widgets ask for.
    virtual void SourceSelection(const QString& /*consoleUid*/, int /*channel*/) {}
    virtual void ProfilesSelection(const QString& /*consoleUid*/) {}
    virtual void PresetSelection(QWidget* /*processingZone*/) {}
    // The console centre, for widgets that ask a console for its state.
    virtual IConsoleCenterPtr ConsoleCentre() const { return nullptr; }
    // The phone router: phone units by uid and the dial pad.
    virtual IPhoneLineCommands* PhoneLines() const { return nullptr; }
};
