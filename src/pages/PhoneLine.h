#pragma once
// One line of a telephone system on a page: a coloured header with the
// line's label and state, the caller's number, name and message, a level bar
// and four keys whose meaning follows the line's state.

#include "PhoneCommands.h"
#include "Stopwatch.h"
#include "WidgetContracts.h"

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <array>

// The parts of the widget, scaled from its 546 x 63 design.
struct TPhoneLineGeometry {
    QRectF header;
    QRectF caller; // caller text and number (top row) and message
    QRectF vumeter;
    std::array<QRectF, 4> keys; // element k-1 for key k; key 1 is the rightmost
    double scale = 1.0;

    static TPhoneLineGeometry For(QSizeF size);
    // The key under a point in widget coordinates; 0 outside the keys.
    int KeyAt(QPointF p) const;
};

class TPhoneLine : public QWidget,
                   public ITouchManaged,
                   public ITalvoTouchDown,
                   public ITalvoTouchUp,
                   public ITalvoPhoneLineView {
    Q_OBJECT
public:
    struct TKeyLook {
        QString label;
        QString icon; // an icon name, or a chronometer reading
        bool shown = true;
        QColor labelColour;
        QColor barColour;
    };

    TPhoneLine(QWidget* parent, IPhoneLineCommands* commands,
               TStopwatch::TimeSource clock = TStopwatch::SteadySource());
    ~TPhoneLine() override;

    // ITalvoPhoneLineView
    QString GetHardwareUID() const override { return FHardwareUID; }
    void SetHardwareUID(const QString& uid) override { FHardwareUID = uid; }
    void Refresh() override;

    int LineNumber() const { return FLineNumber; }
    void SetLineNumber(int n) { FLineNumber = n; }
    QString Text() const { return FText; }
    void SetText(const QString& t);

    QColor BgEmpty = QColor::fromRgba(0xFF000000u), BgReady = QColor::fromRgba(0xFF2E78B1u),
           BgOnair = QColor::fromRgba(0xFFFF0000u), BgPretalk = QColor::fromRgba(0xFFDAC32Bu),
           BgHold = QColor::fromRgba(0xFF418B47u);
    QColor TxtEmpty = QColor::fromRgba(0), TxtReady = QColor::fromRgba(0), TxtOnAir = QColor::fromRgba(0),
           TxtPretalk = QColor::fromRgba(0), TxtHold = QColor::fromRgba(0);

    TPhoneStatus status() const { return FStatus; }
    void setStatus(TPhoneStatus s);
    // Empties the texts and shows the error look (a new widget's look until
    // its first refresh).
    void Clear();

    // Touch handlers (window coordinates, as the touch manager gives them).
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float, float) override {}
    // The same touch in widget coordinates.
    void TouchAt(QPointF local);

    // What is shown, for tests and painting.
    const TKeyLook& Key(int k) const { return FKeys[static_cast<size_t>(k - 1)]; }
    QString StateWord() const { return FStateWord; }
    QColor HeaderColour() const { return FHeader; }
    QColor HeaderTextColour() const { return FHeaderText; }
    QString Number() const { return FNumber; }
    QString Message() const { return FMessage; }
    QString Caller() const { return FCaller; }
    bool NumberVisible() const { return FStatus != psEmpty; }
    bool MessageVisible() const { return FStatus != psEmpty && FStatus != psERROR; }
    float Level() const { return FLevel; }
    TPhoneLineGeometry Geometry() const { return TPhoneLineGeometry::For(size()); }
    bool ChronoRunning() const { return FChronoTimer.isActive(); }
    // One second of the chronometer, as its timer runs it.
    void ChronoTick();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ITalvoPhoneLineUnitPtr Unit() const;
    void ShowKeys();
    void Dial(const ITalvoPhoneLineUnitPtr& unit);
    TStopwatch* RunningWatch();
    void PaintKey(QPainter& p, const QRectF& r, const TKeyLook& k) const;
    void PaintLevelBar(QPainter& p, const QRectF& vu);

    IPhoneLineCommands* FCommands;
    QString FHardwareUID;
    int FLineNumber = 0;
    QString FText;
    TPhoneStatus FStatus = psERROR;
    TPhoneStatus FPrevious = psERROR;
    float FLevel = -100.f;
    int FLevelPx = -1; // the bar's height at the last paint
    // The bar's two faces (trough and lit), drawn once per size: a level
    // change is then two copies, not a fill and a stroke per graduation.
    QPixmap FBarTrough, FBarLit;
    QString FNumber, FMessage, FCaller;
    QString FStateWord;
    bool FLookMade = false; // header, word and keys made for FStatus with the current colours
    QColor FHeader, FHeaderText;
    std::array<TKeyLook, 4> FKeys;
    TStopwatch FOnAir, FPretalk, FHold;
    QTimer FChronoTimer;
};

// Registers the "phoneline" layout type.
void RegisterPhoneWidgets();
