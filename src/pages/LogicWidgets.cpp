/*
 * Draws the layout's logic-port plates and ties them to console events. TLogicPlate holds what
 * both kinds share: a caption header, a body below it, and a pin parsed from the unit id. TakePort
 * compares each port record against that pin and repaints only the body when the state changes.
 * TGPIComponent shows the state as a lamp with status text. TGPOComponent shows ON and OFF halves,
 * and on a press it hands an event to a callback according to its trigger name. The builders
 * register both kinds and read their fields from layout items. For a GPO built with a host, that
 * callback goes to the host's logic.
 */
#include "LogicWidgets.h"

#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace lumetra;

namespace {
// The header takes 20/53 of the plate height. At a height of 106 it is 40 px; at 30 the ratio
// gives 11.3, and the 14 px floor in HeaderRect applies.
constexpr qreal kDesignHeight = 53.0;
constexpr qreal kDesignHeader = 20.0;

// The pixel size is rounded and never drops below 8, so very small plates still get readable text.
QFont Tahoma(qreal pixelSize, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(qMax(8, int(std::lround(pixelSize))));
    f.setBold(bold);
    return f;
}

// A rectangle with only its bottom corners rounded.
QPainterPath BottomRounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    // The radius is clamped to half the shorter side so the two corner curves cannot cross. For a
    // 20×6 rectangle with radius 7, rr is 3.
    const qreal rr = qMin(radius, qMin(r.width(), r.height()) / 2);
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - rr);
    path.quadTo(r.bottomRight(), QPointF(r.right() - rr, r.bottom()));
    path.lineTo(r.left() + rr, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - rr));
    path.closeSubpath();
    return path;
}
} // namespace

TLogicPlate::TLogicPlate(QWidget* parent) : QWidget(parent) {}

void TLogicPlate::SetCaption(const QString& c) {
    FCaption = c;
    update();
}

void TLogicPlate::SetUnitId(const QString& id) {
    FUnitId = id;
    // An id without "-" keeps the earlier pin.
    FPin = TLogicPin::Parse(id, FPin);
}

qreal TLogicPlate::Radius() const {
    // The radius is 8 px, or a quarter of the height on short plates: at a height of 20 it is 5.
    return qMin<qreal>(8.0, height() / 4.0);
}

QRectF TLogicPlate::HeaderRect() const {
    const qreal h = std::round(qMax<qreal>(14.0, height() * kDesignHeader / kDesignHeight));
    return QRectF(0, 0, width(), qMin<qreal>(h, height()));
}

QRectF TLogicPlate::BodyRect() const {
    const QRectF hr = HeaderRect();
    // The body is inset 2 px on the left, right and bottom, and starts where the header ends. Its
    // height is 0 when the plate is no taller than the header plus 2.
    return QRectF(2, hr.bottom(), width() - 4, qMax<qreal>(0.0, height() - hr.height() - 2));
}

// Returns whether the record belongs to this pin's port. FState changes only here, so what the
// plate shows always follows the node's report, never the press.
bool TLogicPlate::TakePort(int index, const TGPIOPort& port) {
    bool matched = false;
    const bool state = FPin.Read(index, port, matched);
    if (!matched)
        return false;
    // A node repeats every port's state: only a change of this pin shows, and
    // only in the lamp below the caption.
    if (state != FState) {
        FState = state;
        update(BodyRect().toAlignedRect());
    }
    return true;
}

void TLogicPlate::PaintPlate(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset puts the 1 px outline on pixel centres, so it draws sharp.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(0, 0, 0, 200), 1.0));
    p.setBrush(BackgroundColor);
    p.drawRoundedRect(r, Radius(), Radius());
    // A faint sheen on the header, as on a moulded key cap.
    const QRectF hr = HeaderRect().adjusted(1, 1, -1, 0);
    QLinearGradient sheen(hr.topLeft(), hr.bottomLeft());
    sheen.setColorAt(0, QColor(255, 255, 255, 40));
    sheen.setColorAt(1, QColor(255, 255, 255, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(sheen);
    p.drawRoundedRect(hr, Radius() - 1, Radius() - 1);
    p.setPen(Qt::white);
    p.setFont(Tahoma(HeaderRect().height() * 0.65, true));
    // The caption is elided to the header width less the 6 px padding on each side.
    p.drawText(HeaderRect().adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(FCaption, Qt::ElideRight, int(HeaderRect().width()) - 12));
}

// ---------------------------------------------------------------- GPI

TGPIComponent::TGPIComponent(QWidget* parent) : TLogicPlate(parent) {}

void TGPIComponent::SetGPIPort(int Index, const TGPIOPort& port) {
    TakePort(Index, port);
}

void TGPIComponent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintPlate(p);
    const QRectF zone = BodyRect().adjusted(0, 0, 0, 0);
    const QColor fill = FState ? BackgroundColorOn : BackgroundColorOff;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(BottomRounded(zone, Radius() - 1));
    if (FState) {
        // A lit lamp glows from its centre.
        QRadialGradient glow(zone.center(), zone.width() / 2);
        glow.setColorAt(0, QColor(255, 255, 255, 70));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setBrush(glow);
        p.drawPath(BottomRounded(zone, Radius() - 1));
    }
    // Dark text on a light lamp, light text on a dark one.
    p.setPen(fill.lightnessF() > 0.6 ? QColor(20, 20, 20) : QColor(Qt::white));
    p.setFont(Tahoma(zone.height() * 0.55, true));
    p.drawText(zone, Qt::AlignCenter | Qt::TextSingleLine, StatusText());
}

// ---------------------------------------------------------------- GPO

TGPOComponent::TGPOComponent(QWidget* parent) : TLogicPlate(parent), FPulse(this) {
    // When the pulse fires, the GPO reports off, whichever state the press sent.
    FPulse.OnFire = [this] { Raise(false); };
}

void TGPOComponent::SetGPOPort(int Index, const TGPIOPort& port) {
    TakePort(Index, port);
}

// Without a callback, for instance a GPO built with no host, a press only repaints.
void TGPOComponent::Raise(bool status) {
    if (FOnGPOEvent)
        FOnGPOEvent(ConsoleID, UnitId(), status);
}

// Trigger names are matched case-insensitively after trimming. An unknown trigger sends nothing.
// ON/OFF and the pulses send the inverse of the last reported state. TAP sends on, and the release
// sends off.
void TGPOComponent::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, float, float) {
    FPressed = true;
    update();
    const QString t = Trigger.trimmed();
    auto is = [&](const char* name) { return t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("ON/OFF")) {
        Raise(!FState);
    } else if (is("Pulse 100ms") || is("Pulse 500ms")) {
        Raise(!FState);
        FPulse.Start(is("Pulse 100ms") ? ShortPulseMs : LongPulseMs);
    } else if (is("TAP")) {
        Raise(true);
    }
}

void TGPOComponent::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, float, float) {
    FPressed = false;
    update();
    // Only TAP reports on release. The other triggers end with their press or their pulse.
    if (Trigger.trimmed().compare(QLatin1String("TAP"), Qt::CaseInsensitive) == 0)
        Raise(false);
}

void TGPOComponent::mousePressEvent(QMouseEvent* e) {
    // Buttons other than the left one go to QWidget's default handling.
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    MouseDown(e->button(), e->modifiers(), float(e->position().x()), float(e->position().y()));
    e->accept();
}

void TGPOComponent::mouseReleaseEvent(QMouseEvent* e) {
    // A release with no press recorded here is passed on, so TAP never sends off without having
    // sent on.
    if (e->button() != Qt::LeftButton || !FPressed)
        return QWidget::mouseReleaseEvent(e);
    MouseUp(e->button(), e->modifiers(), float(e->position().x()), float(e->position().y()));
    e->accept();
}

void TGPOComponent::paintEvent(QPaintEvent*) {
    QPainter p(this);
    PaintPlate(p);
    const QRectF body = BodyRect();
    const qreal half = body.width() / 2;
    const QRectF on(body.left(), body.top(), half, body.height());
    const QRectF off(body.left() + half, body.top(), body.width() - half, body.height());
    const qreal r = Radius() - 1;

    // The active half is lit in its colour; the other shows only its legend.
    p.setPen(Qt::NoPen);
    // The ON half is widened by r to the right before rounding, then clipped back. This leaves
    // only its outer bottom corner rounded and keeps the corner at the divider square. The OFF
    // half mirrors this.
    QPainterPath onPath = BottomRounded(on.adjusted(0, 0, r, 0), r).intersected(QPainterPath([&] {
        QPainterPath c;
        c.addRect(on);
        return c;
    }()));
    QPainterPath offPath = BottomRounded(off.adjusted(-r, 0, 0, 0), r).intersected(QPainterPath([&] {
        QPainterPath c;
        c.addRect(off);
        return c;
    }()));
    // The inactive half gets only a faint white wash, and its legend is dimmed below.
    p.setBrush(FState ? BackgroundColorOn : QColor(255, 255, 255, 12));
    p.drawPath(onPath);
    p.setBrush(!FState ? BackgroundColorOff : QColor(255, 255, 255, 12));
    p.drawPath(offPath);
    p.setPen(QPen(QColor(0, 0, 0, 160), 1.0));
    p.drawLine(QPointF(body.left() + half, body.top() + 3), QPointF(body.left() + half, body.bottom() - 3));

    const QFont legend = Tahoma(body.height() * 0.5, true);
    p.setFont(legend);
    // Uses the same lightness rule as the GPI lamp: dark text above 0.6, white text otherwise.
    auto textOn = [](const QColor& fill) {
        return fill.lightnessF() > 0.6 ? QColor(20, 20, 20) : QColor(Qt::white);
    };
    p.setPen(FState ? textOn(BackgroundColorOn) : QColor(255, 255, 255, 110));
    p.drawText(on, Qt::AlignCenter, QStringLiteral("ON"));
    p.setPen(!FState ? textOn(BackgroundColorOff) : QColor(255, 255, 255, 110));
    p.drawText(off, Qt::AlignCenter, QStringLiteral("OFF"));

    // While pressed, a white outline frames the whole plate.
    if (FPressed) {
        p.setPen(QPen(QColor(255, 255, 255, 180), 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Radius(), Radius());
    }
}

// ---------------------------------------------------------------- builders

namespace {
// Geometry is bounded by layout::Geometry, and any absent colour becomes opaque white. The unit id
// sets the pin that later port records must match.
template <typename T> void ApplyCommon(T& w, const QJsonObject& item) {
    w.setGeometry(layout::Geometry(item).toRect());
    w.BackgroundColorOff = QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundColorOff")));
    w.BackgroundColorOn = QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundColorOn")));
    w.BackgroundColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundcolor")));
    w.SetCaption(json::String(item, QStringLiteral("text")));
    w.ConsoleID = json::String(item, QStringLiteral("hardware.hardware.uid"));
    w.SetUnitId(json::String(item, QStringLiteral("hardware.item.uid")));
}
} // namespace

void RegisterLogicPortWidgets() {
    // Both kinds join the Axia widget list and stack in layout order.
    TWidgetRegistry::Register(
        QStringLiteral("gpi"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TGPIComponent>(ctx.parent);
            ApplyCommon(*w, item);
            w->StatusOn = json::String(item, QStringLiteral("textOn"));
            w->StatusOff = json::String(item, QStringLiteral("textOff"));
            return w;
        });
    TWidgetRegistry::Register(
        QStringLiteral("gpo"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TGPOComponent>(ctx.parent);
            ApplyCommon(*w, item);
            w->Trigger = json::String(item, QStringLiteral("trigger.name"));
            // A GPO built without a host gets no callback.
            if (IPageHost* host = ctx.host)
                w->SetOnGPOEvent([host](const QString& uid, const QString& gpo, bool status) {
                    // Forwards the console uid, this GPO's unit id and the requested state.
                    host->Logic().OnGPOManualEvent(uid, gpo, status);
                });
            return w;
        });
}
