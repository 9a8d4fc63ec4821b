#pragma once
// The widgets' commands, one small router per domain, each over the centre
// (or emulator) that carries it out. A router looks the device up at every
// command and does nothing when it is missing or lacks the needed interface.

#include "PageHost.h"

#include <functional>
#include <memory>

class TConsoleRouter : public IConsoleCommands {
public:
    // `dialogs` opens the source list of a fader's options key.
    TConsoleRouter(IConsoleCenterPtr centre, IDialogCommands& dialogs);

    void OnVFaderChange(const QString& uid, int channel, TStatusEvent status, float gain) override;
    void OnVFaderAction(const QString& uid, int channel, TVFaderAction action, bool on) override;
    void OnVMixChange(const QString& uid, const QString& sub, const QString& in, TStatusEvent status,
                      float gain) override;
    IConsoleCenterPtr ConsoleCentre() const override { return FCentre; }

private:
    IConsoleCenterPtr FCentre;
    IDialogCommands& FDialogs;
};

class TLogicRouter : public ILogicCommands {
public:
    explicit TLogicRouter(IConsoleCenterPtr centre);

    void OnGPOManualEvent(const QString& uid, const QString& gpo, bool state) override;
    void OnSwitchSelectionManualEvent(const QString& uid, const QString& key, int lwid, float gain) override;
    void OnManualGainAdjustment(const QString& uid, const QString& key, float gain) override;

private:
    IConsoleCenterPtr FCentre;
};

class TKeyRouter : public IEmulatorKeys {
public:
    using Send = std::function<void(int moduleId, int buttonId, TButtonStatus status)>;
    explicit TKeyRouter(Send send) : FSend(std::move(send)) {}
    void KeyButtonEvent(int moduleId, int buttonId, TButtonStatus status) override {
        if (FSend)
            FSend(moduleId, buttonId, status);
    }

private:
    Send FSend;
};

// The dialogs live with the window; until one is attached (and after it has
// gone) a dialog request does nothing.
class TDialogRouter : public IDialogCommands {
public:
    void Attach(IDialogCommands* target) { FTarget = target; }
    void SourceSelection(const QString& consoleUid, int channel) override;
    void ProfilesSelection(const QString& consoleUid) override;
    void PresetSelection(QWidget* processingZone) override;
    void DialNumber(const TDialRequest& request,
                    std::function<void(TDialogManagerAction, const QString&)> done) override;

private:
    IDialogCommands* FTarget = nullptr;
};

// The host every page is built with: the routers of each domain. Phone lines
// and processors get theirs through the setters.
class TRoutedPageHost : public IPageHost {
public:
    TRoutedPageHost(QString workDir, IConsoleCenterPtr consoles, TKeyRouter::Send keys);

    QString WorkDir() const override { return FWorkDir; }
    IConsoleCommands& Console() override { return FConsole; }
    ILogicCommands& Logic() override { return FLogic; }
    IEmulatorKeys& Keys() override { return FKeys; }
    IDialogCommands& Dialogs() override { return FDialogs; }
    IPhoneLineCommands* PhoneLines() override { return FPhones; }
    IProcessingCommands& Processing() override;

    void AttachDialogs(IDialogCommands* dialogs) { FDialogs.Attach(dialogs); }
    // The router is owned by whoever sets it and outlives the pages.
    void SetPhoneCommands(IPhoneLineCommands* router) { FPhones = router; }
    void SetProcessingCommands(std::shared_ptr<IProcessingCommands> router) {
        FProcessing = std::move(router);
    }

private:
    const QString FWorkDir;
    TDialogRouter FDialogs;
    TConsoleRouter FConsole;
    TLogicRouter FLogic;
    TKeyRouter FKeys;
    IPhoneLineCommands* FPhones = nullptr;
    std::shared_ptr<IProcessingCommands> FProcessing;
};
