/*
 * Routes the widgets' commands, by device uid, to the devices of the console centre. Find looks
 * the uid up and casts to the interface the command needs. A null centre, an unknown uid or a
 * device without that interface yields null, and the command is dropped. Console commands need a
 * connected unit, except the options action, which opens source selection. The switcher calls run
 * inside Guarded. The dialog router forwards only while it has a target.
 */
#include "CommandRouters.h"

#include "Guarded.h"

namespace {
template <typename I> std::shared_ptr<I> Find(const IConsoleCenterPtr& centre, const QString& uid) {
    return centre ? std::dynamic_pointer_cast<I>(centre->GetDeviceFromUID(uid)) : nullptr;
}

} // namespace

TConsoleRouter::TConsoleRouter(IConsoleCenterPtr centre, IDialogCommands& dialogs)
    : FCentre(std::move(centre)), FDialogs(dialogs) {}

void TConsoleRouter::OnVFaderChange(const QString& uid, int channel, TStatusEvent status, float gain) {
    if (auto unit = Find<IConsoleUnit>(FCentre, uid); unit && unit->Connected())
        unit->setVirtualFader(channel, status, gain);
}

void TConsoleRouter::OnVFaderAction(const QString& uid, int channel, TVFaderAction action, bool on) {
    auto unit = Find<IConsoleUnit>(FCentre, uid);
    if (!unit)
        return;
    // Any other action goes to the unit only while it is connected and is otherwise dropped.
    if (action == vfaOptions)
        FDialogs.SourceSelection(uid, channel); // the source list is offered even while offline
    else if (unit->Connected())
        unit->setVirtualFader(channel, action, on);
}

void TConsoleRouter::OnVMixChange(const QString& uid, const QString& sub, const QString& in,
                                  TStatusEvent status, float gain) {
    if (auto unit = Find<IConsoleUnit>(FCentre, uid); unit && unit->Connected())
        unit->SetVMIX(sub, in, status, gain);
}

TLogicRouter::TLogicRouter(IConsoleCenterPtr centre) : FCentre(std::move(centre)) {}

void TLogicRouter::OnGPOManualEvent(const QString& uid, const QString& gpo, bool state) {
    // The uid is passed to the device again, along with the GPO name and state.
    if (auto dev = Find<IConsoleDeviceGPIO>(FCentre, uid))
        dev->SetGPO(uid, gpo, state);
}

void TLogicRouter::OnSwitchSelectionManualEvent(const QString& uid, const QString& key, int lwid,
                                                float gain) {
    lumetra::Guarded("switcher: routing", [&] {
        if (auto dev = Find<IConsoleDeviceSwitcher>(FCentre, uid))
            dev->SetSwitch(uid, key, lwid, gain);
    });
}

void TLogicRouter::OnManualGainAdjustment(const QString& uid, const QString& key, float gain) {
    lumetra::Guarded("switcher: gain", [&] {
        if (auto dev = Find<IConsoleDeviceSwitcher>(FCentre, uid))
            dev->SetGain(uid, key, gain);
    });
}

// With no target set, the selection requests are dropped.
void TDialogRouter::SourceSelection(const QString& consoleUid, int channel) {
    if (FTarget)
        FTarget->SourceSelection(consoleUid, channel);
}

void TDialogRouter::ProfilesSelection(const QString& consoleUid) {
    if (FTarget)
        FTarget->ProfilesSelection(consoleUid);
}

void TDialogRouter::PresetSelection(QWidget* processingZone) {
    if (FTarget)
        FTarget->PresetSelection(processingZone);
}

void TDialogRouter::DialNumber(const TDialRequest& request,
                               std::function<void(TDialogManagerAction, const QString&)> done) {
    // Without a target, the base IDialogCommands implementation receives the request and the done
    // callback.
    if (FTarget)
        FTarget->DialNumber(request, std::move(done));
    else
        IDialogCommands::DialNumber(request, std::move(done));
}

// The console router gets this host's dialog router, so a dialog target attached later is reached
// through it.
TRoutedPageHost::TRoutedPageHost(QString workDir, IConsoleCenterPtr consoles, TKeyRouter::Send keys)
    : FWorkDir(std::move(workDir)), FConsole(consoles, FDialogs), FLogic(consoles), FKeys(std::move(keys)) {}

// Until a processing router is set, the base IPageHost's commands are used.
IProcessingCommands& TRoutedPageHost::Processing() {
    return FProcessing ? *FProcessing : IPageHost::Processing();
}
