#pragma once
// The main window's dialog windows and the openers that page widgets reach
// through the dialog router.

#include "ConsoleInterfaces.h"
#include "DialogNumber.h"
#include "DialogSelect.h"
#include "PageHost.h"
#include "ProcessingInterfaces.h"

#include <QPointer>

class IDialogManager {
public:
    virtual ~IDialogManager() = default;
    virtual void PrepareColor(const QString& Caption, const QColor& ReadyColor, const QColor& HoldColor,
                              const QColor& PretalkColor, const QColor& OnairColor,
                              const QString& QuickBis) = 0;
    virtual TDialogManagerAction ShowDialNumber(QString& number) = 0;
};

class TDialogs : public IDialogManager, public IDialogCommands {
public:
    // The dialogs are children of `window` and are placed over it; consoles
    // are looked up through `consoles`, processors through `processors`.
    TDialogs(QWidget& window, IConsoleCommands& consoles,
             std::function<IAudioProcessingCenterPtr()> processors = {});
    ~TDialogs() override;

    // The source dialog of a console fader; nothing for a console that is not
    // in the centre or is not a console unit.
    void SourceSelection(const QString& consoleUid, int channel) override;
    void SourceSelection(QWidget* selector);
    void ProfilesSelection(const QString& consoleUid) override;
    // A console's source list arrived: the open selection dialog follows it.
    void SourceListArrived(const IConsoleUnitPtr& device);
    void ProfilesSelection(QWidget* profileButton);
    // The preset list of a processing zone; nothing for a unit that is
    // missing or not connected.
    void PresetSelection(QWidget* processingZone) override;

    void PrepareColor(const QString& Caption, const QColor& ReadyColor, const QColor& HoldColor,
                      const QColor& PretalkColor, const QColor& OnairColor, const QString& QuickBis) override;
    TDialogManagerAction ShowDialNumber(QString& number) override;
    // One dial at a time: a second request while the pad is open is cancelled.
    void DialNumber(const TDialRequest& request,
                    std::function<void(TDialogManagerAction, const QString&)> done) override;

    TDialogSelect* Select() const { return FSelect; }
    TDialogNumberFrm* NumberPad() const { return FNumber; }

private:
    IConsoleUnitPtr Console(const QString& uid) const;

    QWidget& FWindow;
    IConsoleCommands& FConsoles;
    std::function<IAudioProcessingCenterPtr()> FProcessors;
    QPointer<TDialogSelect> FSelect;
    QPointer<TDialogNumberFrm> FNumber;
};
