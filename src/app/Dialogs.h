#pragma once
// The main window's dialog windows and the openers that page widgets reach
// through the main window.

#include "ConsoleInterfaces.h"
#include "DialogNumber.h"
#include "DialogSelect.h"

#include <QPointer>

class TMainWindow;

class IDialogManager {
public:
    virtual ~IDialogManager() = default;
    virtual void PrepareColor(const QString& Caption, const QColor& ReadyColor, const QColor& HoldColor,
                              const QColor& PretalkColor, const QColor& OnairColor,
                              const QString& QuickBis) = 0;
    virtual TDialogManagerAction ShowDialNumber(QString& number) = 0;
};

class TDialogs : public IDialogManager {
public:
    explicit TDialogs(TMainWindow& w);
    ~TDialogs() override;

    // The source dialog of a console fader; nothing for a console that is not
    // in the centre or is not a console unit.
    void SourceSelection(const QString& consoleUid, int channel);
    void SourceSelection(QWidget* selector);
    void ProfilesSelection(const QString& consoleUid);
    void ProfilesSelection(QWidget* profileButton);

    void PrepareColor(const QString& Caption, const QColor& ReadyColor, const QColor& HoldColor,
                      const QColor& PretalkColor, const QColor& OnairColor, const QString& QuickBis) override;
    TDialogManagerAction ShowDialNumber(QString& number) override;

    TDialogSelect* Select() const { return FSelect; }
    TDialogNumberFrm* NumberPad() const { return FNumber; }

private:
    IConsoleUnitPtr Console(const QString& uid) const;

    TMainWindow& W;
    QPointer<TDialogSelect> FSelect;
    QPointer<TDialogNumberFrm> FNumber;
};
