#pragma once
// The studio chronometer: counts up, or down from a preset, with start, stop,
// pause and reset keys; in automatic mode the console's on-air or preview
// state starts and stops it.

#include "Stopwatch.h"
#include "WidgetContracts.h"

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

// In the order a touch is tested against them.
enum class TChronoKey { Reset, Start, Pause, Stop, Direction, Plus, Minus, Automatic };
constexpr int kChronoKeyCount = 8;

// Where the nine zones sit for a given size: a row of four keys on top
// (minus, plus, direction, automatic), four below (start, stop, pause,
// reset), and the time between them.
struct TChronoGeometry {
    std::array<QRectF, kChronoKeyCount> keys; // indexed by TChronoKey
    QRectF content;

    static TChronoGeometry For(QSizeF size);
    QRectF Zone(TChronoKey k) const { return keys[static_cast<size_t>(k)]; }
    // The first key, in test order, whose zone holds `local`.
    std::optional<TChronoKey> KeyAt(QPointF local) const;
};

class TChrono : public QWidget,
                public ITouchManaged,
                public ITalvoTouchUp,
                public ITalvoTouchDown,
                public ITalvoBroadCastAxiaEventPREVIEW,
                public ITalvoBroadCastAxiaEventONAIR {
    Q_OBJECT
public:
    static constexpr int kTickMs = 100;
    static const QString kFormat; // "HH:MM:SS.Z"

    explicit TChrono(QWidget* parent, TStopwatch::TimeSource clock = {});
    ~TChrono() override;

    QString GetConsoleId() const override { return FConsoleId; }
    void SetConsoleId(const QString& uid) { FConsoleId = uid; }
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor& c);
    int Step() const { return FStepMs; }
    void SetStep(int ms) { FStepMs = ms; }
    QString Trigger() const { return FTrigger; }
    void SetTrigger(const QString& t) { FTrigger = t; }

    // Points in the main window's coordinates.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) override;

    void Switch(TFusionAction event, const IConsoleUnitPtr& device, bool status) override;

    // The action of one key, as a touch on its zone performs it.
    void PressKey(TChronoKey k);
    // What the shared tick does every 100 ms while started.
    void Tick();

    bool IsStarted() const;
    bool IsPaused() const { return IsStarted() && !FWatch.IsRunning(); }
    bool IsCountingDown() const { return FRunningDown; }
    bool IsAutomatic() const { return FAutomatic; }
    qint64 CountdownMs() const { return FCountdownMs; }
    qint64 ShownMs() const { return FShownMs; }
    QString DisplayText() const;
    QString DirectionText() const;
    QString ModeText() const;
    bool IsZonePressed(TChronoKey k) const { return FPressed[static_cast<size_t>(k)]; }
    const TChronoGeometry& Geometry() const { return FGeometry; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void RefreshDisplay();
    void SetStarted(bool started);
    void RebuildBackground();
    void FitFonts();

    QString FConsoleId;
    QColor FTextColor = Qt::white;
    int FStepMs = 5000;
    QString FTrigger;

    bool FRunningDown = false;
    qint64 FCountdownMs = 0;
    TStopwatch FWatch;
    bool FStarted = false; // on the shared tick
    bool FAutomatic = false;
    QColor FBackgroundColor = QColor::fromRgba(0x8F000000u);
    std::array<bool, kChronoKeyCount> FPressed{};
    qint64 FShownMs = 0;

    TChronoGeometry FGeometry;
    QPixmap FBackground;
    // Fitted once per size rather than on every 100 ms repaint.
    QFont FTimeFont, FWordFont;
};
