/*
 * Shows the current date and time in the locale's long formats beside a calendar glyph.
 * TClockGeometry::For splits the widget into the icon square and the date and time boxes, and is
 * recomputed on every resize. Tick takes the time from the injected source, formats both texts and
 * repaints the text area only when either one changed. paintEvent draws a cached rounded
 * background, then the glyph and the two texts; the background is rebuilt lazily after a resize, a
 * colour change or a pixel-ratio change.
 */
#include "Clock.h"

#include "IconNames.h"
#include "PanelPainting.h"
#include "PanelTick.h"

#include <QPainter>
#include <QRegularExpression>
#include <cmath>

using namespace lumetra;

namespace {
// Proportions of the clock as designed at 327 x 96.
constexpr double kDesignHeight = 96.0;
constexpr double kSquareWidth = 50.0;
constexpr double kDatePx = 18.0;
const QChar kCalendarGlyph(0xF073);
} // namespace

TClockGeometry TClockGeometry::For(QSizeF size) {
    TClockGeometry g;
    // Everything scales with the height against the 96-pixel design. At 327 x 96 the scale is 1,
    // the square is 50 wide and the pad is 6. The date is 18 px in a box at x 56, y 3, 265 wide
    // and 24.3 tall, with the time box below it, 65.7 tall.
    const double scale = size.height() / kDesignHeight;
    const double squareW = qMin(size.width(), std::round(kSquareWidth * scale));
    g.square = QRectF(0, 0, squareW, size.height());
    const double pad = std::round(6 * scale);
    g.datePx = qMax(6, int(std::lround(kDatePx * scale)));
    const double textLeft = squareW + pad;
    const double textW = qMax(0.0, size.width() - textLeft - pad);
    g.date = QRectF(textLeft, pad * 0.5, textW, g.datePx * 1.35);
    g.time = QRectF(textLeft, g.date.bottom(), textW, qMax(0.0, size.height() - g.date.bottom() - pad * 0.5));
    // The time's pixel size follows the width instead: 327 wide gives round(32.7) = 33.
    g.timePx = qMax(1, int(std::lround(size.width() / 400.0 * 40.0)));
    return g;
}

// An empty time source falls back to the system clock. The first Tick runs at once, so the texts
// are set before the first shared tick.
TClock::TClock(QWidget* parent, TimeSource now, QLocale locale)
    : QWidget(parent), FNow(now ? std::move(now) : TimeSource([] { return QDateTime::currentDateTime(); })),
      FLocale(std::move(locale)) {
    resize(327, 96);
    FGeometry = TClockGeometry::For(size());
    TPanelTick::Instance().Join(this, [this] { Tick(); });
    Tick();
}

TClock::~TClock() {
    // Leave undoes the Join made in the constructor, whose callback captures this.
    TPanelTick::Instance().Leave(this);
}

QString TClock::LongDate(const QLocale& locale, QDate d) {
    return locale.toString(d, QLocale::LongFormat);
}

QString TClock::LongTime(const QLocale& locale, QTime t) {
    QString fmt = locale.timeFormat(QLocale::LongFormat);
    // Drop the time-zone field ("t", "tt", ...) outside quoted literals.
    QString out;
    bool quoted = false;
    // Quote characters toggle the literal state and are kept, so a 't' inside quotes survives.
    // Every unquoted 't' is dropped: "h:mm:ss AP t" becomes "h:mm:ss AP ", which is trimmed to
    // "h:mm:ss AP".
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return locale.toString(t, out.trimmed());
}

void TClock::SetBackgroundColor(const QColor& c) {
    FBackgroundColor = c;
    // Clearing the pixmap makes the next paint rebuild it in the new colour.
    FBackground = QPixmap();
    update();
}

void TClock::SetTextColor(const QColor& c) {
    FTextColor = c;
    update();
}

void TClock::Tick() {
    const QDateTime now = FNow();
    const QString date = LongDate(FLocale, now.date());
    const QString time = LongTime(FLocale, now.time());
    // Ten ticks a second, one change: the icon square is never repainted, the
    // texts only when one changed (a long text may run past its own box).
    if (date == FDateText && time == FTimeText)
        return;
    FDateText = date;
    FTimeText = time;
    update(QRect(int(FGeometry.square.right()), 0, width(), height()));
}

void TClock::resizeEvent(QResizeEvent*) {
    FGeometry = TClockGeometry::For(size());
    FBackground = QPixmap();
}

void TClock::RebuildBackground() {
    const qreal dpr = devicePixelRatioF();
    FBackground = QPixmap(size() * dpr);
    FBackground.setDevicePixelRatio(dpr);
    FBackground.fill(Qt::transparent);
    QPainter p(&FBackground);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = qMin(width(), height()) * 0.08;
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Setting the icon square's colour puts the body in translucent black.
    p.setPen(QPen(QColor(255, 255, 255, 30), 1.0));
    p.setBrush(QColor::fromRgba(0x8F000000u));
    p.drawRoundedRect(all, radius, radius);
    // Clipping to the square repaints only its part of the rounded body, so its left corners stay
    // rounded and its right edge is straight.
    p.setClipRect(FGeometry.square);
    p.setPen(Qt::NoPen);
    p.setBrush(FBackgroundColor);
    p.drawRoundedRect(all, radius, radius);
}

void TClock::paintEvent(QPaintEvent*) {
    // Comparing against the size in device pixels also catches a move to a screen with another
    // pixel ratio.
    if (FBackground.isNull() || FBackground.size() != size() * devicePixelRatioF())
        RebuildBackground();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawPixmap(0, 0, FBackground);
    p.setPen(FTextColor);
    p.setFont(IconFont(kCalendarGlyph, qMax(6, int(FGeometry.square.width() * 0.5))));
    p.drawText(FGeometry.square, Qt::AlignCenter, QString(kCalendarGlyph));

    QFont date(QStringLiteral("Tahoma"));
    date.setBold(true);
    date.setPixelSize(FGeometry.datePx);
    p.setFont(date);
    p.drawText(FGeometry.date, Qt::AlignRight | Qt::AlignVCenter, FDateText);

    QFont time(QStringLiteral("Verdana"));
    time.setPixelSize(FGeometry.timePx);
    p.setFont(time);
    p.drawText(FGeometry.time, Qt::AlignRight | Qt::AlignVCenter, FTimeText);
}
