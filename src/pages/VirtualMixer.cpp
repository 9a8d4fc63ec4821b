/*
 * Shows one sub-mixer input as a fader strip: a cap dragged in half-dB steps and an on/off key,
 * which is hidden for the master. Console updates come in through SetdB and SetIsOn, and each
 * repaints only what it moves. Touches are mapped from window coordinates, change the state
 * locally and are reported through the manual-position callback. IsInteracting uses the time of
 * the last local event and whether a finger is down, so the caller can hold back the console's
 * echo.
 */
#include "VirtualMixer.h"

#include <QPaintEvent>
#include <QPainter>
#include <chrono>

using namespace lumetra::fader;

namespace {
// A finger resting on the cap this long lets the console's values through again.
constexpr qint64 kHeldMs = 2500;
// After a local change the console's echo of older values is ignored this long.
constexpr qint64 kSettleMs = 200;
} // namespace

TVirtualMixer::TVirtualMixer(QWidget* parent) : QWidget(parent) {
    resize(80, 359);
    SetdB(0.0f);
    SetIsOn(false);
}

// An injected Clock wins; otherwise this is a monotonic millisecond count, unaffected by changes
// to the wall clock.
qint64 TVirtualMixer::Now() const {
    if (Clock)
        return Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TVirtualMixer::SetText(const QString& t) {
    FText = t;
    update();
}

void TVirtualMixer::SetFader(const QPixmap& cap) {
    FTrack.SetCap(cap);
    update();
}

// The console announces an input's whole state when one part changes:
// only what changed is repainted.
void TVirtualMixer::SetIsOn(bool on) {
    if (on == FIsOn)
        return;
    FIsOn = on;
    update(StripLayout().onOff.toAlignedRect());
}

void TVirtualMixer::SetVMixIn(const QString& v) {
    FVMixIn = v;
    FOnOffVisible = v.compare(QLatin1String("master"), Qt::CaseInsensitive) != 0;
    update();
}

void TVirtualMixer::SetdB(float dB) {
    // The value is clamped before comparing; the empty-text test lets the constructor's first call
    // format the text even though FdB already holds 0.
    if (ClampDb(dB) == FdB && !FDbText.isEmpty())
        return;
    // Taken before FdB changes, so the repaint covers the old cap position as well as the new one.
    const QRect before = CapRect().toAlignedRect();
    FdB = ClampDb(dB);
    FDbText = FormatLevel(FdB);
    update(QRegion(before) + CapRect().toAlignedRect() + StripLayout().dbText.toAlignedRect());
}

bool TVirtualMixer::IsInteracting() const {
    if (!FHasLastEvent)
        return false;
    const qint64 age = Now() - FLastEventMs;
    // With a finger down and the last move 2000 ms ago this is true; released 300 ms ago it is
    // false.
    return FMouseDown ? age < kHeldMs : age < kSettleMs;
}

TMixerStripLayout TVirtualMixer::StripLayout() const {
    return TMixerStripLayout::Compute(QSizeF(size()));
}

TTrackGeometry TVirtualMixer::TrackGeometry() const {
    return FTrack.Geometry(StripLayout().paintBox.size(), width());
}

QRectF TVirtualMixer::CapRect() const {
    return TrackGeometry().CapRect(FTrack.CapSize(), FdB).translated(StripLayout().paintBox.topLeft());
}

void TVirtualMixer::Raise(TStatusEvent status, float gain) {
    if (FOnManualPosition)
        FOnManualPosition(ConsoleID, FVMixSub, FVMixIn, status, gain);
}

void TVirtualMixer::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    const QPointF p = FromWindow(X, Y);
    // The key is tested first, so a touch on it never starts a drag.
    if (FOnOffVisible && StripLayout().onOff.contains(p)) {
        // Unlike a console fader, the mixer key answers at once.
        SetIsOn(!FIsOn);
        FLastEventMs = Now();
        FHasLastEvent = true;
        Raise(FIsOn ? seON : seOFF, kNoLevel);
        return;
    }
    const QRectF cap = CapRect();
    if (cap.contains(p)) {
        FMouseDown = true;
        FDeltaY = p.y() - cap.top();
    }
}

void TVirtualMixer::MouseMove(Qt::KeyboardModifiers, float X, float Y) {
    if (!FMouseDown)
        return;
    const QPointF p = FromWindow(X, Y);
    // Moves more than 5 px sideways or 15 px above or below the cap are ignored, but the drag
    // stays armed.
    if (!CapRect().adjusted(-5, -15, 5, 15).contains(p))
        return;
    const double yInBox = p.y() - StripLayout().paintBox.top();
    // Finger y minus the grab offset is the cap's top; adding half the cap height gives its
    // centre, which YToLevel turns into a level.
    const float level =
        QuantiseHalfDb(float(TrackGeometry().YToLevel(yInBox - FDeltaY + FTrack.CapSize().height() / 2.0)));
    // A move within the same half-dB step raises nothing and keeps the old timestamp.
    if (ClampDb(level) == FdB)
        return;
    FLastEventMs = Now();
    FHasLastEvent = true;
    SetdB(level);
    Raise(seUNCHANGED, FdB);
}

void TVirtualMixer::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float, float) {
    // Any release ends the drag and reports the current level, even one that follows a key touch.
    FMouseDown = false;
    FLastEventMs = Now();
    FHasLastEvent = true;
    Raise(seUNCHANGED, FdB);
}

void TVirtualMixer::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TMixerStripLayout l = StripLayout();
    const QRegion& dirty = e->region();
    auto needs = [&dirty](const QRectF& part) { return dirty.intersects(part.toAlignedRect()); };
    DrawPanel(p, rect(), l.scale);
    if (needs(l.header))
        DrawTitle(p, l.header, FText, 16 * l.scale, true);
    if (needs(l.dbText)) {
        p.setPen(Qt::white);
        QFont f(QStringLiteral("Tahoma"));
        f.setPixelSize(std::max(8, int(13 * l.scale)));
        p.setFont(f);
        p.drawText(l.dbText, Qt::AlignCenter, FDbText);
    }
    if (FOnOffVisible && needs(l.onOff))
        DrawOnOffKey(p, l.onOff, FIsOn ? BackgroundColor : QColor::fromRgba(kUnlitKey),
                     FIsOn ? QStringLiteral("ON") : QStringLiteral("OFF"), l.scale);
    if (needs(l.paintBox))
        FTrack.Paint(p, l.paintBox, width(), FdB);
}
