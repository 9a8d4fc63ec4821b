/*
 * Implements a destination switcher: a header with an icon and caption, a scrollable list of
 * sources, a gain slider and two level lines. TSwitcherGeometry derives every region from the
 * widget's size, and each paint or partial update recomputes it. Touches arrive in window
 * coordinates through MouseDown, MouseMove and MouseUp. Holding a row starts a timer that calls
 * Selected and OnSwitchSelection. Moving past DragPx scrolls instead, and on lift TListFling
 * drives a glide timer. Touching the gain zone slides the gain in steps and reports through
 * OnGainAdjustment. SetSwitcher and SetMeter apply device reports, and the meter box repaints on
 * its own.
 */
#include "Switcher.h"

#include "IconNames.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "VuMeter.h"

#include <QJsonArray>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace lumetra;

namespace {
QFont Tahoma(int pixelSize, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}
} // namespace

// ---------------------------------------------------------------- geometry

TSwitcherGeometry::TSwitcherGeometry(qreal width, qreal height) {
    // The header takes HeaderHeight, or the whole height if that is smaller. The bottom area is
    // pinned to the bottom but never rises above the header. The list fills the space between them
    // and has height 0 when the two touch.
    header = QRectF(0, 0, width, qMin(HeaderHeight, height));
    bottom = QRectF(0, qMax(header.bottom(), height - BottomHeight), width, qMin(BottomHeight, height));
    list = QRectF(0, header.bottom(), width, qMax<qreal>(0, bottom.top() - header.bottom()));
    // The meters sit 3px above the bottom edge, inset 6px on each side. The gain zone runs from
    // 4px below the bottom area's top to 3px above the meters, and is empty if there is no room.
    meters = QRectF(6, bottom.bottom() - MeterHeight - 3, qMax<qreal>(0, width - 12), MeterHeight);
    gainZone = QRectF(6, bottom.top() + 4, qMax<qreal>(0, width - 12),
                      qMax<qreal>(0, meters.top() - bottom.top() - 7));
}

// Row i's top is the list's top plus i*RowHeight minus the scroll, so rows scrolled past have
// negative offsets.
QRectF TSwitcherGeometry::Row(int index, qreal scroll) const {
    return QRectF(list.left(), list.top() + index * RowHeight - scroll, list.width(), RowHeight);
}

int TSwitcherGeometry::RowAt(QPointF p, int rows, qreal scroll) const {
    if (!list.contains(p))
        return -1;
    // Converts the touch to an offset in the full content. With the scroll at exactly two rows, a
    // touch in the first visible row gives index 2. Points past the last row return -1.
    const int i = int(std::floor((p.y() - list.top() + scroll) / RowHeight));
    return i >= 0 && i < rows ? i : -1;
}

// The content height minus the visible height, or 0 when every row fits.
qreal TSwitcherGeometry::MaxScroll(int rows) const {
    return qMax<qreal>(0, rows * RowHeight - list.height());
}

// Returns px/ms, positive when the finger moved up (the previous y greater than the current y),
// which matches an increasing scroll. The speed is clamped to ±MaxSpeed.
qreal TListFling::LiftSpeed(qreal previousY, qint64 previousMs, qreal y, qint64 ms) {
    // Synthetic or coalesced moves can arrive within the same millisecond.
    const qreal dt = qMax<qreal>(1.0, qreal(ms - previousMs));
    return std::clamp((previousY - y) / dt, -MaxSpeed, MaxSpeed);
}

// Simulates each millisecond in turn: it adds the speed, then multiplies the speed by DecayPerMs.
// The loop stops early once the speed drops below MinSpeed, and the speed, passed by reference, is
// then set to exactly 0 so callers can test for the end.
qreal TListFling::Step(qreal& speed, qint64 ms) {
    qreal travelled = 0;
    for (qint64 i = 0; i < ms && std::abs(speed) >= MinSpeed; ++i) {
        travelled += speed;
        speed *= DecayPerMs;
    }
    if (std::abs(speed) < MinSpeed)
        speed = 0;
    return travelled;
}

// The two level lines of the destination, in an opaque box of their own: a
// meter tick repaints these few pixels and nothing of the switcher or of what
// lies beneath it.
class TSwitcherMeterBox : public QWidget {
public:
    // The opaque attribute lets Qt skip painting what lies beneath, because paintEvent fills the
    // whole box. The mouse attribute lets touches on the box reach the switcher.
    TSwitcherMeterBox(QWidget* parent, const TMeterLevels& levels) : QWidget(parent), FLevels(levels) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The length of each white line for the levels now held.
    std::pair<long, long> Lengths() const {
        // Lengths are rounded to whole pixels, so Moved reports only changes that would show.
        return {std::lround(Length(FLevels.Left().vu)), std::lround(Length(FLevels.Right().vu))};
    }
    // FShown is updated at each paint; its initial -1s make the first check report a move.
    bool Moved() const { return Lengths() != FShown; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF box(rect());
        p.fillRect(box, Qt::black);
        // Two 3px bars, at y=1 and y=8.
        auto bar = [&](qreal top, float level) {
            p.fillRect(QRectF(box.left() + 1, box.top() + top + 1, Length(level), 3), Qt::white);
        };
        bar(0, FLevels.Left().vu);
        bar(7, FLevels.Right().vu);
        // The mark sits two thirds of the way across, close to where a level of -20 lands on the
        // 60 dB scale.
        const qreal mark = box.left() + box.width() * 40.0 / 60.0;
        p.fillRect(QRectF(mark, box.top(), 1, box.height()), QColor(0xFFD3D3D3));
        FShown = Lengths();
    }

private:
    qreal Length(float level) const {
        // The level is clamped to -60..0 and mapped linearly onto width-2. For a 62px box, -60
        // gives 0, -30 gives 30 and 0 gives 60.
        const qreal l = std::max(-60.0f, std::min(0.0f, level));
        return (width() - 2) / 60.0 * (60.0 - std::abs(l));
    }
    // Holds a reference to the switcher's FLevels, which the switcher passes in when it constructs
    // this box as its child.
    const TMeterLevels& FLevels;
    std::pair<long, long> FShown{-1, -1};
};

// The gain is clamped to the slide's range, then mapped so -100 lands at 0 and +20 at full width.
// For example, -40 on a 240px strip gives 120px.
qreal TSwitcherGeometry::GainBarWidth(qreal stripWidth, float gain) {
    const qreal g = std::clamp(double(gain), double(TGainSlide::MinDb), double(TGainSlide::MaxDb));
    return stripWidth / 120.0 * (g + 100.0);
}

bool TGainSlide::Move(float gain, qreal referenceX, qreal x, float& newGain) {
    // The distance moved is rounded to whole StepPx units and multiplied by StepDb. A finger
    // moving right gives a negative step, which raises the gain. A step larger than MaxStepDb is
    // rejected, and a step that leaves the bounded gain unchanged returns false.
    const float step = float(std::nearbyint((referenceX - x) / StepPx)) * StepDb;
    if (std::abs(step) > MaxStepDb)
        return false; // the finger jumped: not a slide
    newGain = qBound(MinDb, gain - step, MaxDb);
    return newGain != gain;
}

// ---------------------------------------------------------------- widget

TSwitcher::TSwitcher(QWidget* parent, TMeterLevels::Clock clock)
    : QWidget(parent), FSelectionTimer(this), FLevels(std::move(clock)),
      FMeterBox(new TSwitcherMeterBox(this, FLevels)) {
    // The hold timer's only job is to call Selected.
    FSelectionTimer.OnFire = [this] { Selected(); };
    FGlide.setInterval(TListFling::FrameMs);
    // The glide advances once per FrameMs while it runs.
    connect(&FGlide, &QTimer::timeout, this, [this] { GlideStep(); });
}

QWidget* TSwitcher::MeterBox() const {
    return FMeterBox;
}

// The meter box follows the new geometry and is hidden when it is 2px wide or less. SetScroll
// re-clamps the scroll because the list's height may have changed.
void TSwitcher::resizeEvent(QResizeEvent*) {
    const TSwitcherGeometry g(width(), height());
    FMeterBox->setGeometry(g.meters.toAlignedRect());
    FMeterBox->setVisible(g.meters.width() > 2);
    SetScroll(FScroll);
}

void TSwitcher::UpdateList() {
    update(TSwitcherGeometry(width(), height()).list.toAlignedRect());
}

void TSwitcher::UpdateGain() {
    // The one-pixel margin also repaints the antialiased border of the gain strip.
    update(TSwitcherGeometry(width(), height()).gainZone.adjusted(-1, -1, 1, 1).toAlignedRect());
}

// The scroll is clamped to 0..MaxScroll, and an unchanged value causes no repaint.
void TSwitcher::SetScroll(qreal px) {
    const qreal s =
        std::clamp(px, qreal(0), TSwitcherGeometry(width(), height()).MaxScroll(int(FLines.size())));
    if (s == FScroll)
        return;
    FScroll = s;
    UpdateList();
}

// Measures the time since the last frame on the levels' clock, at least 1ms. Because SetScroll
// clamps, a scroll held at either end ends the glide.
void TSwitcher::GlideStep() {
    const qint64 now = FLevels.Now();
    const qint64 ms = qMax<qint64>(1, now - FGlideMs);
    FGlideMs = now;
    const qreal before = FScroll;
    SetScroll(FScroll + TListFling::Step(FGlideSpeed, ms));
    // Stopped, or held by either end of the list.
    if (FGlideSpeed == 0 || FScroll == before)
        FGlide.stop();
}

void TSwitcher::SetCaption(const QString& c) {
    FCaption = c;
    update();
}
void TSwitcher::SetIcon(const QString& glyph) {
    FIcon = glyph;
    update();
}
void TSwitcher::SetBackgroundColor(const QColor& c) {
    FBackgroundColor = c;
    update();
}
void TSwitcher::SetFontColor(const QColor& c) {
    FFontColor = c;
    update();
}

// Items are appended without checking for duplicates, so SetSwitcher highlights the first line
// with a matching lwid.
void TSwitcher::AddItem(int lwid, const QString& name, float gain) {
    FLines.append(TSwitcherLine{lwid, name, gain});
    UpdateList();
}

// Touch coordinates arrive relative to the top-level window.
QPointF TSwitcher::Local(float X, float Y) const {
    return mapFrom(window(), QPointF(X, Y));
}

void TSwitcher::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    const TSwitcherGeometry g(width(), height());
    const QPointF p = Local(X, Y);
    // When gain is allowed, the gain zone takes the touch ahead of the list. The reference x is
    // measured from the zone's left edge.
    if (AllowGain && g.gainZone.contains(p)) {
        FSliding = true;
        FReportedWhileSliding = false;
        FReferenceX = p.x() - g.gainZone.left();
        UpdateGain();
        return;
    }
    // Touches outside the list are ignored, as is any touch while a slide is active.
    if (FSliding || !g.list.contains(p))
        return;
    // A finger on a gliding list stops it, as on any touch screen.
    FGlide.stop();
    FListTouch = true;
    FDragging = false;
    // Both the previous and the last samples start at the down point, so every move sample has a
    // predecessor.
    FDownY = FLastY = FPreviousY = p.y();
    FLastMs = FPreviousMs = FLevels.Now();
    FDownScroll = FScroll;
    const int row = g.RowAt(p, int(FLines.size()), FScroll);
    // A touch below the last row can still drag the list, but no row is held.
    if (row < 0)
        return;
    FPressed = row;
    FSelectionTimer.Start(SelectionMs);
    UpdateList();
}

void TSwitcher::Selected() {
    // Taking and clearing FPressed means a later MouseUp finds nothing to repaint for the press.
    const int row = std::exchange(FPressed, -1);
    UpdateList();
    if (row < 0 || row >= FLines.size())
        return;
    const TSwitcherLine line = FLines[row];
    // The callback carries the line's configured gain along with its lwid.
    if (OnSwitchSelection)
        OnSwitchSelection(ConsoleID, UnitId, line.lwid, line.gain);
}

void TSwitcher::MouseMove(Qt::KeyboardModifiers, float X, float Y) {
    const TSwitcherGeometry g(width(), height());
    if (!FSliding) {
        if (!FListTouch)
            return;
        // The list follows the finger once it has clearly moved; a list that
        // fits needs no scrolling, and its hold keeps going.
        const qreal y = Local(X, Y).y();
        // Dragging starts only after the finger moves DragPx from where it went down, and only if
        // the list can scroll at all.
        if (!FDragging && (std::abs(y - FDownY) < TListFling::DragPx || g.MaxScroll(int(FLines.size())) <= 0))
            return;
        // The first drag step cancels the hold, so a scroll never selects a row.
        if (!FDragging) {
            FDragging = true;
            FSelectionTimer.Stop();
            FPressed = -1;
            UpdateList();
        }
        // The last two samples feed LiftSpeed when the finger lifts.
        FPreviousY = FLastY;
        FPreviousMs = FLastMs;
        FLastY = y;
        FLastMs = FLevels.Now();
        // The list follows the finger one to one from the scroll at touch-down: moving the finger
        // up 30px adds 30 to the scroll.
        SetScroll(FDownScroll - (y - FDownY));
        return;
    }
    const qreal x = Local(X, Y).x() - g.gainZone.left();
    float gain = FGain;
    if (!TGainSlide::Move(FGain, FReferenceX, x, gain))
        return;
    // The reference moves only after an accepted step, so small moves add up until they make a
    // whole step.
    FReferenceX = x;
    FGain = gain;
    UpdateGain();
    if (OnGainAdjustment)
        OnGainAdjustment(ConsoleID, UnitId, FGain);
}

void TSwitcher::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float, float) {
    FSelectionTimer.Stop();
    if (FDragging) {
        // The glide speed comes from the last two move samples, and the glide runs only at
        // MinSpeed or faster.
        FGlideSpeed = TListFling::LiftSpeed(FPreviousY, FPreviousMs, FLastY, FLastMs);
        FGlideMs = FLevels.Now();
        if (std::abs(FGlideSpeed) >= TListFling::MinSpeed)
            FGlide.start();
    }
    FListTouch = false;
    FDragging = false;
    if (std::exchange(FPressed, -1) >= 0)
        UpdateList();
    if (std::exchange(FSliding, false)) {
        // A gain the device reported during the slide replaces the value left by the finger.
        if (std::exchange(FReportedWhileSliding, false))
            FGain = FReportedGain;
        UpdateGain();
    }
}

void TSwitcher::SetSwitcher(const QString& Destination, int Lwid, float Gain) {
    // The destination is matched against UnitId without regard to case.
    if (Destination.compare(UnitId, Qt::CaseInsensitive) != 0)
        return;
    if (FSliding) {
        // The finger wins while it is down; the device's word waits for it.
        FReportedWhileSliding = true;
        FReportedGain = Gain;
    } else if (Gain != FGain) {
        FGain = Gain;
        UpdateGain();
    }
    // The highlight follows the reported lwid; a value not in the list clears it (-1).
    int selected = -1;
    for (int i = 0; i < FLines.size(); ++i)
        if (FLines[i].lwid == Lwid) {
            selected = i;
            break;
        }
    if (selected != FSelected) {
        FSelected = selected;
        UpdateList();
    }
}

void TSwitcher::SetMeter(const TLivewireSnapshotPtr& Meters, bool visible) {
    // The levels are fed for this unit even when the switcher is hidden, so the lines are current
    // when it is shown again.
    FLevels.Feed(Meters.get(), UnitId);
    // Only the level lines change, and only when one moved by a pixel.
    if (visible && FMeterBox->isVisibleTo(this) && FMeterBox->Moved())
        TMeterRepaintDriver::Instance().Request(FMeterBox);
}

// ---------------------------------------------------------------- painting

void TSwitcher::paintEvent(QPaintEvent*) {
    const TSwitcherGeometry g(width(), height());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    PaintHeader(p, g);
    PaintList(p, g);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(g.bottom);
    PaintGain(p, g);
}

void TSwitcher::PaintHeader(QPainter& p, const TSwitcherGeometry& g) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    p.save();
    p.setClipPath(clip);
    // The header is clipped to the rounded body so its top corners stay round.
    p.fillRect(g.header, FBackgroundColor);
    QLinearGradient sheen(g.header.topLeft(), g.header.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 45));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 10));
    sheen.setColorAt(1, QColor(0, 0, 0, 40));
    p.fillRect(g.header, sheen);
    p.restore();
    p.setPen(FFontColor);
    const QRectF iconBox(g.header.left() + 6, g.header.top(), 40, g.header.height());
    if (!FIcon.isEmpty()) {
        p.setFont(IconFont(FIcon.at(0), 28));
        p.drawText(iconBox, Qt::AlignCenter, FIcon);
    }
    p.setFont(Tahoma(18, true));
    // The caption starts at 50px when there is an icon and at 12px otherwise.
    const QRectF textBox = g.header.adjusted(FIcon.isEmpty() ? 12 : 50, 0, -8, 0);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FCaption, Qt::ElideRight, int(textBox.width())));
}

void TSwitcher::PaintList(QPainter& p, const TSwitcherGeometry& g) {
    p.save();
    p.setClipRect(g.list);
    p.setFont(Tahoma(17, true));
    for (int i = 0; i < FLines.size(); ++i) {
        const QRectF row = g.Row(i, FScroll);
        // Rows are in order, so rows above the list are skipped and the first row below it ends
        // the loop.
        if (row.bottom() <= g.list.top())
            continue;
        if (row.top() >= g.list.bottom())
            break;
        // The routed line is tinted with the header colour at alpha 200; other odd rows get a
        // faint stripe.
        if (i == FSelected) {
            QColor on = FBackgroundColor;
            on.setAlpha(200);
            p.fillRect(row.adjusted(0, 1, 0, -1), on);
        } else if (i % 2 == 1) {
            p.fillRect(row, QColor(255, 255, 255, 10));
        }
        if (i == FPressed) {
            // A held entry fills with a brighter edge while the second runs.
            p.setPen(QPen(QColor(255, 255, 255, 200), 2));
            p.setBrush(QColor(255, 255, 255, 30));
            p.drawRect(row.adjusted(2, 2, -2, -2));
        }
        p.setPen(QPen(QColor(255, 255, 255, 28), 1));
        p.drawLine(row.bottomLeft(), row.bottomRight());
        // The routed source carries a lit tally at the left.
        const QRectF tally(row.left() + 10, row.center().y() - 5, 10, 10);
        p.setPen(Qt::NoPen);
        p.setBrush(i == FSelected ? QColor(0x5F, 0xE0, 0x7A) : QColor(255, 255, 255, 35));
        p.drawEllipse(tally);
        p.setPen(i == FSelected ? Qt::white : QColor(220, 226, 232));
        const QRectF text = row.adjusted(30, 0, -8, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FLines[i].name, Qt::ElideRight, int(text.width())));
    }
    PaintMoreHint(p, g);
    p.restore();
}

void TSwitcher::PaintMoreHint(QPainter& p, const TSwitcherGeometry& g) {
    const qreal max = g.MaxScroll(int(FLines.size()));
    // The hint is shown only when the list can scroll and is at least 20px tall.
    if (max <= 0 || g.list.height() < 20)
        return;
    // Entries hidden above or below: the list fades out at that edge under
    // a small arrow, and a thin bar on the right tells where the view is.
    const qreal fade = qMin<qreal>(24, g.list.height() / 4);
    auto edge = [&](bool top) {
        const QRectF band = top ? QRectF(g.list.left(), g.list.top(), g.list.width(), fade)
                                : QRectF(g.list.left(), g.list.bottom() - fade, g.list.width(), fade);
        QLinearGradient shade(band.topLeft(), band.bottomLeft());
        shade.setColorAt(top ? 0 : 1, QColor(0, 0, 0, 220));
        shade.setColorAt(top ? 1 : 0, QColor(0, 0, 0, 0));
        p.fillRect(band, shade);
        const QPointF c(band.center().x(), top ? band.top() + 7 : band.bottom() - 7);
        const QPolygonF arrow = top ? QPolygonF{c + QPointF(-7, 4), c + QPointF(7, 4), c + QPointF(0, -3)}
                                    : QPolygonF{c + QPointF(-7, -4), c + QPointF(7, -4), c + QPointF(0, 3)};
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 190));
        p.drawPolygon(arrow);
    };
    // The half-pixel tolerance keeps a fractional scroll at either end from showing an arrow.
    if (FScroll > 0.5)
        edge(true);
    if (FScroll < max - 0.5)
        edge(false);
    const qreal track = g.list.height() - 4;
    // The thumb is proportional to visible/(visible+max), with a minimum of 16. With a list 200px
    // tall and a max of 200: the track is 196, the thumb 98, and at scroll 100 its top is
    // list.top+2+49.
    const qreal thumb = qMax<qreal>(16, track * g.list.height() / (g.list.height() + max));
    const qreal y = g.list.top() + 2 + (track - thumb) * FScroll / max;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    p.drawRoundedRect(QRectF(g.list.right() - 5, y, 3, thumb), 1.5, 1.5);
}

void TSwitcher::PaintGain(QPainter& p, const TSwitcherGeometry& g) {
    const QRectF strip = g.gainZone;
    // Nothing is drawn when the zone is too small to hold the strip.
    if (strip.width() <= 4 || strip.height() <= 4)
        return;
    p.setPen(QPen(QColor(0xFF4B4B4B), 1));
    p.setBrush(QColor(0xFF202020));
    p.drawRoundedRect(strip, 6, 6);
    const QRectF inner = strip.adjusted(2, 2, -2, -2);
    const qreal w = TSwitcherGeometry::GainBarWidth(inner.width(), FGain);
    if (w > 0) {
        QPainterPath bar;
        // A rounded rect 5px wider, intersected with a plain rect w wide, gives a bar with rounded
        // left corners and a square right end.
        bar.addRoundedRect(QRectF(inner.left(), inner.top(), w + 5, inner.height()), 5, 5);
        QPainterPath cut;
        cut.addRect(QRectF(inner.left(), inner.top(), w, inner.height()));
        p.setPen(Qt::NoPen);
        p.setBrush(FSliding ? FBackgroundColor : QColor(0xFF3A5260));
        p.drawPath(bar.intersected(cut));
    }
    // The 2px marker marks the bar's end, even at -100, where the bar itself is empty.
    p.fillRect(QRectF(inner.left() + w - 1, inner.top(), 2, inner.height()), QColor(0xFF5F97B8));
    p.setPen(Qt::white);
    p.setFont(Tahoma(10, false));
    p.drawText(inner.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("-100"));
    p.drawText(inner.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("+20"));
    p.setFont(Tahoma(14, true));
    // When gain is allowed, the value is raised to leave room for the hint below it.
    p.drawText(AllowGain ? inner.adjusted(0, -2, 0, -inner.height() * 0.3) : inner, Qt::AlignCenter,
               QString::asprintf("%2.1f dB", double(FGain)));
    if (AllowGain) {
        p.setFont(Tahoma(8, false));
        p.setPen(QColor(255, 255, 255, 170));
        p.drawText(inner, Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("slide to adjust gain"));
    }
}

// ---------------------------------------------------------------- builder

void RegisterSwitcherWidgets() {
    TWidgetRegistry::Register(
        QStringLiteral("switcher"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            const QJsonValue options = json::Get(item, QStringLiteral("options"));
            // A layout item without an options array is rejected with an exception instead of
            // producing a widget.
            if (!options.isArray())
                throw std::runtime_error("switcher without options");
            auto w = std::make_unique<TSwitcher>(ctx.parent);
            w->setGeometry(layout::Geometry(item).toRect());
            for (const QJsonValue& v : options.toArray()) {
                const QJsonObject o = v.toObject();
                // lwid and gain default to 0 when missing.
                w->AddItem(json::Int(o, QStringLiteral("lwid"), 0), json::String(o, QStringLiteral("name")),
                           float(json::Number(o, QStringLiteral("gain"), 0.0)));
            }
            w->ConsoleID = json::String(item, QStringLiteral("hardware.hardware.uid"));
            w->UnitId = json::String(item, QStringLiteral("hardware.item.uid"));
            w->SetIcon(layout::Glyph(item, QStringLiteral("icon")));
            w->SetCaption(json::String(item, QStringLiteral("text")));
            w->SetBackgroundColor(QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundcolor"))));
            w->SetFontColor(QColor::fromRgba(layout::Colour(item, QStringLiteral("textcolor"))));
            w->AllowGain = json::Bool(item, QStringLiteral("allowGain"));
            // Without a host, neither callback is set, so selections and slides change only the
            // display.
            if (IPageHost* host = ctx.host) {
                w->OnSwitchSelection = [host](const QString& uid, const QString& key, int lwid, float gain) {
                    host->Logic().OnSwitchSelectionManualEvent(uid, key, lwid, gain);
                };
                w->OnGainAdjustment = [host](const QString& uid, const QString& key, float gain) {
                    host->Logic().OnManualGainAdjustment(uid, key, gain);
                };
            }
            return w;
        });
}
