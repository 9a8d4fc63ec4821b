#pragma once
// A console fader channel on screen: gain by dragging the cap, on/off, the
// four programme buses, preview (PFL), push-to-talk talkback and the source
// (gear) key. It never talks to the console itself: it raises events that
// the host forwards, and follows the console's channel reports.

#include "FaderTrack.h"
#include "StripPaint.h"
#include "WidgetContracts.h"

#include <QWidget>
#include <chrono>
#include <functional>

class TVirtualFader : public QWidget,
                      public ITouchManaged,
                      public ITalvoTouchDown,
                      public ITalvoTouchMove,
                      public ITalvoTouchUp,
                      public ITalvoBroadCastAxiaEventChannel {
    Q_OBJECT
public:
    // (console uid, fader number, on/off change, gain or -1000)
    using TChange = std::function<void(const QString&, int, TStatusEvent, float)>;
    // (console uid, fader number, key, wanted state)
    using TAction = std::function<void(const QString&, int, TVFaderAction, bool)>;
    // Milliseconds on a monotonic clock; tests replace it.
    using TClock = std::function<qint64()>;

    explicit TVirtualFader(QWidget* parent);

    QString ConsoleId;
    int src_id = 0;
    QColor BackgroundColor = QColor::fromRgba(lumetra::fader::kDefaultBackground);
    QColor TextColor = Qt::white; // kept for the configurator; captions are white
    TChange OnManualPosition;
    TAction OnAction;
    TClock Clock;

    float dB() const { return FdB; }
    void SetdB(float v);
    bool IsOn() const { return FIsOn; }
    bool Pgm(int n) const { return FPgm[size_t(n - 1)]; }
    bool Pfl() const { return FPfl; }
    bool Talkback() const { return FTalkback; }
    bool Options() const { return FOptions; }
    void SetOptions(bool v);
    QString Caption() const { return FCaption; }
    // What the title shows: the level while the cap is held, else the caption.
    QString Title() const;
    void SetFader(const QPixmap& cap);
    bool IsBusy() const;
    bool Dragging() const { return FMouseDown; }

    // Parts, in widget coordinates.
    lumetra::fader::TFaderStripLayout StripLayout() const;
    lumetra::fader::TTrackGeometry TrackGeometry() const;
    // The cap in widget coordinates.
    QRectF CapRect() const;

    QString GetConsoleId() const override { return ConsoleId; }
    void SetChannel(const TConsoleChannel& channel) override;
    int GetSrc_Id() const override { return src_id; }
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseMove(Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;

    const lumetra::fader::TFaderTrack& Track() const { return FTrack; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointF FromWindow(float X, float Y) const;
    void RefreshKeys();
    void RepaintTrack();
    void Raise(TStatusEvent status, float gain);
    void RaiseAction(TVFaderAction a, bool on);
    qint64 Now() const;

    lumetra::fader::TFaderTrack FTrack;
    float FdB = 0.0f;
    bool FIsOn = false;
    std::array<bool, 4> FPgm{};
    bool FPfl = false;
    bool FTalkback = false;
    bool FOptions = false;
    QString FCaption;
    bool FMouseDown = false;
    double FDeltaY = 0;
    qint64 FLastEventMs = 0;
    bool FHasLastEvent = false;
};
