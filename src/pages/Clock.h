#pragma once
// The PC's date and time in the user's locale, turned with every second on the
// clocks' shared tick.

#include "WidgetContracts.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QLocale>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>

// The three areas of a clock: the icon square on the left, the date above
// and the time below it, to the right of the square.
struct TClockGeometry {
    QRectF square;
    QRectF date;
    QRectF time;
    int datePx = 18;
    int timePx = 32; // (width / 400) x 40

    static TClockGeometry For(QSizeF size);
};

class TClock : public QWidget, public ITouchManaged, public ITalvoAxiaComponent {
    Q_OBJECT
public:
    using TimeSource = std::function<QDateTime()>;
    // How often the time shown changes.
    static constexpr int kTickMs = 1000;

    explicit TClock(QWidget* parent, TimeSource now = {}, QLocale locale = QLocale::system());
    ~TClock() override;

    // No console event concerns a clock.
    QString GetConsoleId() const override { return QStringLiteral("none"); }
    bool SupportsHardwareId(const QString&) const override { return false; }

    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& c);
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor& c);

    // What the shared tick does: takes the time, and repaints what it changed.
    void Tick();
    QString DateText() const { return FDateText; }
    QString TimeText() const { return FTimeText; }
    const TClockGeometry& Geometry() const { return FGeometry; }

    // The locale's long formats; the time without its time-zone name, which a
    // studio clock has no room for.
    static QString LongDate(const QLocale& locale, QDate d);
    static QString LongTime(const QLocale& locale, QTime t);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void RebuildBackground();

    TimeSource FNow;
    QLocale FLocale;
    QColor FBackgroundColor = Qt::white;
    QColor FTextColor = Qt::white;
    QString FDateText;
    QString FTimeText;
    TClockGeometry FGeometry;
    QPixmap FBackground;
};
