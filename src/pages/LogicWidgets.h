#pragma once
// Lamps of logic inputs (GPI) and keys of logic outputs (GPO) of a console or
// xNode. Both follow one pin named "<port>-<pin>".

#include "LogicPin.h"
#include "OneShotTimer.h"
#include "WidgetContracts.h"

#include <QColor>
#include <QWidget>

// Drawing shared by the two: a rounded plate with a caption header.
class TLogicPlate : public QWidget {
public:
    explicit TLogicPlate(QWidget* parent);

    QColor BackgroundColor{0, 0, 0, 143};
    QColor BackgroundColorOn{Qt::white};
    QColor BackgroundColorOff{Qt::white};

    void SetCaption(const QString& c);
    QString Caption() const { return FCaption; }
    bool State() const { return FState; }
    QString ConsoleID;

    QString UnitId() const { return FUnitId; }
    void SetUnitId(const QString& id);
    TLogicPin Pin() const { return FPin; }

protected:
    // Header and body rectangles for the current size.
    QRectF HeaderRect() const;
    QRectF BodyRect() const;
    qreal Radius() const;
    void PaintPlate(QPainter& p) const;
    // Takes the pin's state from a port event; false when it is not ours.
    bool TakePort(int index, const TGPIOPort& port);

    bool FState = false;

private:
    QString FCaption;
    QString FUnitId;
    TLogicPin FPin;
};

class TGPIComponent : public TLogicPlate, public ITalvoBroadCastAxiaEventGPI {
public:
    explicit TGPIComponent(QWidget* parent);

    QString StatusOn;
    QString StatusOff;

    QString GetConsoleId() const override { return ConsoleID; }
    QString GetUnitId() const override { return UnitId(); }
    void SetGPIPort(int Index, const TGPIOPort& port) override;
    // The text under the caption for the current state.
    QString StatusText() const { return FState ? StatusOn : StatusOff; }

protected:
    void paintEvent(QPaintEvent*) override;
};

class TGPOComponent : public TLogicPlate,
                      public ITalvoBroadCastAxiaEventGPO,
                      public ITalvoTouchDown,
                      public ITalvoTouchUp {
public:
    static constexpr int ShortPulseMs = 100;
    static constexpr int LongPulseMs = 500;

    explicit TGPOComponent(QWidget* parent);

    // "ON/OFF", "Pulse 100ms", "Pulse 500ms" or "TAP", any letter case.
    QString Trigger;

    QString GetConsoleId() const override { return ConsoleID; }
    QString GetUnitId() const override { return UnitId(); }
    void SetOnGPOEvent(TGPOManualEvent cb) override { FOnGPOEvent = std::move(cb); }
    TGPOManualEvent GetOnGPOEvent() const override { return FOnGPOEvent; }
    void SetGPOPort(int Index, const TGPIOPort& port) override;

    // Pointer handlers (the position is not used). The key never changes its
    // own state: the next port event from the hardware does.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;

    TOneShotTimer& PulseTimer() { return FPulse; }
    bool IsPressed() const { return FPressed; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Raise(bool status);

    TGPOManualEvent FOnGPOEvent;
    TOneShotTimer FPulse;
    bool FPressed = false;
};

// Registers "gpi" and "gpo".
void RegisterLogicPortWidgets();
