/*
 * Draws a stereo bar meter and keeps its repaints small. SetMeter feeds TMeterLevels and, while
 * the page is shown, compares each bar's level and peak positions (snapped to 5-px segments) with
 * the marks last painted. Only bars that moved go to the shared repaint driver, which batches
 * requests per widget and flushes them once per frame. paintEvent copies a cached background,
 * darkens each bar down to its level, draws the peak marker and records the marks it fully
 * painted.
 */
#include "VuMeter.h"

#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace lumetra;

namespace {
constexpr qreal kTitleHeight = 25.0;
constexpr qreal kRadius = 8.0;
constexpr qreal kSegment = 5.0;

// The epsilon keeps a value that is a multiple of step, up to rounding error, from moving up a
// step: CeilTo(10, 5) is 10 and CeilTo(11, 5) is 15.
qreal CeilTo(qreal v, qreal step) {
    return std::ceil(v / step - 1e-9) * step;
}

QPainterPath TopRounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.moveTo(r.bottomLeft());
    path.lineTo(r.left(), r.top() + radius);
    path.quadTo(r.topLeft(), QPointF(r.left() + radius, r.top()));
    path.lineTo(r.right() - radius, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + radius));
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    return path;
}
} // namespace

TMeterGeometry::TMeterGeometry(qreal width, qreal height, int barSize) {
    title = QRectF(0, 0, width, kTitleHeight);
    highlight = QRectF(0, 0, width, kTitleHeight / 2).adjusted(1, 1, -1, -1);
    const qreal b = barSize;
    const qreal g = (width - 2 * b) / 3;
    const qreal top = title.bottom() + 10;
    const qreal bottom = title.bottom() + CeilTo(qMax<qreal>(0, height - kTitleHeight - 10), kSegment);
    const qreal h = qMax<qreal>(0, bottom - top);
    left = QRectF(g, top, b, h);
    right = QRectF(2 * g + b, top, b, h);
}

// Example for a bar 150 px tall: -20 dB lies 50 px below its top; -21 dB gives 52.5, which is
// rounded up to 55.
qreal TMeterGeometry::Y(const QRectF& bar, float level) {
    const qreal l = qBound<qreal>(-60.0, level, 0.0);
    const qreal y = bar.height() - bar.height() * std::abs(l + 60.0) / 60.0;
    return bar.top() + qMin(bar.height(), CeilTo(y, kSegment));
}

// ---------------------------------------------------------------- repaint driver

TMeterRepaintDriver& TMeterRepaintDriver::Instance() {
    // Allocated once and never deleted, so it outlives every meter and no destructor runs at exit.
    static TMeterRepaintDriver* d = new TMeterRepaintDriver; // lives as long as the UI thread
    return *d;
}

TMeterRepaintDriver::TMeterRepaintDriver() {
    FFrame.setSingleShot(true);
    FFrame.setTimerType(Qt::PreciseTimer);
    connect(&FFrame, &QTimer::timeout, this, [this] { Flush(); });
}

void TMeterRepaintDriver::Request(QWidget* w, const QRect& dirty) {
    for (auto& p : FPending)
        if (p.widget == w) {
            // A null rect means the whole widget and absorbs anything merged with it; partial
            // rects merge to their bounding rect.
            p.dirty = p.dirty.isNull() || dirty.isNull() ? QRect() : p.dirty.united(dirty);
            return;
        }
    FPending.append(TPendingRepaint{w, dirty});
    // The timer is started by the first request after a flush; later requests in the same frame
    // join it.
    if (!FFrame.isActive())
        FFrame.start(FrameMs);
}

void TMeterRepaintDriver::Flush() {
    FFrame.stop();
    // The list is taken before any update, so requests made while flushing start a new frame.
    const auto pending = std::exchange(FPending, {});
    for (const auto& p : pending) {
        // QPointer is null once a widget is destroyed; hidden widgets are dropped, not kept for
        // later.
        if (!p.widget || !p.widget->isVisible())
            continue;
        if (p.dirty.isNull())
            p.widget->update();
        else
            p.widget->update(p.dirty);
    }
}

// ---------------------------------------------------------------- meter

TVuMeter::TVuMeter(QWidget* parent, TMeterLevels::Clock clock) : QWidget(parent), FLevels(std::move(clock)) {
    // Not opaque, because the background's rounded corners are left transparent.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TVuMeter::SetMeter(const TLivewireSnapshotPtr& Meters, bool visible) {
    FLevels.Feed(Meters.get(), SourceId);
    if (visible)
        RequestMovedBars();
}

void TVuMeter::RequestMovedBars() {
    const TMeterGeometry g(width(), height(), BarSize);
    // Bars move by 5-px segments: most reports move one bar or none.
    QRect dirty;
    auto check = [&](const QRectF& bar, const TMeterLevels::Channel& c, const TBarMarks& shown) {
        const TBarMarks now{TMeterGeometry::Y(bar, c.vu), TMeterGeometry::Y(bar, c.peak)};
        // Marks are compared after snapping to segments, so a change inside one 5-px segment asks
        // for nothing.
        if (!(now == shown))
            dirty |= BarRect(bar);
    };
    check(g.left, FLevels.Left(), FShownLeft);
    check(g.right, FLevels.Right(), FShownRight);
    if (!dirty.isEmpty())
        TMeterRepaintDriver::Instance().Request(this, dirty);
}

QRect TVuMeter::BarRect(const QRectF& bar) {
    // The peak marker can sit just above a bar's top.
    return bar.adjusted(-1, -6, 1, 1).toAlignedRect();
}

void TVuMeter::BuildBackground(const TMeterGeometry& g) {
    ++FBackgroundBuilds;
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels and tagged with the ratio, so the painting below works in widget
    // units.
    FCache = QPixmap((QSizeF(size()) * dpr).toSize());
    FCache.setDevicePixelRatio(dpr);
    FCache.fill(Qt::transparent);
    FCacheSize = size();
    FCacheDpr = dpr;

    QPainter p(&FCache);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, width(), height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 143));
    p.drawRoundedRect(all, kRadius, kRadius);

    p.setBrush(Qt::black);
    p.drawPath(TopRounded(g.title, kRadius));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(18);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(g.title, Qt::AlignCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(Text, Qt::ElideRight, int(g.title.width()) - 8));

    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawRoundedRect(g.highlight, kRadius - 1, kRadius - 1);

    // The warning colour has no band of its own: alert sits directly on normal.
    for (const QRectF& bar : {g.left, g.right}) {
        if (bar.height() <= 0)
            continue;
        // Alert fills from the top down to the -20 dB mark, about a third of the bar, and normal
        // fills the rest.
        const qreal y20 = TMeterGeometry::Y(bar, -20);
        p.fillRect(QRectF(bar.left(), bar.top(), bar.width(), y20 - bar.top()), ColorAlert);
        p.fillRect(QRectF(bar.left(), y20, bar.width(), bar.bottom() - y20), ColorNormal);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 1.5));
        // One line per segment edge, both ends included: a 155 px bar gets 32, each snapped to a
        // whole device pixel.
        const int lines = int(std::lround(bar.height() / kSegment)) + 1;
        for (int i = 0; i < lines; ++i) {
            const qreal y = std::round((bar.top() + i * kSegment) * dpr) / dpr;
            p.drawLine(QPointF(bar.left(), y), QPointF(bar.right(), y));
        }
        p.setRenderHint(QPainter::Antialiasing, true);
    }

    const qreal b = BarSize;
    // With BarSize 15, ticks are 10 px long and the right-hand ones sit 4 px from the bar.
    const qreal t = qMin(2 * b / 3, 10.0);
    const qreal gapRight = qMax((2 * b / 3 - t) / 2, 4.0);
    QFont small(QStringLiteral("Tahoma"));
    small.setPixelSize(10);
    p.setFont(small);
    for (int db = 0; db >= -60; db -= 10) {
        const qreal y = TMeterGeometry::Y(g.left, float(db));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(QPointF(g.left.left() - 2 - t, y), QPointF(g.left.left() - 2, y));
        p.drawLine(QPointF(g.right.right() + gapRight, y), QPointF(g.right.right() + gapRight + t, y));
        const QString label = QString::asprintf("%2.0f", std::abs(double(db)));
        const QRectF between(g.left.right(), y - 8, g.right.left() - g.left.right(), 16);
        p.drawText(between, Qt::AlignCenter, label);
    }
}

namespace {
// Qt's raster engine hands a blend of more than about a hundred lines to its
// thread pool; for a meter's narrow bars the hand-over costs far more than the
// blend itself, so tall areas are drawn in strips below that size.
constexpr int kStripLines = 80;

template <typename F> void InStrips(const QRect& r, F&& fn) {
    // Example: 200 lines from y 0 become strips at 0, 80 and 160, the last one 40 lines tall.
    for (int top = r.top(); top <= r.bottom(); top += kStripLines)
        fn(QRect(r.left(), top, r.width(), std::min(kStripLines, r.bottom() + 1 - top)));
}
} // namespace

void TVuMeter::paintEvent(QPaintEvent* e) {
    ++FPaints;
    const TMeterGeometry g(width(), height(), BarSize);
    // Rebuilt only on the first paint, after a resize or after a change of device pixel ratio.
    if (FCache.isNull() || FCacheSize != size() || FCacheDpr != devicePixelRatioF())
        BuildBackground(g);
    QPainter p(this);
    p.setClipRegion(e->region());
    const qreal dpr = FCache.devicePixelRatio();
    for (const QRect& area : e->region())
        InStrips(area, [&](const QRect& strip) {
            p.drawPixmap(strip, FCache,
                         QRectF(strip.x() * dpr, strip.y() * dpr, strip.width() * dpr, strip.height() * dpr));
        });
    QColor veil(Qt::black);
    // Clamped to 0..1 before use.
    veil.setAlphaF(float(qBound<qreal>(0.0, DarkAlpha, 1.0)));
    auto channel = [&](const QRectF& bar, const TMeterLevels::Channel& c) {
        if (bar.height() <= 0)
            return;
        const qreal y = TMeterGeometry::Y(bar, c.vu);
        // The veil darkens the bar from its top down to the level, in strips of at most 80 lines.
        const QRectF dark(bar.left(), bar.top(), bar.width(), y - bar.top());
        for (qreal top = dark.top(); top < dark.bottom(); top += kStripLines)
            p.fillRect(
                QRectF(dark.left(), top, dark.width(), std::min<qreal>(kStripLines, dark.bottom() - top)),
                veil);
        const qreal py = TMeterGeometry::Y(bar, c.peak) - 1;
        p.fillRect(QRectF(bar.left(), py - 4, bar.width(), 4), PeakColor);
    };
    channel(g.left, FLevels.Left());
    channel(g.right, FLevels.Right());
    // What a bar now shows, when this paint covered all of it.
    auto shown = [&](const QRectF& bar, const TMeterLevels::Channel& c, TBarMarks& marks) {
        // Recorded only when this paint covered the whole bar rect; otherwise the old marks stay,
        // so the next report finds a difference and repaints the whole bar.
        if (QRegion(BarRect(bar)).subtracted(e->region()).isEmpty())
            marks = TBarMarks{TMeterGeometry::Y(bar, c.vu), TMeterGeometry::Y(bar, c.peak)};
    };
    shown(g.left, FLevels.Left(), FShownLeft);
    shown(g.right, FLevels.Right(), FShownRight);
}

void RegisterVuMeterWidgets() {
    TWidgetRegistry::Register(
        QStringLiteral("vumeter"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TVuMeter>(ctx.parent);
            w->setGeometry(layout::Geometry(item).toRect());
            w->ColorAlert = QColor::fromRgba(layout::Colour(item, QStringLiteral("alert")));
            w->ColorWarning = QColor::fromRgba(layout::Colour(item, QStringLiteral("warning")));
            w->ColorNormal = QColor::fromRgba(layout::Colour(item, QStringLiteral("normal")));
            w->PeakColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("peakcolor")));
            // 0.8 is passed as the default for alphadark; BarSize below is always 15.
            w->DarkAlpha = json::Number(item, QStringLiteral("alphadark"), 0.8);
            w->Text = json::String(item, QStringLiteral("text"));
            w->BarSize = 15;
            w->ConsoleID = json::String(item, QStringLiteral("hardware.hardware.uid"));
            w->SourceId = json::String(item, QStringLiteral("hardware.item.uid"));
            return w;
        });
}
