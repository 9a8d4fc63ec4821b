#pragma once
// The dial pad: a number to call and how the new call is placed.

#include "DialogParts.h"
#include "PhoneCommands.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QEventLoop;

class TDialogNumberFrm : public QWidget {
public:
    explicit TDialogNumberFrm(QWidget* mainWindow);
    ~TDialogNumberFrm() override;

    void PrepareColor(const QString& Caption, const QColor& ReadyColor, const QColor& HoldColor,
                      const QColor& PretalkColor, const QColor& OnairColor, const QString& QuickBis);
    // Shows the pad over the main window and waits until an action or CANCEL
    // closes it; `number` comes back as typed.
    TDialogManagerAction ShowDialog(QString& number);

    // The same in two steps, for callers that do not wait.
    void Open(const QString& number);
    bool IsOpen() const { return isVisible(); }
    TDialogManagerAction Result() const { return FResult; }
    // Runs once each time the pad closes, with the action and the number as
    // typed; the phone lines place their calls from here without waiting.
    std::function<void(TDialogManagerAction, const QString&)> OnClosed;
    QString Number() const { return FNumber; }
    QString Caption() const { return FCaption; }

    // The keypad in order ("1".."9", "back", "0", "bis") and the actions
    // ("ONAIR", "PFL", "HOLD", "LOCK", "CANCEL").
    TDialogButton* Key(const QString& caption) const;
    TDialogButton* Action(const QString& caption) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void KeyPressed(TDialogButton* key);
    void Close(TDialogManagerAction action);

    QString FCaption;
    QString FNumber;
    QString FQuick;
    TDialogManagerAction FResult = maCancel;
    QList<TDialogButton*> FKeys;
    QList<TDialogButton*> FActions;
    QPointer<QEventLoop> FLoop;
};
