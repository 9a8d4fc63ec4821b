/*
 * Provides two touch widgets for control pages, plus their factories. TKeyButton draws a
 * lamp-coloured key with an optional icon and caption, and SetDisplay turns a display mode into a
 * dark, lit, blinking or frozen lamp using one single-shot timer. Touches on the key report down
 * and up to the host's key handler, and the key's gloss and rims are cached in a pixmap that is
 * dropped on each resize. TLockZone is a translucent cover that a slide or a long tap locks and
 * unlocks. Unlocking animates it down to a strip and arms a close timer, locking animates it back
 * to full length, and TLockZoneBars decides which edge shows a bar.
 */
#include "KeyButtons.h"

#include "IconNames.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"

#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

using namespace lumetra;

namespace {
// The caption font is bold by default and never smaller than 1 px.
QFont Tahoma(int px, bool bold = true) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(qMax(1, px));
    f.setBold(bold);
    return f;
}
} // namespace

TLampTimings LampTimings(int mode) {
    using K = TLampTimings::Kind;
    // Modes outside the listed cases, negative ones included, fall to Freeze. Blink values are lit
    // milliseconds, then dark ones: mode 7 gives 125 ms lit and 500 ms dark.
    switch (mode) {
    case 0:
        return {K::Dark, 0, 0};
    case 1:
        return {K::Lit, 0, 0};
    case 2:
    case 5:
    case 9:
        return {K::Blink, 500, 500};
    case 3:
    case 11:
        return {K::Blink, 125, 125};
    case 4:
    case 10:
        return {K::Blink, 250, 250};
    case 6:
    case 8:
        return {K::Blink, 1000, 1000};
    case 7:
    case 13:
        return {K::Blink, 125, 500};
    default:
        return {K::Freeze, 0, 0};
    }
}

TKeyButtonGeometry TKeyButtonGeometry::For(QSizeF size, bool hasIcon) {
    TKeyButtonGeometry g;
    const double m = kGlowMargin;
    // The face leaves kGlowMargin on every side for the outer glow painted while the key is down;
    // a key smaller than twice the margin gets an empty face.
    g.face = QRectF(m, m, qMax(0.0, size.width() - 2 * m), qMax(0.0, size.height() - 2 * m));
    g.gloss = QRectF(g.face.left(), g.face.top(), g.face.width(), g.face.height() / 2);
    const double side = qMin(g.face.width(), g.face.height());
    // Sized for the 75-px design key and scaled with the key, within reason.
    g.captionPx = std::clamp(static_cast<int>(std::lround(side * 0.2)), 10, 26);
    const QRectF inner = g.face.adjusted(6, 4, -6, -4);
    if (hasIcon) {
        // With an icon, the caption takes a band 1.35 font sizes high at the bottom and the icon
        // takes the rest above it.
        const double capH = g.captionPx * 1.35;
        g.caption = QRectF(inner.left(), inner.bottom() - capH, inner.width(), capH);
        g.icon = QRectF(inner.left(), inner.top(), inner.width(), qMax(0.0, inner.height() - capH));
        // 36 points on the design key, converted to pixels.
        g.iconPx = qMax(1, static_cast<int>(
                               std::lround(qMin(g.icon.width(), g.icon.height()) / 75.0 * 36.0 * 4.0 / 3.0)));
    } else {
        g.caption = inner;
    }
    return g;
}

TKeyButton::TKeyButton(QWidget* parent, IPageHost* host)
    : QWidget(parent), FHost(host), FBlink(new QTimer(this)) {
    // This is a default size until the layout sets the geometry.
    resize(100, 100);
    // The timer is single-shot: each phase restarts it with its own duration, so the lit and dark
    // times can differ.
    FBlink->setSingleShot(true);
    connect(FBlink, &QTimer::timeout, this, &TKeyButton::BlinkTick);
    // The rounded face leaves its corners and the glow margin unpainted, so the widget is not
    // marked as painting every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TKeyButton::~TKeyButton() = default;

void TKeyButton::SetText(const QString& t) {
    QString s = t;
    // The two characters backslash and n in layout text become a CR LF break. The comparison runs
    // after this conversion, so resending the same raw text repaints nothing. "MIC", backslash, n,
    // "ONE" gives the lines "MIC" and "ONE".
    s.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
    if (s == FText)
        return;
    FText = s;
    update();
}

QStringList TKeyButton::CaptionLines() const {
    QString s = FText;
    s.remove(QLatin1Char('\r'));
    // An empty text gives no lines rather than one empty line, so paintEvent skips the caption.
    return s.isEmpty() ? QStringList() : s.split(QLatin1Char('\n'));
}

// The emulator resends a key's whole appearance when one part changes: only
// a change repaints the key.
void TKeyButton::SetIcon(const QString& glyph) {
    if (glyph == FIcon)
        return;
    FIcon = glyph;
    update();
}

void TKeyButton::SetButtonColorON(QRgb c) {
    if (c == FColorOn)
        return;
    FColorOn = c;
    update();
}
void TKeyButton::SetButtonColorOFF(QRgb c) {
    if (c == FColorOff)
        return;
    FColorOff = c;
    update();
}
void TKeyButton::SetTextColorON(QRgb c) {
    if (c == FTextOn)
        return;
    FTextOn = c;
    update();
}
void TKeyButton::SetTextColorOFF(QRgb c) {
    if (c == FTextOff)
        return;
    FTextOff = c;
    update();
}

void TKeyButton::SetIsDown(bool down) {
    if (down == FDown)
        return;
    FDown = down;
    update();
}

void TKeyButton::ShowLamp(bool lit) {
    if (lit == FLit)
        return;
    FLit = lit;
    update();
}

void TKeyButton::SetDisplay(int mode) {
    FDisplay = mode;
    // The running blink is stopped first, so a tick left from the previous mode cannot flip the
    // lamp after the change.
    FBlink->stop();
    const TLampTimings t = LampTimings(mode);
    switch (t.kind) {
    case TLampTimings::Kind::Dark:
        ShowLamp(false);
        break;
    case TLampTimings::Kind::Lit:
        ShowLamp(true);
        break;
    case TLampTimings::Kind::Blink:
        FLitMs = t.litMs;
        FDarkMs = t.darkMs;
        ShowLamp(true);
        // A blink starts lit, and the first tick comes after the lit time.
        FBlink->start(FLitMs);
        break;
    // Freeze leaves the lamp as it is; since the timer was stopped above, a blinking lamp stays in
    // whichever state it had.
    case TLampTimings::Kind::Freeze:
        break;
    }
}

void TKeyButton::BlinkTick() {
    FBlink->stop();
    // After the toggle, the lamp's new state picks the next wait, litMs when lit and darkMs when
    // dark, so mode 7 cycles 125 ms on and 500 ms off.
    ShowLamp(!FLit);
    FBlink->start(FLit ? FLitMs : FDarkMs);
}

bool TKeyButton::RoleTouchDown(QPointF) {
    SetIsDown(true);
    // The pressed look changes even without a host; only the report needs one.
    if (FHost)
        FHost->Keys().KeyButtonEvent(ModuleID, ButtonID, DOWN);
    return true;
}

bool TKeyButton::RoleTouchUp(QPointF) {
    SetIsDown(false);
    if (FHost)
        FHost->Keys().KeyButtonEvent(ModuleID, ButtonID, UP);
    return true;
}

void TKeyButton::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Dropping the chrome here makes the next paint rebuild it at the new size.
    FChrome = QPixmap();
}

void TKeyButton::RebuildChrome() {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is allocated in device pixels and tagged with the ratio, so it is drawn at widget
    // size without blurring on high-density screens.
    FChrome = QPixmap((QSizeF(size()) * dpr).toSize());
    FChrome.setDevicePixelRatio(dpr);
    FChrome.fill(Qt::transparent);
    QPainter p(&FChrome);
    p.setRenderHint(QPainter::Antialiasing);
    // The chrome uses only the face and gloss rectangles, which do not depend on hasIcon. It holds
    // just the translucent gloss, shade and rims, while paintEvent paints the lamp colour beneath
    // it, so colour and lamp changes reuse the cache.
    const TKeyButtonGeometry g = TKeyButtonGeometry::For(size(), false);
    // Glossy highlight over the upper half, clipped to the rounded face.
    QPainterPath face;
    face.addRoundedRect(g.face, 8, 8);
    p.setClipPath(face);
    QLinearGradient gloss(g.gloss.topLeft(), g.gloss.bottomLeft());
    gloss.setColorAt(0, QColor(255, 255, 255, 102));
    gloss.setColorAt(1, QColor(255, 255, 255, 26));
    p.fillRect(g.gloss, gloss);
    // A soft shade towards the bottom gives the key its depth.
    QLinearGradient shade(g.face.center(), g.face.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 70));
    p.fillRect(QRectF(g.face.left(), g.face.center().y(), g.face.width(), g.face.height() / 2), shade);
    p.setClipping(false);
    p.setPen(QPen(QColor(0, 0, 0, 160), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(g.face.adjusted(1, 1, -1, -1), 8, 8);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawRoundedRect(g.face.adjusted(2.5, 2.5, -2.5, -2.5), 6.5, 6.5);
}

void TKeyButton::paintEvent(QPaintEvent*) {
    // The chrome is rebuilt lazily on the first paint after construction or a resize.
    if (FChrome.isNull())
        RebuildChrome();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const TKeyButtonGeometry g = Geometry();
    const QColor lamp = QColor::fromRgba(FLit ? FColorOn : FColorOff);
    const QColor ink = QColor::fromRgba(FLit ? FTextOn : FTextOff);

    if (FDown) {
        // Outer glow in the margin around the face.
        for (int i = 4; i >= 1; --i) {
            QColor c = ink;
            c.setAlpha(40 + (4 - i) * 35);
            p.setPen(QPen(c, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(g.face.adjusted(-i + 0.5, -i + 0.5, i - 0.5, i - 0.5), 8 + i, 8 + i);
        }
    }
    // The layers go from bottom to top: the lamp-coloured face, the cached chrome, the inner glow,
    // then the icon and the caption.
    p.setPen(Qt::NoPen);
    p.setBrush(lamp);
    p.drawRoundedRect(g.face, 8, 8);
    p.drawPixmap(0, 0, FChrome);
    if (FDown) {
        // Inner glow: the face lights from its rim inwards.
        QPainterPath face;
        face.addRoundedRect(g.face, 8, 8);
        p.save();
        p.setClipPath(face);
        // Six 2 px rings step inwards 2 px at a time, clipped to the face, with alpha falling from
        // 110 to 20.
        for (int i = 0; i < 6; ++i) {
            QColor c = ink;
            c.setAlpha(110 - i * 18);
            p.setPen(QPen(c, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(g.face.adjusted(i * 2 + 1, i * 2 + 1, -i * 2 - 1, -i * 2 - 1), 8, 8);
        }
        p.restore();
    }

    p.setPen(ink);
    if (!g.icon.isEmpty() && !FIcon.isEmpty()) {
        // The font is chosen by the glyph's first character, because the two icon fonts cover
        // different code ranges.
        p.setFont(IconFont(FIcon.at(0), g.iconPx));
        p.drawText(g.icon, Qt::AlignCenter, FIcon);
    }
    const QStringList lines = CaptionLines();
    if (lines.isEmpty())
        return;
    const QFont font = Tahoma(g.captionPx);
    p.setFont(font);
    const QFontMetricsF fm(font);
    const bool withIcon = !g.icon.isEmpty();
    // No wrapping: each line is cut to the width, by character under an icon,
    // by word otherwise.
    QStringList shown;
    for (const QString& l : lines) {
        QString s = l.trimmed();
        if (fm.horizontalAdvance(s) > g.caption.width()) {
            if (withIcon) {
                s = fm.elidedText(s, Qt::ElideRight, g.caption.width());
            } else {
                QStringList words = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                // Without an icon, trailing words are dropped until the rest plus an ellipsis
                // fits, keeping at least one word, so "MIC ONE LEFT" may become "MIC ONE…". A
                // single remaining word that fits also gets the ellipsis; a word that is too wide
                // on its own is cut by character.
                while (words.size() > 1 && fm.horizontalAdvance(words.join(QLatin1Char(' ')) +
                                                                QStringLiteral("…")) > g.caption.width())
                    words.removeLast();
                s = words.size() > 1 || fm.horizontalAdvance(words.value(0)) <= g.caption.width()
                        ? words.join(QLatin1Char(' ')) + QStringLiteral("…")
                        : fm.elidedText(words.value(0), Qt::ElideRight, g.caption.width());
            }
        }
        shown << s;
    }
    const double lineH = fm.height();
    const double total = lineH * shown.size();
    // Under an icon, the block of lines rests on the caption band's bottom edge; without one, it
    // is centred vertically. Each line is one font height tall.
    double y = withIcon ? g.caption.bottom() - total : g.caption.center().y() - total / 2;
    for (const QString& s : shown) {
        p.drawText(QRectF(g.caption.left(), y, g.caption.width(), lineH), Qt::AlignHCenter | Qt::AlignVCenter,
                   s);
        y += lineH;
    }
}

TLockZoneBars TLockZoneBars::For(QSizeF normal, double currentHeight, bool locked) {
    TLockZoneBars b;
    // The orientation comes from the layout size, and a square zone is neither vertical nor
    // horizontal, so it shows no bar.
    const bool vertical = normal.height() > normal.width();
    const bool horizontal = normal.width() > normal.height();
    // A vertical zone shows the top bar while unlocked and shrunk to at most kBarPx, and the
    // bottom bar while locked and taller than that. A horizontal zone shows the left bar while
    // unlocked and the right bar while locked.
    b.top = vertical && !locked && currentHeight <= TLockZone::kBarPx;
    b.bottom = vertical && locked && currentHeight > TLockZone::kBarPx;
    b.left = horizontal && !locked;
    b.right = horizontal && locked;
    return b;
}

TLockZone::TLockZone(QWidget* parent)
    : QWidget(parent), FClose(new QTimer(this)), FLongTap(new QTimer(this)),
      FAnim(new QVariantAnimation(this)) {
    // The default clock is one QElapsedTimer shared by every zone and started on its first
    // reading; because NowMs is a member, another clock can be assigned.
    NowMs = [] {
        static QElapsedTimer t = [] {
            QElapsedTimer e;
            e.start();
            return e;
        }();
        return t.elapsed();
    };
    FClose->setInterval(5000);
    FClose->setSingleShot(true);
    connect(FClose, &QTimer::timeout, this, &TLockZone::CloseTimerTick);
    // The long tap is polled every 50 ms while the finger is down, rather than timed once.
    FLongTap->setInterval(50);
    connect(FLongTap, &QTimer::timeout, this, &TLockZone::LongTapTick);
    FAnim->setDuration(kAnimationMs);
    FAnim->setEasingCurve(QEasingCurve::Linear);
    connect(FAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The animated value is the length along the long axis: the width for a zone at least as
        // wide as it is high, the height otherwise.
        const int length = static_cast<int>(std::lround(v.toDouble()));
        if (NormalWidth >= NormalHeight)
            resize(length, height());
        else
            resize(width(), length);
        update();
    });
    connect(FAnim, &QVariantAnimation::finished, this, [this] {
        // The bars are recomputed only once the movement ends, from the final size.
        UpdateBars();
        update();
    });
    UpdateBars();
}

TLockZone::~TLockZone() {
    // The animation is stopped first, so no further valueChanged resize is delivered during
    // destruction.
    FAnim->stop();
}

void TLockZone::SetTimeOut(int seconds) {
    FTimeOut = seconds;
    // Negative seconds count as 0, and an interval of 0 keeps DoUnlock from arming the close
    // timer; 5 gives 5000 ms.
    FClose->setInterval(qMax(0, seconds) * 1000);
}

void TLockZone::SetAlphaBg(double a) {
    // The opacity is held within 0 to 1, so 1.3 becomes 1.0.
    FAlpha = qBound(0.0, a, 1.0);
    UpdateBars();
    update();
}

void TLockZone::UpdateBars() {
    FBars = TLockZoneBars::For(QSizeF(NormalWidth, NormalHeight), height(), FLocked);
    // While an animation runs, FTarget keeps the end size that AnimateTo set.
    if (FAnim->state() != QAbstractAnimation::Running)
        FTarget = size();
}

void TLockZone::AnimateTo(double length) {
    FAnim->stop();
    const bool horizontal = NormalWidth >= NormalHeight;
    // The animation starts from the current length, so one cut short by a new call continues from
    // where the zone stands.
    FAnim->setStartValue(static_cast<double>(horizontal ? width() : height()));
    FAnim->setEndValue(length);
    FTarget = horizontal ? QSizeF(length, height()) : QSizeF(width(), length);
    FAnim->start();
}

void TLockZone::FinishAnimation() {
    if (FAnim->state() == QAbstractAnimation::Running)
        FAnim->setCurrentTime(FAnim->duration());
}

void TLockZone::DoUnlock() {
    // Unlocking shrinks the zone to kStripPx along its long axis and, when a timeout is set, arms
    // the close timer.
    AnimateTo(kStripPx);
    FLocked = false;
    if (FClose->interval() != 0)
        FClose->start();
    update();
}

void TLockZone::DoLock() {
    FLocked = true;
    // Locking grows the zone back to the layout's full length and cancels any pending close.
    AnimateTo(NormalWidth >= NormalHeight ? NormalWidth : NormalHeight);
    FClose->stop();
    update();
}

void TLockZone::StartSlide(QPointF p) {
    // In long-tap mode, the press time is recorded and polled; otherwise the start point is kept,
    // and UpdateSlide acts only after FSliding is set here.
    if (UseLongTap) {
        FPressMs = NowMs();
        FLongTap->start();
    } else {
        FStart = p;
        FSliding = true;
    }
}

void TLockZone::LongTapTick() {
    // Holding longer than kLongTapMs toggles the lock once and stops the polling. A release before
    // that stops the timer in EndSlide, so nothing changes.
    if (NowMs() - FPressMs > kLongTapMs) {
        FLongTap->stop();
        if (FLocked)
            DoUnlock();
        else
            DoLock();
    }
}

void TLockZone::UpdateSlide(QPointF q) {
    if (!FSliding)
        return;
    const bool vertical = IsVertical();
    // d is positive when the finger has moved up from the start (when IsVertical is true) or left
    // from it (otherwise).
    const double d = vertical ? FStart.y() - q.y() : FStart.x() - q.x();
    const double third = (vertical ? height() : width()) / 3.0;
    // While locked, a move past a third of the current extent unlocks, so a 300 px tall zone needs
    // more than 100 px. While unlocked, any move back past the start locks again.
    if (d > third && FLocked)
        DoUnlock();
    else if (d < 0 && !FLocked)
        DoLock();
}

void TLockZone::EndSlide() {
    FLongTap->stop();
    FSliding = false;
}

bool TLockZone::RoleTouchDown(QPointF p) {
    StartSlide(p);
    return true;
}
bool TLockZone::RoleTouchMove(QPointF p) {
    UpdateSlide(p);
    return true;
}
bool TLockZone::RoleTouchUp(QPointF) {
    EndSlide();
    return true;
}

void TLockZone::DrawBar(QPainter& p, const QRectF& r, QChar lockGlyph, QChar chevron) {
    p.fillRect(r, Qt::black);
    // The glyph size is 60 % of the bar's short side and the chevrons are three quarters of that,
    // so a 40 px bar gives 24 and 18 px.
    const int px = static_cast<int>(qMin(r.width(), r.height()) * 0.6);
    const bool across = r.width() >= r.height();
    p.setPen(QColor(0xC8, 0xCE, 0xD6));
    const QString glyphs[3] = {QString(chevron), QString(lockGlyph), QString(chevron)};
    for (int i = 0; i < 3; ++i) {
        // Three cells lie along the bar's long axis, their centres 2.2 x px apart: chevron, lock
        // glyph, chevron.
        QRectF cell = across ? QRectF(r.center().x() + (i - 1) * px * 2.2 - px, r.top(), px * 2, r.height())
                             : QRectF(r.left(), r.center().y() + (i - 1) * px * 2.2 - px, r.width(), px * 2);
        p.setFont(IconFont(glyphs[i].at(0), i == 1 ? px : qMax(1, px * 3 / 4)));
        p.drawText(cell, Qt::AlignCenter, glyphs[i]);
    }
}

void TLockZone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The background opacity comes from FAlpha: the default 0.46 gives alpha 117.
    p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(FAlpha * 255))));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QRectF r(rect());
    const QChar lock(0xF023), unlock(0xF09C);
    if (FBars.top)
        DrawBar(p, QRectF(r.left(), r.top(), r.width(), kBarPx), lock, QChar(0xF078));
    if (FBars.bottom)
        DrawBar(p, QRectF(r.left(), r.bottom() - kBarPx, r.width(), kBarPx), unlock, QChar(0xF077));
    if (FBars.left)
        DrawBar(p, QRectF(r.left(), r.top(), kBarPx, r.height()), lock, QChar(0xF054));
    if (FBars.right)
        DrawBar(p, QRectF(r.right() - kBarPx, r.top(), kBarPx, r.height()), unlock, QChar(0xF053));
}

void RegisterKeyWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;

    TWidgetRegistry::Register(
        QStringLiteral("keybutton"), TWidgetList::Buttons, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TKeyButton>(ctx.parent, ctx.host);
            w->setGeometry(layout::Geometry(item).toRect());
            // Each later touch report names the key by this module and button pair.
            w->ModuleID = json::RequiredInt(item, QStringLiteral("module_id"));
            w->ButtonID = json::RequiredInt(item, QStringLiteral("button_id"));
            // Mode 0 starts every key dark until the first display update arrives.
            w->SetDisplay(0);
            w->SetButtonColorOFF(layout::Colour(item, QStringLiteral("backgroundColorOff")));
            w->SetButtonColorON(layout::Colour(item, QStringLiteral("backgroundColorOn")));
            w->SetTextColorOFF(layout::Colour(item, QStringLiteral("textColorOff")));
            w->SetTextColorON(layout::Colour(item, QStringLiteral("textColorOn")));
            w->SetText(json::String(item, QStringLiteral("text")));
            w->SetIcon(layout::Glyph(item, QStringLiteral("icon")));
            return w;
        });

    TWidgetRegistry::Register(
        QStringLiteral("lockzone"), TWidgetList::Locks, TStacking::ToFront,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TLockZone>(ctx.parent);
            const QRectF g = layout::Geometry(item);
            w->setGeometry(g.toRect());
            // These are the defaults when the item omits the fields: alpha 0.46, a 5 s timeout and
            // long-tap mode.
            w->SetAlphaBg(json::Number(item, QStringLiteral("alpha"), 0.46));
            w->SetTimeOut(json::Int(item, QStringLiteral("timeout"), 5));
            w->UseLongTap = json::Bool(item, QStringLiteral("uselongtap"), true);
            w->NormalHeight = g.height();
            w->NormalWidth = g.width();
            w->SetAlphaBg(w->AlphaBg()); // bars follow the size just set
            return w;
        });
}
