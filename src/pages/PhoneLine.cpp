/*
 * Draws one phone-line widget and turns touches into commands on the phone unit that
 * IPhoneLineCommands returns for the widget's hardware UID. Refresh reads the line's status, texts
 * and level from that unit. setStatus rebuilds the header and key looks through ShowKeys, and
 * starts, pauses or resets the three stopwatches. ChronoTick repaints key 4 once a second. TouchAt
 * maps the key and the current status to one unit command, and key 4 opens the dial pad through
 * Dial. Every part is scaled from TPhoneLineGeometry, and a repaint confined to the level bar
 * draws only the bar.
 */
#include "PhoneLine.h"

#include "IconNames.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <cmath>

using namespace lumetra;

namespace {
// The design size that all scaling refers to. Only the height sets the scale, so a wider widget
// just widens the caller area.
constexpr double kDesignW = 546.0, kDesignH = 63.0;
// Header, key, level bar and key label bar sizes in design pixels, multiplied by the scale.
constexpr double kHeaderW = 60.0, kKeyW = 80.0, kVuW = 8.0, kBarH = 14.0;
const QColor kGrey = QColor::fromRgba(0xFFA9A9A9u);

// Hours are padded to two digits but not wrapped: 3725000 ms gives 01:02:05, and 360000000 ms
// gives 100:00:00.
QString Clock(qint64 ms) {
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QFont Tahoma(double px, bool bold = false) {
    QFont f(QStringLiteral("Tahoma"));
    // The pixel size is rounded and kept at 6 or more, so a very small widget still gets a valid
    // font size.
    f.setPixelSize(qMax(6, int(std::lround(px))));
    f.setBold(bold);
    return f;
}
} // namespace

// At the 546 x 63 design size the scale is 1 and the header is 60 wide. The keys are 80 wide, with
// key 4 at x 226 and key 1 at 466. The level bar is 8 x 55 at (216, 4), and the caller area runs
// from 60 to 216.
TPhoneLineGeometry TPhoneLineGeometry::For(QSizeF size) {
    TPhoneLineGeometry g;
    const double h = size.height();
    g.scale = h / kDesignH;
    const double headerW = std::min(size.width(), kHeaderW * g.scale);
    // Each key is at most a quarter of what the header leaves, so 4 x keyW never exceeds width -
    // headerW and the keys never overlap the header. On a narrow widget they shrink down to zero
    // width.
    const double keyW = std::max(0.0, std::min(kKeyW * g.scale, (size.width() - headerW) / 4.0));
    g.header = QRectF(0, 0, headerW, h);
    const double keysLeft = size.width() - 4 * keyW;
    // Keys 4, 3, 2, 1 from left to right.
    for (int k = 1; k <= 4; ++k)
        g.keys[static_cast<size_t>(k - 1)] = QRectF(keysLeft + (4 - k) * keyW, 0, keyW, h);
    const double vuW = kVuW * g.scale;
    const double middleW = std::max(0.0, keysLeft - headerW);
    // The bar sits 2 scaled units to the left of key 4 and is never wider than the middle. The
    // caller area ends where the bar begins.
    g.vumeter = QRectF(headerW + std::max(0.0, middleW - vuW - 2 * g.scale), 4 * g.scale,
                       std::min(vuW, middleW), std::max(0.0, h - 8 * g.scale));
    g.caller = QRectF(headerW, 0, std::max(0.0, g.vumeter.left() - headerW), h);
    return g;
}

// Keys are tested from 1 to 4 and the first that contains the point wins.
int TPhoneLineGeometry::KeyAt(QPointF p) const {
    for (int k = 1; k <= 4; ++k)
        if (keys[static_cast<size_t>(k - 1)].contains(p))
            return k;
    return 0;
}

// All three stopwatches share the given clock, so a test can drive their time. The one-second
// chronometer timer only runs while a call state does.
TPhoneLine::TPhoneLine(QWidget* parent, IPhoneLineCommands* commands, TStopwatch::TimeSource clock)
    : QWidget(parent), FCommands(commands), FOnAir(clock), FPretalk(clock), FHold(clock), FChronoTimer(this) {
    resize(int(kDesignW), int(kDesignH));
    FChronoTimer.setInterval(1000);
    connect(&FChronoTimer, &QTimer::timeout, this, [this] { ChronoTick(); });
    Clear();
}

TPhoneLine::~TPhoneLine() = default;

void TPhoneLine::SetText(const QString& t) {
    FText = t;
    update();
}

void TPhoneLine::Clear() {
    FNumber.clear();
    FMessage.clear();
    FCaller.clear();
    // The colours may have changed since the look was last made (the
    // builder sets them, then clears): make it again even in the same state.
    FLookMade = false;
    setStatus(psERROR);
}

// The unit is looked up on every use, so a unit replaced or removed in the router is seen at once.
// The result is null without a commands object or when no unit has this UID.
ITalvoPhoneLineUnitPtr TPhoneLine::Unit() const {
    return FCommands ? FCommands->GetManager(FHardwareUID) : nullptr;
}

// Nothing changes when no unit has this UID or the line's slot is empty. A line number outside 1
// to the smaller of the unit's line count and kMaxPhoneLines shows the error look instead.
void TPhoneLine::Refresh() {
    const ITalvoPhoneLineUnitPtr unit = Unit();
    if (!unit)
        return;
    const TPhoneLines lines = unit->Lines();
    if (FLineNumber < 1 || FLineNumber > unit->GetLineCount() || FLineNumber > kMaxPhoneLines) {
        setStatus(psERROR);
        return;
    }
    const ITalvoPhoneLinePtr line = lines[static_cast<size_t>(FLineNumber - 1)];
    if (!line)
        return;
    // A loud moment shows at once; the bar then falls back a tenth per refresh.
    const float v = line->GetdB();
    // Example: at a level of -10 dB, a report of -40 moves the level to 0.1 x -40 + 0.9 x -10 =
    // -13 dB, while a report of -5 jumps straight to -5.
    if (v > FLevel)
        FLevel = std::max(v, -100.f);
    else
        FLevel = 0.1f * v + 0.9f * FLevel;

    // The status is compared before setStatus runs. A new status or any changed text calls for a
    // full repaint.
    const TPhoneStatus before = FStatus;
    setStatus(line->GetLineStatus());
    bool changed = before != FStatus;
    auto assign = [&changed](QString& field, const QString& value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    assign(FNumber, line->GetTelNumber());
    assign(FMessage, line->GetMessageCLR());
    assign(FCaller, line->GetAuditeur());
    if (changed) {
        update();
        return;
    }
    // Most refreshes only move the level: repaint the bar alone, and only
    // when it moves by a pixel.
    const QRectF bar = Geometry().vumeter;
    // The lit height in pixels, as PaintLevelBar draws it. On a 55-pixel bar, -20 dB gives
    // lround(5.5) = 6. Comparing with the height last painted makes a change under a pixel cost
    // nothing. The rectangle grown by one pixel is the same one paintEvent checks to take its
    // bar-only path.
    const int px = int(std::lround(bar.height() * std::pow(10.0, FLevel / 20.0)));
    if (px != FLevelPx)
        update(bar.toAlignedRect().adjusted(-1, -1, 1, 1));
}

// The stopwatch of the current call state, or null in every other state.
TStopwatch* TPhoneLine::RunningWatch() {
    switch (FStatus) {
    case psONAIR:
        return &FOnAir;
    case psPRETALK:
        return &FPretalk;
    case psHOLD:
        return &FHold;
    default:
        return nullptr;
    }
}

// The look is rebuilt only on a real state change or after Clear resets FLookMade, so Refresh can
// call this on every report. The level floor set first applies even when nothing else is redone.
void TPhoneLine::setStatus(TPhoneStatus s) {
    // These states show no level, whatever the unit reports for the line.
    if (s == psEmpty || s == psLOCKED || s == psERROR)
        FLevel = -100.f;
    if (s == FStatus && FLookMade)
        return; // nothing to redo; the chronometer keeps its own time
    FLookMade = true;
    FPrevious = FStatus;
    FStatus = s;
    switch (s) {
    case psONAIR:
    case psPRETALK:
    case psHOLD: {
        // The running state's time goes on from where it was; the others
        // pause with theirs, so a call back from hold continues its count.
        TStopwatch* run = RunningWatch();
        // Example: going from on air to hold stops the on-air watch at, say, 65 s and starts the
        // hold watch. Back on air, the count resumes from 65 s. Only a move to a state that is
        // neither a call state nor the error state resets all three.
        for (TStopwatch* w : {&FOnAir, &FPretalk, &FHold})
            if (w == run)
                w->Start();
            else
                w->Stop();
        // The timer is started only if idle, so moving between call states keeps the tick phase.
        if (!FChronoTimer.isActive())
            FChronoTimer.start();
        break;
    }
    case psERROR:
        // The times are left as they are, running or not: a controller that
        // reports a passing error on a call on air has not ended the call,
        // and its time goes on counting. Key 4 shows no time meanwhile.
        FChronoTimer.stop();
        break;
    default:
        FChronoTimer.stop();
        for (TStopwatch* w : {&FOnAir, &FPretalk, &FHold})
            w->Reset();
        break;
    }
    // ShowKeys reads the running watch for key 4's time, so it comes after the Start and Stop
    // calls above.
    ShowKeys();
    update();
}

// Fills the header colours, the state word and the four key looks from FStatus and the public
// colour fields. In a call state, key 4 carries the running watch's time as text instead of the
// dial-pad icon.
void TPhoneLine::ShowKeys() {
    const QColor white(Qt::white), black(Qt::black);
    auto key = [this](int k, const char* label, const char* icon, bool shown, QColor text, QColor bar) {
        FKeys[static_cast<size_t>(k - 1)] =
            TKeyLook{QString::fromLatin1(label), QString::fromLatin1(icon), shown, text, bar};
    };
    auto drop = [&](int k, const char* label, const char* icon, bool shown = true) {
        // Key 1 takes the empty-state text colour on a black bar in every state.
        key(k, label, icon, shown, TxtEmpty, black);
    };
    auto pretalk = [&](int k, bool shown = true, const char* icon = "icon-perm_phone_msg") {
        key(k, "pretalk", icon, shown, TxtPretalk, BgPretalk);
    };
    auto onair = [&](int k, bool shown = true, const char* icon = "icon-phone_in_talk") {
        key(k, "onair", icon, shown, TxtOnAir, BgOnair);
    };
    auto hold = [&](int k) { key(k, "hold", "icon-phone_paused", true, TxtHold, BgHold); };
    auto set = [&] { key(4, "set", "icon-dialpad", true, TxtReady, BgReady); };
    auto chrono = [&](const TStopwatch& w, QColor text, QColor bar) {
        // The time stands in the icon field. PaintKey draws it as text whenever the icon lookup
        // gives the string back unchanged.
        FKeys[3] = TKeyLook{QStringLiteral("chrono"), Clock(w.ElapsedMs()), true, text, bar};
    };

    switch (FStatus) {
    case psEmpty:
        // An empty line has no state word. Keys 1 to 3 are built but hidden, so only the dial key
        // reacts to a touch.
        FHeader = BgEmpty, FHeaderText = white, FStateWord = QString();
        drop(1, "drop", "icon-call_end", false);
        pretalk(2, false);
        onair(3, false);
        set();
        break;
    case psReady:
    case psLOCKED:
        FHeader = BgReady, FHeaderText = white, FStateWord = QStringLiteral("ready");
        drop(1, "clear", "icon-settings_phone");
        pretalk(2);
        onair(3);
        set();
        break;
    case psONAIR:
        FHeader = BgOnair, FHeaderText = white, FStateWord = QStringLiteral("onair");
        drop(1, "drop", "icon-call_end");
        pretalk(2);
        hold(3);
        chrono(FOnAir, TxtOnAir, BgOnair);
        break;
    case psPRETALK:
        FHeader = BgPretalk, FHeaderText = white, FStateWord = QStringLiteral("pretalk");
        drop(1, "drop", "icon-call_end");
        hold(2);
        onair(3);
        chrono(FPretalk, TxtPretalk, BgPretalk);
        break;
    case psHOLD:
        FHeader = BgHold, FHeaderText = white, FStateWord = QStringLiteral("hold");
        drop(1, "drop", "icon-call_end");
        pretalk(2);
        onair(3);
        chrono(FHold, TxtHold, BgHold);
        break;
    case psINCOMING_CALL:
    case psCALLING:
        // Incoming and outgoing calls in progress get a white header with black text, unlike the
        // state-coloured headers of the other states.
        FHeader = white, FHeaderText = black;
        FStateWord = FStatus == psCALLING ? QStringLiteral("working") : QStringLiteral("incoming");
        drop(1, "clear", "icon-settings_phone");
        pretalk(2);
        onair(3);
        set();
        break;
    case psERROR:
    default:
        FHeader = kGrey, FHeaderText = white, FStateWord = QStringLiteral("error");
        // The error look hides keys 1 to 3 with empty icons and keeps key 4. Every bar, key 4's
        // included, turns grey.
        drop(1, "drop", "", false);
        pretalk(2, false, "");
        onair(3, false, "");
        set();
        for (auto& k : FKeys)
            k.barColour = kGrey;
        break;
    }
}

// Rewrites only key 4's time and repaints only that key. A tick in a state with no running watch
// does nothing.
void TPhoneLine::ChronoTick() {
    if (const TStopwatch* w = RunningWatch()) {
        FKeys[3].icon = Clock(w->ElapsedMs());
        update(Geometry().keys[3].toAlignedRect());
    }
}

void TPhoneLine::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float X, float Y) {
    QWidget* root = window();
    // Positions arrive in window coordinates and are mapped into the widget before hit testing. A
    // widget that is its own window uses them as given.
    TouchAt(root && root != this ? mapFrom(root, QPointF(X, Y)) : QPointF(X, Y));
}

void TPhoneLine::TouchAt(QPointF local) {
    const ITalvoPhoneLineUnitPtr unit = Unit();
    // These are the same bounds Refresh checks, so Dial and the key actions below can index the
    // unit's lines.
    if (!unit || FLineNumber < 1 || FLineNumber > unit->GetLineCount() || FLineNumber > kMaxPhoneLines)
        return;
    const int key = Geometry().KeyAt(local);
    // A key this state does not show does nothing: a finger on the blank
    // right side of an idle line must never drop a call or put one on air.
    if (key != 0 && !FKeys[static_cast<size_t>(key - 1)].shown)
        return;
    const int line = FLineNumber;
    // Key 1 clears a ready or locked line and drops any other. Key 2 moves to pretalk, or to hold
    // from pretalk. Key 3 puts the line on air, or on hold from on air. A touch outside the keys
    // toggles between on air and hold.
    switch (key) {
    case 1:
        if (FStatus == psReady || FStatus == psLOCKED)
            unit->DoClear(line);
        else
            unit->DoDrop(line);
        break;
    case 2:
        switch (FStatus) {
        case psReady:
        case psLOCKED:
            unit->DoCall(line, psPRETALK);
            break;
        case psONAIR:
        case psHOLD:
            unit->DoPretalk(line);
            break;
        case psPRETALK:
            unit->DoHold(line);
            break;
        case psINCOMING_CALL:
            unit->DoAcceptCall(line, psPRETALK);
            break;
        default:
            break;
        }
        break;
    case 3:
        switch (FStatus) {
        case psReady:
        case psLOCKED:
            unit->DoCall(line, psONAIR);
            break;
        case psONAIR:
            unit->DoHold(line);
            break;
        case psINCOMING_CALL:
            unit->DoAcceptCall(line, psONAIR);
            break;
        default:
            // Reached from pretalk, hold or calling, the states where key 3 is shown and not
            // handled above.
            unit->DoOnAir(line);
            break;
        }
        break;
    case 4:
        // Key 4 dials only on a ready or empty line. It is also shown on locked, incoming, calling
        // and error lines, where a touch does nothing.
        if (FStatus == psReady || FStatus == psEmpty)
            Dial(unit);
        break;
    default:
        if (FStatus == psONAIR)
            unit->DoHold(line);
        else if (FStatus == psHOLD)
            unit->DoOnAir(line);
        break;
    }
}

// The request carries the line's label, the widget's colours and the unit's redial number. The pad
// opens without waiting, and its answer arrives later through the callback.
void TPhoneLine::Dial(const ITalvoPhoneLineUnitPtr& unit) {
    const ITalvoPhoneLinePtr line = unit->Lines()[static_cast<size_t>(FLineNumber - 1)];
    // An empty slot puts a notice in the message area instead of opening the pad.
    if (!line) {
        FMessage = QStringLiteral("Not connected...");
        update();
        return;
    }
    TDialRequest req{QStringLiteral("Dial number for line ") + FText,
                     BgReady,
                     BgHold,
                     BgPretalk,
                     BgOnair,
                     line->GetQuickBis()};
    QPointer<TPhoneLine> self(this);
    FCommands->DialNumber(req, [self](TDialogManagerAction action, const QString& number) {
        // The page may have been rebuilt while the pad was open.
        if (!self || action == maCancel)
            return;
        // The unit and the line number are read again when the pad closes, not when it opened.
        const ITalvoPhoneLineUnitPtr u = self->Unit();
        if (!u)
            return;
        const QString message = QStringLiteral("Manual Call ") + number;
        // The action's position in the enum picks the status: lock gives locked, hold gives hold,
        // pretalk gives pretalk, on air gives on air. Any other action is ignored.
        static const TPhoneStatus kStatus[] = {psLOCKED, psHOLD, psPRETALK, psONAIR};
        if (action >= maLOCK && action <= maONAIR)
            u->DoUpdate(self->FLineNumber, number, kStatus[action], message);
    });
}

// A hidden key paints nothing. A label colour left fully transparent, as every text colour is by
// default, paints white. Icons are drawn 36 scaled units high.
void TPhoneLine::PaintKey(QPainter& p, const QRectF& r, const TKeyLook& k) const {
    const double s = Geometry().scale;
    const QRectF bar(r.left() + 2 * s, r.bottom() - kBarH * s, r.width() - 4 * s, kBarH * s);
    if (!k.shown)
        return;
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(QColor(255, 255, 255, 18));
    p.drawRoundedRect(r.adjusted(2 * s, 2 * s, -2 * s, -2 * s), 4 * s, 4 * s);
    const QRectF iconArea(r.left(), r.top(), r.width(), bar.top() - r.top());
    const QString glyph = TIcoMoonHelper::fromName(k.icon);
    p.setPen(k.labelColour.alpha() == 0 ? QColor(Qt::white) : k.labelColour);
    if (!k.icon.isEmpty() && glyph != k.icon) {
        p.setFont(IconFont(glyph.at(0), int(std::lround(36 * s))));
        p.drawText(iconArea, Qt::AlignCenter, glyph);
    } else if (!k.icon.isEmpty()) {
        p.setFont(Tahoma(12 * s * 1.4, true));
        p.drawText(iconArea, Qt::AlignCenter, k.icon);
    }
    p.fillRect(bar, k.barColour);
    p.setPen(k.labelColour.alpha() == 0 ? QColor(Qt::white) : k.labelColour);
    p.setFont(Tahoma(10 * s));
    p.drawText(bar, Qt::AlignCenter, k.label);
}

// Both faces are rebuilt only when the bar's size or the device pixel ratio changes. Each paint
// then copies the unlit top of the trough and the lit bottom of the lit face. Example: a 55-pixel
// bar at -6 dB lights lround(55 x 0.501) = 28 pixels, so 27 come from the trough.
void TPhoneLine::PaintLevelBar(QPainter& p, const QRectF& vu) {
    // Dark green trough, lime from the level down, black graduations every 4 px.
    const QSize size = vu.size().toSize();
    if (size.isEmpty())
        return;
    const qreal dpr = devicePixelRatioF();
    if (FBarTrough.deviceIndependentSize().toSize() != size || FBarTrough.devicePixelRatio() != dpr) {
        auto face = [&](QColor colour) {
            QPixmap face(size * dpr);
            face.setDevicePixelRatio(dpr);
            face.fill(Qt::transparent);
            QPainter fp(&face);
            fp.fillRect(QRect(QPoint(0, 0), size), colour);
            for (int y = 0; y < size.height(); y += 4)
                fp.fillRect(QRect(0, y, size.width(), 1), Qt::black);
            return face;
        };
        QColor trough = QColor::fromRgba(0xFF006400u);
        trough.setAlphaF(0.5f);
        FBarTrough = face(trough);
        FBarLit = face(QColor::fromRgba(0xFF32CD32u));
    }
    const int h = size.height();
    const int lit = std::clamp(int(std::lround(h * std::pow(10.0, FLevel / 20.0))), 0, h);
    // Recorded for Refresh, which repaints the bar only when its next height differs.
    FLevelPx = lit;
    const QPointF at = vu.topLeft();
    if (lit < h)
        p.drawPixmap(at, FBarTrough, QRectF(0, 0, size.width() * dpr, (h - lit) * dpr));
    if (lit > 0)
        p.drawPixmap(at + QPointF(0, h - lit), FBarLit,
                     QRectF(0, (h - lit) * dpr, size.width() * dpr, lit * dpr));
}

void TPhoneLine::paintEvent(QPaintEvent* e) {
    const TPhoneLineGeometry g = Geometry();
    const double s = g.scale;
    QPainter p(this);
    // This is the same rectangle Refresh invalidates for a level-only change, so such a paint
    // takes the short path below.
    const QRect barArea = g.vumeter.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (barArea.contains(e->rect())) {
        // Ten times a second only the level moves: the bar alone, over the
        // body's own shade, without laying out a single text.
        p.fillRect(e->rect(), QColor(0, 0, 0, 150));
        PaintLevelBar(p, g.vumeter);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6 * s, 6 * s);
    p.fillPath(body, QColor(0, 0, 0, 150));
    p.save();
    // The header is clipped to the rounded body, so its left corners follow the body's curve.
    p.setClipPath(body);
    p.fillRect(g.header, FHeader);
    p.restore();

    p.setPen(FHeaderText);
    p.setFont(Tahoma(28 * s, true));
    const QRectF label(g.header.left(), g.header.top(), g.header.width(), g.header.height() * 0.68);
    p.drawText(label, Qt::AlignCenter, FText);
    // The state word under the label is left out for an empty line.
    if (FStatus != psEmpty) {
        p.setFont(Tahoma(10 * s));
        p.drawText(QRectF(g.header.left(), label.bottom() - 2 * s, g.header.width(),
                          g.header.height() - label.height()),
                   Qt::AlignHCenter | Qt::AlignTop, FStateWord);
    }

    const QRectF c = g.caller.adjusted(8 * s, 4 * s, -6 * s, -4 * s);
    p.setPen(Qt::white);
    if (NumberVisible()) {
        p.setFont(Tahoma(14 * s, true));
        const QRectF top(c.left(), c.top(), c.width(), 20 * s);
        // The number is right-aligned. The caller's name is elided into what remains of the top
        // row, keeping an 8-unit gap.
        const int numberW = p.fontMetrics().horizontalAdvance(FNumber);
        p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, FNumber);
        p.drawText(
            top.adjusted(0, 0, -(numberW + 8 * s), 0), Qt::AlignLeft | Qt::AlignVCenter,
            p.fontMetrics().elidedText(FCaller.trimmed(), Qt::ElideRight, int(c.width() - numberW - 8 * s)));
    }
    if (MessageVisible()) {
        p.setFont(Tahoma(17 * s));
        const QRectF msg(c.left(), c.top() + 22 * s, c.width(), c.height() - 22 * s);
        p.setPen(QColor(235, 235, 235));
        p.drawText(msg, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FMessage, Qt::ElideRight, int(msg.width())));
    }

    // The full paint also draws the bar, so FLevelPx stays in step after any repaint.
    PaintLevelBar(p, g.vumeter);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 1; k <= 4; ++k)
        PaintKey(p, g.keys[static_cast<size_t>(k - 1)], FKeys[static_cast<size_t>(k - 1)]);
}

void RegisterPhoneWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The builder is registered once per process, however often this is called. The widget gets a
    // null commands object when the build context has no host.
    TWidgetRegistry::Register(
        QStringLiteral("phoneline"), TWidgetList::Phones, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto colour = [&](const char* key) {
                return QColor::fromRgba(layout::Colour(item, QString::fromLatin1(key)));
            };
            auto w = std::make_unique<TPhoneLine>(ctx.parent, ctx.host ? ctx.host->PhoneLines() : nullptr);
            w->setGeometry(layout::Geometry(item).toRect());
            w->BgEmpty = colour("background_empty");
            w->BgReady = colour("background_ready");
            w->BgOnair = colour("background_onair");
            w->BgPretalk = colour("background_pretalk");
            w->BgHold = colour("background_hold");
            w->TxtEmpty = colour("textcolor_empty");
            w->TxtReady = colour("textcolor_ready");
            w->TxtOnAir = colour("textcolor_onair");
            w->TxtPretalk = colour("textcolor_pretalk");
            w->TxtHold = colour("textcolor_hold");
            w->SetText(json::String(item, QStringLiteral("text")));
            w->SetHardwareUID(json::String(item, QStringLiteral("hardware.hardware.uid")));
            w->SetLineNumber(json::Int(item, QStringLiteral("hardware.item.uid")));
            // The colours above decide the look: redo it for the error state
            // every new widget shows until its first refresh.
            w->Clear();
            w->show();
            return w;
        });
}
