#include "VirtualFader.h"

#include "StripPaint.h"

#include <QPaintEvent>
#include <QPainter>

using namespace lumetra::fader;

namespace {
constexpr qint64 kBusyMs = 100;
// Glyphs of the installed icon fonts: FontAwesome "cogs" and "rss" for the
// gear and the bus keys, Material "record_voice_over" for talkback and
// "headset" for preview.
constexpr QChar kGearGlyph(0xF085);
constexpr QChar kBusGlyph(0xF09E);
constexpr QChar kTalkbackGlyph(0xE91F);
constexpr QChar kPflGlyph(0xE310);

qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

TVirtualFader::TVirtualFader(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    resize(83, 362);
}

qint64 TVirtualFader::Now() const {
    return Clock ? Clock() : SteadyMs();
}

void TVirtualFader::SetdB(float v) {
    FdB = ClampDb(v);
    RepaintTrack();
}

void TVirtualFader::SetOptions(bool v) {
    FOptions = v;
    RefreshKeys();
}

void TVirtualFader::SetFader(const QPixmap& cap) {
    FTrack.SetCap(cap);
    RepaintTrack();
}

bool TVirtualFader::IsBusy() const {
    return FMouseDown || (FHasLastEvent && Now() - FLastEventMs < kBusyMs);
}

QString TVirtualFader::Title() const {
    return IsBusy() ? FormatLevel(FdB) : FCaption;
}

TFaderStripLayout TVirtualFader::StripLayout() const {
    return TFaderStripLayout::Compute(QSizeF(size()));
}

TTrackGeometry TVirtualFader::TrackGeometry() const {
    return FTrack.Geometry(StripLayout().paintBox.size(), width());
}

QRectF TVirtualFader::CapRect() const {
    return TrackGeometry().CapRect(FTrack.CapSize(), FdB).translated(StripLayout().paintBox.topLeft());
}

QPointF TVirtualFader::FromWindow(float X, float Y) const {
    return mapFrom(window(), QPointF(X, Y));
}

void TVirtualFader::Raise(TStatusEvent status, float gain) {
    if (OnManualPosition)
        OnManualPosition(ConsoleId, src_id, status, gain);
}

void TVirtualFader::RaiseAction(TVFaderAction a, bool on) {
    if (OnAction)
        OnAction(ConsoleId, src_id, a, on);
}

void TVirtualFader::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    const QPointF p = FromWindow(X, Y);
    const TFaderStripLayout l = StripLayout();
    // The keys only ask the console; what they show follows its answer.
    if (l.onOff.contains(p)) {
        Raise(FIsOn ? seOFF : seON, kNoLevel);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (l.pgm[size_t(i)].contains(p)) {
            RaiseAction(TVFaderAction(vfaPGM1 + i), !FPgm[size_t(i)]);
            return;
        }
    }
    if (l.pfl.contains(p)) {
        RaiseAction(vfaPFL, !FPfl);
        return;
    }
    if (l.talkback.contains(p)) {
        // Push to talk: lit under the finger, released on lift (MouseUp).
        FTalkback = !FTalkback;
        RaiseAction(vfaTALKBACK, FTalkback);
        RefreshKeys();
        return;
    }
    if (l.options.contains(p)) {
        RaiseAction(vfaOptions, !FOptions);
        return;
    }
    const QRectF cap = CapRect();
    if (cap.adjusted(-5, -5, 5, 5).contains(p)) {
        FLastEventMs = Now();
        FHasLastEvent = true;
        FMouseDown = true;
        FDeltaY = p.y() - cap.top();
        RefreshKeys();
    }
}

void TVirtualFader::MouseMove(Qt::KeyboardModifiers, float X, float Y) {
    if (!FMouseDown)
        return;
    const QPointF p = FromWindow(X, Y);
    // A finger that slides well off the cap no longer moves it.
    if (!CapRect().adjusted(-25, -45, 25, 45).contains(p))
        return;
    const TFaderStripLayout l = StripLayout();
    const double yInBox = p.y() - l.paintBox.top();
    // The finger keeps its place on the cap: level at the cap's new centre.
    const float level =
        ClampDb(float(TrackGeometry().YToLevel(yInBox - FDeltaY + FTrack.CapSize().height() / 2.0)));
    if (level == FdB)
        return;
    FLastEventMs = Now();
    FHasLastEvent = true;
    // Only where the cap was, where it is now and the level in the title
    // change: a drag repaints those alone.
    const QRect before = CapRect().toAlignedRect();
    FdB = level;
    Raise(seUNCHANGED, FdB);
    update(QRegion(before) + CapRect().toAlignedRect() + l.header.toAlignedRect());
}

void TVirtualFader::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    FMouseDown = false;
    FHasLastEvent = false; // the console's level is taken again at once
    // Every release sends the level once more, so the console ends where the cap is.
    Raise(seUNCHANGED, FdB);
    if (StripLayout().talkback.contains(FromWindow(X, Y))) {
        FTalkback = !FTalkback;
        RaiseAction(vfaTALKBACK, FTalkback);
    }
    RefreshKeys();
}

void TVirtualFader::SetChannel(const TConsoleChannel& channel) {
    if (channel.id != src_id)
        return;
    const std::array<bool, 4> pgm{channel.pgm1, channel.pgm2, channel.pgm3, channel.pgm4};
    // The console reports the whole channel when one part changes, and faders
    // are polled: repaint only the parts that changed, often none.
    const TFaderStripLayout l = StripLayout();
    QRegion dirty;
    if (!IsBusy() && FdB != std::max(channel.gain, kMinDb)) {
        const QRect before = CapRect().toAlignedRect();
        FdB = std::max(channel.gain, kMinDb);
        dirty += QRegion(before) + CapRect().toAlignedRect();
    }
    if (FIsOn != channel.On_State)
        dirty += l.onOff.toAlignedRect();
    for (size_t i = 0; i < pgm.size(); ++i)
        if (FPgm[i] != pgm[i])
            dirty += l.pgm[i].toAlignedRect();
    if (FTalkback != channel.TalkBack)
        dirty += l.talkback.toAlignedRect();
    if (FPfl != channel.Asg_Prev)
        dirty += l.pfl.toAlignedRect();
    if (FCaption != channel.name)
        dirty += l.header.toAlignedRect();
    FIsOn = channel.On_State;
    FPgm = pgm;
    FTalkback = channel.TalkBack;
    FPfl = channel.Asg_Prev;
    FCaption = channel.name;
    if (!dirty.isEmpty())
        update(dirty);
}

void TVirtualFader::RefreshKeys() {
    update();
}

void TVirtualFader::RepaintTrack() {
    update(StripLayout().paintBox.toAlignedRect());
}

void TVirtualFader::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TFaderStripLayout l = StripLayout();
    const QRegion& dirty = e->region();
    auto needs = [&dirty](const QRectF& part) { return dirty.intersects(part.toAlignedRect()); };
    DrawPanel(p, rect(), l.scale);
    if (needs(l.header))
        DrawTitle(p, l.header, Title(), 16 * l.scale, true);
    const QColor lit = QColor::fromRgba(kLitKey), unlit = QColor::fromRgba(kUnlitKey);
    if (needs(l.options))
        DrawIconKey(p, l.options, FOptions ? lit : unlit, kGearGlyph, QString(), l.scale);
    for (int i = 0; i < 4; ++i)
        if (needs(l.pgm[size_t(i)]))
            DrawIconKey(p, l.pgm[size_t(i)], FPgm[size_t(i)] ? lit : unlit, kBusGlyph, QString::number(i + 1),
                        l.scale);
    if (needs(l.talkback))
        DrawIconKey(p, l.talkback, FTalkback ? lit : unlit, kTalkbackGlyph, QString(), l.scale);
    if (needs(l.pfl))
        DrawIconKey(p, l.pfl, FPfl ? lit : unlit, kPflGlyph, QString(), l.scale);
    if (needs(l.onOff))
        DrawOnOffKey(p, l.onOff, FIsOn ? BackgroundColor : unlit,
                     FIsOn ? QStringLiteral("ON") : QStringLiteral("OFF"), l.scale);
    if (needs(l.paintBox))
        FTrack.Paint(p, l.paintBox, width(), FdB);
}
