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

    // The list entry under a point in widget coordinates, or -1.
    int RowAt(QPointF p, int rows) const;
    QRectF Row(int index) const;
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

    QString GetConsoleId() const override { return ConsoleID; }
    void SetMeter(const TLivewireSnapshotPtr& Meters, bool visible) override;
    void SetSwitcher(const QString& Destination, int Lwid, float Gain) override;

    // Points in the main window's coordinates.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseMove(Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointF Local(float X, float Y) const;
    void Selected();
    void PaintHeader(QPainter& p, const TSwitcherGeometry& g);
    void PaintList(QPainter& p, const TSwitcherGeometry& g);
    void PaintGain(QPainter& p, const TSwitcherGeometry& g);
    void PaintMeters(QPainter& p, const TSwitcherGeometry& g);

    QString FCaption;
    QString FIcon;
    QColor FBackgroundColor{0xFF435687};
    QColor FFontColor{Qt::white};
    QList<TSwitcherLine> FLines;
    int FSelected = -1;
    int FPressed = -1;
    float FGain = 0.0f;
    bool FSliding = false;
    qreal FReferenceX = 0;
    TOneShotTimer FSelectionTimer;
    TMeterLevels FLevels;
};

// Registers "switcher".
void RegisterSwitcherWidgets();
