/*
 * Routes page requests to the main window's two dialogs. It finds consoles by uid through the
 * console commands, gets the processing centre on demand, and opens the selection window or the
 * number pad placed over the window's screen area. The dialogs are held through QPointer, so each
 * opener checks for null and does nothing once a dialog has been destroyed.
 */
#include "Dialogs.h"

#include "SourceButtons.h"

TDialogs::TDialogs(QWidget& window, IConsoleCommands& consoles,
                   std::function<IAudioProcessingCenterPtr()> processors)
    : FWindow(window), FConsoles(consoles), FProcessors(std::move(processors)),
      FSelect(new TDialogSelect(&window)), FNumber(new TDialogNumberFrm(&window)) {}

TDialogs::~TDialogs() = default;

void TDialogs::SourceListArrived(const IConsoleUnitPtr& device) {
    if (FSelect)
        FSelect->OnSourceEvent(device);
}

namespace {
// Left, top, client width and height, in screen coordinates.
QRect OnScreen(const QWidget& w) {
    // TDialogSelect::Begin maps this back into the window's own coordinates, so the dialog covers
    // the client area.
    return QRect(w.mapToGlobal(QPoint(0, 0)), w.size());
}
} // namespace

IConsoleUnitPtr TDialogs::Console(const QString& uid) const {
    const IConsoleCenterPtr centre = FConsoles.ConsoleCentre();
    // A device with this uid that is not a console unit gives null, as does a missing centre.
    return centre ? std::dynamic_pointer_cast<IConsoleUnit>(centre->GetDeviceFromUID(uid)) : nullptr;
}

void TDialogs::SourceSelection(const QString& consoleUid, int channel) {
    const IConsoleUnitPtr console = Console(consoleUid);
    if (!console || !FSelect)
        return;
    FSelect->ShowModalAxiaSource(QStringLiteral("CHANNEL %1 source").arg(channel), channel, console,
                                 OnScreen(FWindow));
}

void TDialogs::SourceSelection(QWidget* selector) {
    // Widgets that are not source selectors are ignored.
    if (auto* s = dynamic_cast<TSourceSelector*>(selector))
        SourceSelection(s->ConsoleId, s->SourceId);
}

void TDialogs::ProfilesSelection(const QString& consoleUid) {
    const IConsoleUnitPtr console = Console(consoleUid);
    if (!console || !FSelect)
        return;
    FSelect->ShowModalFusion(QStringLiteral("Show Profiles"), console, OnScreen(FWindow));
}

void TDialogs::ProfilesSelection(QWidget* profileButton) {
    if (auto* b = dynamic_cast<TProfileButtonList*>(profileButton))
        ProfilesSelection(b->ConsoleId);
}

void TDialogs::PrepareColor(const QString& Caption, const QColor& ReadyColor, const QColor& HoldColor,
                            const QColor& PretalkColor, const QColor& OnairColor, const QString& QuickBis) {
    if (FNumber)
        FNumber->PrepareColor(Caption, ReadyColor, HoldColor, PretalkColor, OnairColor, QuickBis);
}

TDialogManagerAction TDialogs::ShowDialNumber(QString& number) {
    return FNumber ? FNumber->ShowDialog(number) : maCancel;
}

void TDialogs::DialNumber(const TDialRequest& r,
                          std::function<void(TDialogManagerAction, const QString&)> done) {
    // A busy pad answers the new request at once with maCancel and an empty number, so the caller
    // is never left waiting.
    if (!FNumber || FNumber->IsOpen()) {
        if (done)
            done(maCancel, QString());
        return;
    }
    FNumber->PrepareColor(r.caption, r.ready, r.hold, r.pretalk, r.onair, r.quickBis);
    // The callback moves to the pad, which reports the outcome through it when it closes.
    FNumber->OnClosed = std::move(done);
    FNumber->Open(QString());
}

void TDialogs::PresetSelection(QWidget* processingZone) {
    // An empty provider counts as no centre.
    const IAudioProcessingCenterPtr centre = FProcessors ? FProcessors() : nullptr;
    if (!centre || !FSelect)
        return;
    FSelect->ShowModalProcessing(QStringLiteral("Audio Presets"), processingZone, centre, OnScreen(FWindow));
}
