/*
 * Draws a processing zone panel: a rounded dark body, an icon square in the zone's colour, a name
 * on the first line and a preset name on the second. The body's fill fades to the zone's colour
 * while the panel is pressed. A press, from the mouse or from RoleTouchDown, animates the fill in.
 * The release animates it out and asks the host's dialogs for a preset selection on this widget.
 * ShowPreset sets the second line and whether that preset is current; a non-current one is drawn
 * faded and italic with a tag beneath.
 */
#include "ProcessingZone.h"

#include "IconNames.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

using namespace lumetra;

namespace {
// The resting fill: black at 80 percent opacity. The press animation runs between it and the
// background colour.
const QColor kIdleFill = QColor(0, 0, 0, int(0.8 * 255));

QFont Tahoma(int px, bool bold) {
    QFont f(QStringLiteral("Tahoma"));
    // The pixel size is kept at 1 or more, so a very small panel still yields a valid font.
    f.setPixelSize(qMax(1, px));
    f.setBold(bold);
    return f;
}
} // namespace

TProcessingZone::TProcessingZone(QWidget* parent, IPageHost* host)
    : QWidget(parent), FHost(host), FFill(kIdleFill) {
    resize(294, 100);
    // The animation is owned by the widget and repaints with each intermediate colour as it
    // arrives.
    FAnim = new QVariantAnimation(this);
    FAnim->setDuration(200);
    connect(FAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        FFill = v.value<QColor>();
        update();
    });
}

void TProcessingZone::SetLine1(const QString& v) {
    FLine1 = v;
    update();
}

void TProcessingZone::SetLine2(const QString& v) {
    FLine2 = v;
    update();
}

void TProcessingZone::SetIcon(const QString& glyph) {
    FIcon = glyph;
    update();
}

void TProcessingZone::SetCurrent(bool v) {
    FCurrent = v;
    update();
}

void TProcessingZone::ShowPreset(const QString& name, bool current) {
    FLine2 = name;
    FCurrent = current;
    update();
}

void TProcessingZone::SetBackgroundColor(const QColor& c) {
    FBackground = c;
    // While pressed, the fill follows a new background at once. Otherwise the next press fades in
    // to it.
    if (FIsDown)
        FFill = c;
    update();
}

void TProcessingZone::SetTextColor(const QColor& c) {
    FText = c;
    update();
}

void TProcessingZone::Animate(const QColor& from, const QColor& to) {
    // Stopping first lets a release during the 200 ms fade-in start the fade-out at once. That
    // fade-out begins from the full background, not from the colour reached so far.
    FAnim->stop();
    FAnim->setStartValue(from);
    FAnim->setEndValue(to);
    FAnim->start();
}

void TProcessingZone::SetIsDown(bool v) {
    // A repeated press or release does nothing, so a running fade is not restarted.
    if (v == FIsDown)
        return;
    FIsDown = v;
    if (v)
        Animate(kIdleFill, FBackground);
    else
        Animate(FBackground, kIdleFill);
}

bool TProcessingZone::RoleTouchDown(QPointF) {
    SetIsDown(true);
    return true;
}

bool TProcessingZone::RoleTouchUp(QPointF) {
    SetIsDown(false);
    // A preset selection is asked for on every release, with this zone passed to the dialogs.
    if (FHost)
        FHost->Dialogs().PresetSelection(this);
    return true;
}

void TProcessingZone::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        RoleTouchDown(e->position());
}

void TProcessingZone::mouseReleaseEvent(QMouseEvent* e) {
    // A release with no press recorded on this widget does nothing.
    if (e->button() == Qt::LeftButton && FIsDown)
        RoleTouchUp(e->position());
}

void TProcessingZone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);

    // A soft glow of the zone's colour around the panel.
    for (int i = 3; i >= 1; --i) {
        QColor glow = FBackground;
        glow.setAlpha(18 * (4 - i));
        p.setPen(QPen(glow, i * 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 6, 6);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(FFill);
    p.drawRoundedRect(r, 6, 6);

    // The icon square is centred vertically and never taller than the panel less 8 pixels.
    const qreal side = qMin<qreal>(kIconSquare, r.height() - 8);
    const QRectF square(r.left() + 4, r.top() + (r.height() - side) / 2, side, side);
    p.setBrush(FBackground);
    p.drawRoundedRect(square, 4, 4);
    if (!FIcon.isEmpty()) {
        p.setPen(Qt::black);
        p.setFont(IconFont(FIcon.at(0), qMin(32, int(side * 0.7))));
        p.drawText(square, Qt::AlignCenter, FIcon);
    }

    const QRectF text(square.right() + 10, r.top() + 4, r.right() - square.right() - 16, r.height() - 8);
    const qreal h1 = text.height() * 0.52;
    QFont f1 = Tahoma(qMin(24, int(h1 * 0.75)), true);
    p.setFont(f1);
    p.setPen(FText);
    p.drawText(QRectF(text.left(), text.top(), text.width(), h1), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f1).elidedText(FLine1, Qt::ElideRight, int(text.width())));

    const QRectF line2(text.left(), text.top() + h1, text.width(), text.height() - h1);
    QFont f2 = Tahoma(qMin(20, int(line2.height() * (FCurrent ? 0.7 : 0.5))), false);
    QColor c2 = FText;
    if (!FCurrent) {
        // The preset may have changed since: say so, and keep the last one readable.
        c2.setAlphaF(0.55f);
        f2.setItalic(true);
        QFont tag = Tahoma(qMax(9, int(line2.height() * 0.32)), true);
        p.setFont(tag);
        p.setPen(QColor(0xFF, 0x6B, 0x5B));
        p.drawText(
            QRectF(line2.left(), line2.top() + line2.height() * 0.55, line2.width(), line2.height() * 0.45),
            Qt::AlignLeft | Qt::AlignVCenter, kNotCurrent.toUpper());
    }
    p.setFont(f2);
    p.setPen(c2);
    const QRectF presetRect =
        FCurrent ? line2 : QRectF(line2.left(), line2.top(), line2.width(), line2.height() * 0.55);
    p.drawText(presetRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(f2).elidedText(FLine2, Qt::ElideRight, int(text.width())));
}

// The builder is registered once per process, however often this is called. The item's hardware
// fields go to deviceUID and ProcessorUID, with -1 passed as ProcessorUID's default.
void RegisterProcessingWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;
    TWidgetRegistry::Register(
        QStringLiteral("processing"), TWidgetList::Processings, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TProcessingZone>(ctx.parent, ctx.host);
            w->setGeometry(layout::Geometry(item).toRect());
            w->SetLine1(json::String(item, QStringLiteral("name")));
            w->SetLine2(QString());
            w->deviceUID = json::String(item, QStringLiteral("hardware.hardware.uid"));
            w->ProcessorUID = json::Int(item, QStringLiteral("hardware.item.uid"), -1);
            w->SetIcon(layout::Glyph(item, QStringLiteral("icon")));
            w->SetTextColor(QColor::fromRgba(layout::Colour(item, QStringLiteral("textcolor"))));
            w->SetBackgroundColor(QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundcolor"))));
            w->show();
            return w;
        });
}
