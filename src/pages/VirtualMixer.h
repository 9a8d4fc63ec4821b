/*
 * Declares the mixer strip widget, which joins QWidget with the touch handlers and the
 * virtual-mixer contract; the window's touch dispatch and console fan-out reach it through those
 * bases. Binding fields are public, while level, key state and drag state stay private behind the
 * contract's setters.
 */
#pragma once
// One input (or the master) of a console sub-mixer: its level in half-dB
// steps and its on/off key, which answers at once.

#include "FaderTrack.h"
#include "StripPaint.h"
#include "WidgetContracts.h"

#include <QWidget>
#include <functional>

class TVirtualMixer : public QWidget,
                      public ITouchManaged,
                      public ITalvoTouchDown,
                      public ITalvoTouchMove,
                      public ITalvoTouchUp,
                      public ITalvoBroadCastAxiaEventVMIX {
    Q_OBJECT
public:
    using TClock = std::function<qint64()>;

    explicit TVirtualMixer(QWidget* parent);

    QString ConsoleID;
    QColor BackgroundColor = QColor::fromRgba(lumetra::fader::kDefaultBackground);
    QColor TextColor = Qt::white; // kept for the configurator; captions are white
    // When empty, Now() falls back to the steady clock; tests can set it to drive the hold and
    // settle windows.
    TClock Clock;

    float dB() const { return FdB; }
    QString Text() const { return FText; }
    void SetText(const QString& t);
    QString DbText() const { return FDbText; }
    // The master of a sub-mixer has no on/off.
    bool OnOffVisible() const { return FOnOffVisible; }
    void SetFader(const QPixmap& cap);
    // True from a touch-down on the cap until the next touch-up.
    bool Dragging() const { return FMouseDown; }

    // Recomputed from the current size on each call; nothing is cached.
    lumetra::fader::TMixerStripLayout StripLayout() const;
    lumetra::fader::TTrackGeometry TrackGeometry() const;
    QRectF CapRect() const;

    QString GetConsoleId() const override { return ConsoleID; }
    void SetOnManualPosition(TVMixManualPosition cb) override { FOnManualPosition = std::move(cb); }
    TVMixManualPosition GetOnManualPosition() const override { return FOnManualPosition; }
    void SetIsOn(bool on) override;
    bool GetIsOn() const override { return FIsOn; }
    void SetVMixIn(const QString& v) override;
    void SetVMixSub(const QString& v) override { FVMixSub = v; }
    QString GetVMixIn() const override { return FVMixIn; }
    QString GetVMixSub() const override { return FVMixSub; }
    void SetdB(float dB) override;
    bool IsInteracting() const override;

    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseMove(Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Touch points arrive in the main window's coordinates and are mapped into this widget.
    QPointF FromWindow(float X, float Y) const { return mapFrom(window(), QPointF(X, Y)); }
    void Raise(TStatusEvent status, float gain);
    qint64 Now() const;

    lumetra::fader::TFaderTrack FTrack;
    // May be empty; Raise then reports nothing.
    TVMixManualPosition FOnManualPosition;
    QString FVMixSub;
    QString FVMixIn;
    QString FText;
    QString FDbText;
    // Always held clamped, because SetdB clamps before storing.
    float FdB = 0.0f;
    bool FIsOn = false;
    bool FOnOffVisible = true;
    bool FMouseDown = false;
    // Distance from the cap's top to the grab point, in widget pixels.
    double FDeltaY = 0;
    qint64 FLastEventMs = 0;
    // False until the first local event, so IsInteracting reports false before any touch.
    bool FHasLastEvent = false;
};
