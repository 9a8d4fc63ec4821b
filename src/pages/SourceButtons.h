/*
 * Declares the two console buttons. Each is a QWidget that also implements a console event
 * interface, which reports its console through GetConsoleId, and the touch interfaces. The builder
 * fills the public fields after construction.
 */
#pragma once
// Buttons that open a console's selection dialogs: the source of one fader
// channel, and the console's show profile.

#include "WidgetContracts.h"

#include <QColor>
#include <QWidget>

class IPageHost;

// Selects the source of one console fader; the channel name it shows comes from fader reports.
class TSourceSelector : public QWidget,
                        public ITalvoBroadCastAxiaEventChannel,
                        public ITouchManaged,
                        public ITouchRole {
public:
    TSourceSelector(QWidget* parent, IPageHost* host);

    // Exposed through GetConsoleId; SetChannel itself checks only the fader number.
    QString ConsoleId;
    int SourceId = 0; // console fader number
    // The pressed colours; the unpressed look uses fixed colours.
    QColor BackgroundColorON{Qt::white};
    QColor TextColorON{Qt::white};

    QString Text() const { return FText; }
    bool IsDown() const { return FIsDown; }
    void SetIsDown(bool down);

    QString GetConsoleId() const override { return ConsoleId; }
    void SetChannel(const TConsoleChannel& channel) override;
    // Reports the fader number that SetChannel filters on.
    int GetSrc_Id() const override { return SourceId; }

    bool RoleTouchDown(QPointF) override;
    bool RoleTouchUp(QPointF) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    IPageHost* FHost;
    // Empty until a report names this fader.
    QString FText;
    bool FIsDown = false;
};

// Opens the console's profile list and shows the current profile name.
class TProfileButtonList : public QWidget,
                           public ITalvoBroadCastAxiaEventPROFILE,
                           public ITouchManaged,
                           public ITouchRole {
public:
    TProfileButtonList(QWidget* parent, IPageHost* host);

    // SetProfile compares the reporting device's UID against this.
    QString ConsoleId;
    QColor BackgroundColor{Qt::white};
    QColor TextColor{Qt::white};

    // Blank until the console reports its profile.
    QString ProfileName() const { return FName; }

    QString GetConsoleId() const override { return ConsoleId; }
    void SetProfile(const IConsoleUnitPtr& device, const TProfile& profile) override;

    bool RoleTouchDown(QPointF) override;
    bool RoleTouchUp(QPointF) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    // Called on touch-up and requires a host.
    void Open();

    IPageHost* FHost;
    QString FName;
    bool FIsDown = false;
};

// Registers "sourceselector" and "profiles".
void RegisterSourceButtonWidgets();
