/*
 * Draws a stopwatch panel with four keys above and four below a time read-out, laid out from the
 * widget size by TChronoGeometry. A key press changes the TStopwatch state, the direction or the
 * countdown, and RefreshDisplay then recomputes the shown milliseconds. Presses come from the
 * mouse or, in automatic mode, from console events through Switch. While started, the widget is
 * joined to TPanelTick, whose ticks refresh the read-out. The frame, key plates and inset are
 * cached in a pixmap that is rebuilt after a resize; texts, glows and lamps are painted over it on
 * each paint.
 */
#include "Chrono.h"

#include "DurationFormat.h"
#include "IconNames.h"
#include "PanelPainting.h"
#include "PanelTick.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

using namespace lumetra;

const QString TChrono::kFormat = QStringLiteral("HH:MM:SS.Z");

namespace {

// Five gaps of 7/5 use 7 pixels in all: a width of 536 gives zones of (536 - 7) / 4 = 132.25, and
// the last zone ends at 534.6, leaving 1.4.
constexpr double kGap = 7.0 / 5.0; // four zones take (width - 7) / 4 each
// Each key row takes 23% of the height, floored: 253 gives 58.
constexpr double kRowShare = 0.23;

// Corner radius of a key plate or of the read-out inset: 12% of its shorter side.
double Radius(const QRectF& r) {
    return qMin(r.height(), r.width()) * 0.12;
}

// The glyph of each key zone; direction and automatic show words instead.
QChar Glyph(TChronoKey k) {
    switch (k) {
    case TChronoKey::Minus:
        return QChar(0xF068);
    case TChronoKey::Plus:
        return QChar(0xF067);
    case TChronoKey::Start:
        return QChar(0xF04B);
    case TChronoKey::Stop:
        return QChar(0xF04D);
    case TChronoKey::Pause:
        return QChar(0xF04C);
    case TChronoKey::Reset:
        return QChar(0xF011);
    default:
        return QChar();
    }
}

} // namespace

// At 536x253 the top row sits at y 1.4 and the bottom row at 253 - 1.4 - 58 = 193.6; the content
// spans y 60.8 to 192.2 and is 533.2 wide. Each size is clamped at 0 for widgets too small to hold
// it.
TChronoGeometry TChronoGeometry::For(QSizeF size) {
    TChronoGeometry g;
    const double zoneW = qMax(0.0, (size.width() - 7.0) / 4.0);
    const double rowH = qMax(0.0, std::floor(size.height() * kRowShare));
    const double topY = kGap;
    const double bottomY = size.height() - kGap - rowH;
    auto at = [&](int column, double y) { return QRectF(kGap + column * (zoneW + kGap), y, zoneW, rowH); };
    // Rects are stored by the key's enum value, which KeyAt and paintEvent cast back to a key, so
    // each slot must follow the enum's order.
    auto set = [&](TChronoKey k, QRectF r) { g.keys[static_cast<size_t>(k)] = r; };
    set(TChronoKey::Minus, at(0, topY));
    set(TChronoKey::Plus, at(1, topY));
    set(TChronoKey::Direction, at(2, topY));
    set(TChronoKey::Automatic, at(3, topY));
    set(TChronoKey::Start, at(0, bottomY));
    set(TChronoKey::Stop, at(1, bottomY));
    set(TChronoKey::Pause, at(2, bottomY));
    set(TChronoKey::Reset, at(3, bottomY));
    const double contentTop = topY + rowH + kGap;
    g.content =
        QRectF(kGap, contentTop, qMax(0.0, size.width() - 2 * kGap), qMax(0.0, bottomY - kGap - contentTop));
    return g;
}

// Returns the first zone that contains the point; the gaps and the read-out belong to no key.
std::optional<TChronoKey> TChronoGeometry::KeyAt(QPointF local) const {
    for (int i = 0; i < kChronoKeyCount; ++i)
        if (keys[static_cast<size_t>(i)].contains(local))
            return static_cast<TChronoKey>(i);
    return std::nullopt;
}

// The fixed starting size gives geometry, fonts and a read-out before any resizeEvent arrives.
TChrono::TChrono(QWidget* parent, TStopwatch::TimeSource clock) : QWidget(parent), FWatch(std::move(clock)) {
    resize(536, 253);
    FGeometry = TChronoGeometry::For(size());
    FitFonts();
    RefreshDisplay();
}

TChrono::~TChrono() {
    // The tick holds a lambda bound to this widget, so leaving keeps it from calling a destroyed
    // one.
    TPanelTick::Instance().Leave(this);
}

void TChrono::SetTextColor(const QColor& c) {
    FTextColor = c;
    update();
}

bool TChrono::IsStarted() const {
    return FStarted;
}

// Start returns early when already started, so PressKey joins the tick only once per start.
void TChrono::SetStarted(bool started) {
    FStarted = started;
    if (started)
        TPanelTick::Instance().Join(this, [this] { Tick(); });
    else
        TPanelTick::Instance().Leave(this);
}

QString TChrono::DisplayText() const {
    return FormatDuration(kFormat, FShownMs);
}
QString TChrono::DirectionText() const {
    return FRunningDown ? QStringLiteral("DOWN") : QStringLiteral("UP");
}
QString TChrono::ModeText() const {
    return FAutomatic ? QStringLiteral("AUTO") : QStringLiteral("MANU");
}

void TChrono::RefreshDisplay() {
    // The old text is kept so that a repaint happens only when the formatted read-out changes, not
    // on every tick.
    const QString before = DisplayText();
    // Counting down shows the countdown minus the elapsed time, never below 0: 60000 with 61500
    // elapsed shows 0. When stopped it shows the full countdown, or 0 when counting up.
    if (IsStarted())
        FShownMs = FRunningDown ? qMax<qint64>(0, FCountdownMs - FWatch.ElapsedMs()) : FWatch.ElapsedMs();
    else
        FShownMs = FRunningDown ? FCountdownMs : 0;
    // The read-out alone changes while the count runs; the keys stay as they are.
    if (DisplayText() != before)
        update(FGeometry.content.toAlignedRect());
}

void TChrono::Tick() {
    if (IsStarted())
        RefreshDisplay();
}

void TChrono::PressKey(TChronoKey k) {
    switch (k) {
    case TChronoKey::Reset:
        // Reset while running restarts from zero and keeps counting; while stopped it only clears.
        if (FWatch.IsRunning())
            FWatch.Restart();
        else
            FWatch.Reset();
        break;
    case TChronoKey::Start:
        if (IsStarted())
            return;
        // Start always counts from zero.
        FWatch.Restart();
        SetStarted(true);
        break;
    case TChronoKey::Pause:
        // Pause stops the watch but leaves the panel started, so RefreshDisplay keeps showing the
        // held elapsed time until MouseUp resumes it.
        if (FWatch.IsRunning())
            FWatch.Stop();
        else
            FWatch.Start();
        break;
    case TChronoKey::Stop:
        // The read-out keeps the last value shown (how long the take lasted)
        // until another key is used.
        SetStarted(false);
        update();
        return;
    case TChronoKey::Direction:
        FRunningDown = !FRunningDown;
        break;
    case TChronoKey::Plus:
        FCountdownMs += FStepMs;
        break;
    case TChronoKey::Minus:
        FCountdownMs -= FStepMs;
        break;
    case TChronoKey::Automatic:
        FAutomatic = !FAutomatic;
        break;
    }
    RefreshDisplay();
    update(); // a key may change its own text, a lamp or the read-out's lamp
}

void TChrono::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    // X and Y are window coordinates, as mousePressEvent passes them, and are mapped back to this
    // widget before the hit test.
    const QPointF local = mapFrom(window(), QPointF(X, Y));
    const std::optional<TChronoKey> k = FGeometry.KeyAt(local);
    if (!k)
        return;
    PressKey(*k);
    // Marked after PressKey, so the key glows until MouseUp clears it.
    FPressed[static_cast<size_t>(*k)] = true;
    update();
}

void TChrono::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float, float) {
    // The pause key holds the count only while a finger stays on it.
    if (IsStarted() && !FWatch.IsRunning()) {
        // Any release while a started count is paused resumes it, not only a release on the pause
        // key.
        FWatch.Start();
        RefreshDisplay();
    }
    FPressed.fill(false);
    update();
}

void TChrono::Switch(TFusionAction event, const IConsoleUnitPtr& device, bool status) {
    // Ignored unless the device is this panel's console and automatic mode is on.
    if (!device || device->GetUID() != FConsoleId || !FAutomatic)
        return;
    // The trigger name chooses which console event drives the panel, compared without regard to
    // case.
    const bool matches =
        (event == faONAIR && FTrigger.compare(QLatin1String("ONAIR"), Qt::CaseInsensitive) == 0) ||
        (event == faPREVIEW && FTrigger.compare(QLatin1String("PREVIEW"), Qt::CaseInsensitive) == 0);
    if (!matches)
        return;
    // A switch turned on starts the count from zero; turned off, it stops and keeps the last
    // read-out.
    PressKey(status ? TChronoKey::Start : TChronoKey::Stop);
}

void TChrono::mousePressEvent(QMouseEvent* e) {
    // MouseDown takes window coordinates, so the local position is mapped up first.
    const QPointF p = mapTo(window(), e->position());
    MouseDown(e->button(), e->modifiers(), float(p.x()), float(p.y()));
    e->accept();
}

void TChrono::mouseReleaseEvent(QMouseEvent* e) {
    const QPointF p = mapTo(window(), e->position());
    MouseUp(e->button(), e->modifiers(), float(p.x()), float(p.y()));
    e->accept();
}

void TChrono::resizeEvent(QResizeEvent*) {
    FGeometry = TChronoGeometry::For(size());
    FitFonts();
    // A null pixmap makes the next paint rebuild the background at the new size.
    FBackground = QPixmap();
}

void TChrono::FitFonts() {
    const QRectF key = FGeometry.Zone(TChronoKey::Direction);
    // The word font is fitted to the sample DOWN within 70% of the direction key's size.
    FWordFont = panel::FittedFont(QStringLiteral("Tahoma"), true, QStringLiteral("DOWN"), key.size() * 0.7,
                                  int(key.height() * 0.36));
    const QRectF c = FGeometry.content;
    const double led = qMax(2.0, c.height() * 0.05);
    // The time box leaves 7 lamp sizes at each side, the same margin paintEvent leaves for the
    // running lamp, so the two must change together.
    FTimeFont = panel::FittedFont(QStringLiteral("Tahoma"), true, QStringLiteral("00:00:00.0"),
                                  c.adjusted(led * 7, 0, -led * 7, 0).size() * 0.92, int(c.height() * 0.7));
}

void TChrono::RebuildBackground() {
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels, so the background stays sharp on high-density screens.
    FBackground = QPixmap(size() * dpr);
    FBackground.setDevicePixelRatio(dpr);
    FBackground.fill(Qt::transparent);
    QPainter p(&FBackground);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel border on whole pixels.
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = qMin(width(), height()) * 0.04;
    p.setBrush(FBackgroundColor);
    p.setPen(QPen(QColor(255, 255, 255, 30), 1.0));
    p.drawRoundedRect(all, radius, radius);
    for (const QRectF& r : FGeometry.keys)
        panel::DrawPlate(p, r, Radius(r));
    panel::DrawInset(p, FGeometry.content, Radius(FGeometry.keys[0]));
}

void TChrono::paintEvent(QPaintEvent*) {
    // Rebuilt after resizeEvent drops it, or when the device pixel ratio changes the size it
    // needs.
    if (FBackground.isNull() || FBackground.size() != size() * devicePixelRatioF())
        RebuildBackground();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawPixmap(0, 0, FBackground);

    for (int i = 0; i < kChronoKeyCount; ++i) {
        const auto k = static_cast<TChronoKey>(i);
        const QRectF r = FGeometry.Zone(k);
        if (r.isEmpty())
            continue;
        if (FPressed[static_cast<size_t>(i)])
            panel::DrawInnerGlow(p, r, Radius(r), FTextColor);
        p.setPen(FTextColor);
        const QChar glyph = Glyph(k);
        if (!glyph.isNull()) {
            // Glyph keys use an icon font at 42% of the zone height, and at least 6.
            p.setFont(IconFont(glyph, qMax(6, int(r.height() * 0.42))));
            p.drawText(r, Qt::AlignCenter, QString(glyph));
            continue;
        }
        // Only the direction and automatic keys have no glyph, so they show words.
        const QString word = k == TChronoKey::Direction ? DirectionText() : ModeText();
        p.setFont(FWordFont);
        p.drawText(r, Qt::AlignCenter, word);
        if (k == TChronoKey::Automatic) {
            const double led = qMax(2.0, r.height() * 0.06);
            // Amber lamp near the automatic key's top right, lit while automatic mode is on.
            panel::DrawLed(p, r.topRight() + QPointF(-led * 3, led * 3), led, QColor(0xFF, 0xB0, 0x20),
                           FAutomatic);
        }
    }

    const QRectF c = FGeometry.content;
    if (c.isEmpty())
        return;
    // Running lamp at the left of the read-out.
    const double led = qMax(2.0, c.height() * 0.05);
    // Red lamp lit while the panel is started, including while paused.
    panel::DrawLed(p, QPointF(c.left() + led * 3.5, c.center().y()), led, QColor(0xFF, 0x30, 0x30),
                   IsStarted());
    const QRectF textBox = c.adjusted(led * 7, 0, -led * 7, 0);
    p.setFont(FTimeFont);
    p.setPen(FTextColor);
    p.drawText(textBox, Qt::AlignCenter, DisplayText());
}
