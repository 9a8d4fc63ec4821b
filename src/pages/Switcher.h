#pragma once
// A Livewire destination whose source can be switched: a list of candidate
// sources (hold one for a second to route it), a gain strip to slide and a
// small stereo meter of the destination.

#include "MeterLevels.h"
#include "OneShotTimer.h"
#include "WidgetContracts.h"

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <functional>

struct TSwitcherLine {
    int lwid = 0;
    QString name;
    float gain = 0.0f;
};

// Where the parts of a switcher go for a given size.
struct TSwitcherGeometry {
    static constexpr qreal HeaderHeight = 50;
    static constexpr qreal BottomHeight = 55;
    static constexpr qreal RowHeight = 45;
    static constexpr qreal MeterHeight = 12;

    TSwitcherGeometry(qreal width, qreal height);

    QRectF header;
    QRectF list;
    QRectF bottom;
    QRectF gainZone;
    QRectF meters;

    // The list entry under a point in widget coordinates, or -1; `scroll`:
    // how far the list is scrolled up, in pixels.
    int RowAt(QPointF p, int rows, qreal scroll = 0) const;
    QRectF Row(int index, qreal scroll = 0) const;
    // How far a list of `rows` entries can scroll (0 when they all fit).
    qreal MaxScroll(int rows) const;
    // Width of the gain bar for `gain` (-100 dB at the left, +20 at the right).
    static qreal GainBarWidth(qreal stripWidth, float gain);
};

// The gain a slide gives: half a dB per 10 px (right raises), moves of more
// than 2 dB at once dropped, the result kept in -100..+20 dB.
struct TGainSlide {
    static constexpr float StepDb = 0.5f;
    static constexpr qreal StepPx = 10.0;
    static constexpr float MaxStepDb = 2.0f;
    static constexpr float MinDb = -100.0f;
    static constexpr float MaxDb = 20.0f;

    // True with `newGain` set when the move changes the gain.
    static bool Move(float gain, qreal referenceX, qreal x, float& newGain);
};

// A finger that moves more than DragPx along the list scrolls it instead of
// holding an entry; lifted while moving, the list glides on and slows down.
struct TListFling {
    static constexpr qreal DragPx = 12.0;
    static constexpr qreal MaxSpeed = 4.0;     // px/ms
    static constexpr qreal MinSpeed = 0.05;    // px/ms: below this the glide stops
    static constexpr qreal DecayPerMs = 0.996; // speed kept after each millisecond
    static constexpr int FrameMs = 16;

    // The speed a finger lifts with, from its last two positions (px/ms,
    // positive when the finger moves up), limited to MaxSpeed.
    static qreal LiftSpeed(qreal previousY, qint64 previousMs, qreal y, qint64 ms);
    // One glide step of `ms`: the distance travelled and the slowed speed.
    static qreal Step(qreal& speed, qint64 ms);
};

class TSwitcherMeterBox;

class TSwitcher : public QWidget,
                  public ITalvoBroadCastAxiaEventMETER,
                  public ITalvoBroadcastAxiaEventSwitcher,
                  public ITalvoTouchDown,
                  public ITalvoTouchMove,
                  public ITalvoTouchUp,
                  public ITouchManaged {
public:
    static constexpr int SelectionMs = 1000;

    using TOnSwitcherSelection =
        std::function<void(const QString& hardware_uid, const QString& src_id, int lwid, float gain)>;
    using TOnGainAdjustment =
        std::function<void(const QString& hardware_uid, const QString& src_id, float gain)>;

    explicit TSwitcher(QWidget* parent, TMeterLevels::Clock clock = {});

    QString ConsoleID;
    QString UnitId;
    bool AllowGain = false;
    TOnSwitcherSelection OnSwitchSelection;
    TOnGainAdjustment OnGainAdjustment;

    void SetCaption(const QString& c);
    void SetIcon(const QString& glyph);
    void SetBackgroundColor(const QColor& c);
    void SetFontColor(const QColor& c);
    QString Caption() const { return FCaption; }

    void AddItem(int lwid, const QString& name, float gain);
    const QList<TSwitcherLine>& Lines() const { return FLines; }
    int SelectedIndex() const { return FSelected; }
    float Gain() const { return FGain; }
    bool Sliding() const { return FSliding; }
    const TMeterLevels& Levels() const { return FLevels; }
    TOneShotTimer& SelectionTimer() { return FSelectionTimer; }
    // The list's scroll position in pixels (0: first entry on top).
    qreal Scroll() const { return FScroll; }
    void SetScroll(qreal px);
    bool Gliding() const { return FGlide.isActive(); }
    // The opaque box holding the two level lines: meter ticks repaint it alone.
    QWidget* MeterBox() const;

    QString GetConsoleId() const override { return ConsoleID; }
    void SetMeter(const TLivewireSnapshotPtr& Meters, bool visible) override;
    void SetSwitcher(const QString& Destination, int Lwid, float Gain) override;

    // Points in the main window's coordinates.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseMove(Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QPointF Local(float X, float Y) const;
    void Selected();
    void GlideStep();
    void UpdateList();
    void UpdateGain();
    void PaintHeader(QPainter& p, const TSwitcherGeometry& g);
    void PaintList(QPainter& p, const TSwitcherGeometry& g);
    void PaintMoreHint(QPainter& p, const TSwitcherGeometry& g);
    void PaintGain(QPainter& p, const TSwitcherGeometry& g);

    QString FCaption;
    QString FIcon;
    QColor FBackgroundColor{0xFF435687};
    QColor FFontColor{Qt::white};
    QList<TSwitcherLine> FLines;
    int FSelected = -1;
    int FPressed = -1;
    float FGain = 0.0f;
    bool FSliding = false;
    // What the device reported while the finger held the strip: shown once
    // the finger lifts, so the strip ends on the device's word, not ours.
    bool FReportedWhileSliding = false;
    float FReportedGain = 0.0f;
    qreal FReferenceX = 0;
    TOneShotTimer FSelectionTimer;
    TMeterLevels FLevels;
    TSwitcherMeterBox* FMeterBox;

    // A finger on the list: where it went down, and whether it now scrolls.
    bool FListTouch = false;
    bool FDragging = false;
    qreal FDownY = 0;
    qreal FDownScroll = 0;
    qreal FLastY = 0;
    qint64 FLastMs = 0;
    qreal FPreviousY = 0;
    qint64 FPreviousMs = 0;
    qreal FScroll = 0;
    qreal FGlideSpeed = 0;
    qint64 FGlideMs = 0;
    QTimer FGlide;
};

// Registers "switcher".
void RegisterSwitcherWidgets();
