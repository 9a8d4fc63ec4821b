#pragma once
// Stereo bar-graph level meter of one Livewire source or destination.

#include "MeterLevels.h"
#include "WidgetContracts.h"

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

// Where things go for a given size and bar width; levels map to 5-px
// segments, 0 dB at the top of a bar and -60 dB at its bottom.
struct TMeterGeometry {
    TMeterGeometry(qreal width, qreal height, int barSize);

    QRectF title;
    QRectF highlight;
    QRectF left;
    QRectF right;

    // The vertical position of `level` (dB) in `bar`, limited to -60..0.
    static qreal Y(const QRectF& bar, float level);
};

// Meters ask for a repaint here; the driver repaints each asking meter once
// per frame, however many events arrived in between.
class TMeterRepaintDriver : public QObject {
public:
    static constexpr int FrameMs = 33;
    static TMeterRepaintDriver& Instance();

    // `dirty` in the widget's coordinates; empty: the whole widget.
    void Request(QWidget* w, const QRect& dirty = QRect());
    // Repaints what is pending now (the frame timer calls it).
    void Flush();
    int Pending() const { return int(FPending.size()); }

private:
    TMeterRepaintDriver();
    struct TPendingRepaint {
        QPointer<QWidget> widget;
        QRect dirty;
    };
    QList<TPendingRepaint> FPending;
    QTimer FFrame;
};

class TVuMeter : public QWidget, public ITalvoBroadCastAxiaEventMETER {
public:
    explicit TVuMeter(QWidget* parent, TMeterLevels::Clock clock = {});

    QString ConsoleID;
    QString SourceId;
    QString Text;
    QColor ColorAlert{Qt::white};
    QColor ColorWarning{Qt::white}; // kept for the layout; see paintEvent
    QColor ColorNormal{Qt::white};
    QColor PeakColor{Qt::white};
    QColor BackgroundColor{0, 0, 0, 143};
    qreal DarkAlpha = 0.8;
    int BarSize = 15;

    float VuLeft() const { return FLevels.Left().vu; }
    float VuRight() const { return FLevels.Right().vu; }
    float PeakLeft() const { return FLevels.Left().peak; }
    float PeakRight() const { return FLevels.Right().peak; }
    const TMeterLevels& Levels() const { return FLevels; }

    QString GetConsoleId() const override { return ConsoleID; }
    bool SupportsHardwareId(const QString& consoleid) const override {
        return consoleid.compare(ConsoleID, Qt::CaseInsensitive) == 0;
    }
    void SetMeter(const TLivewireSmartManagerPtr& Meters, bool visible) override;

    // Painting statistics, for tests and benchmarks.
    int PaintCount() const { return FPaints; }
    int BackgroundBuilds() const { return FBackgroundBuilds; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void BuildBackground(const TMeterGeometry& g);
    // What changes between frames: a bar and the peak marker above it.
    static QRect BarRect(const QRectF& bar);
    // Asks for a repaint of each bar whose drawn level or peak moved.
    void RequestMovedBars();
    // Where a bar's veil ends and its peak marker sits, as last painted.
    struct TBarMarks {
        qreal vu = -1;
        qreal peak = -1;
        bool operator==(const TBarMarks&) const = default;
    };

    TMeterLevels FLevels;
    QPixmap FCache;
    QSize FCacheSize;
    qreal FCacheDpr = 0;
    TBarMarks FShownLeft, FShownRight;
    int FPaints = 0;
    int FBackgroundBuilds = 0;
};

// Registers "vumeter".
void RegisterVuMeterWidgets();
