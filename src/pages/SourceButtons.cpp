/*
 * Draws two touch buttons that open a console's dialogs through the page host, and registers their
 * builders. TSourceSelector shows one fader channel's number and name and opens the source
 * selection; TProfileButtonList shows the console's profile name and opens the profile selection.
 * Both show a pressed look on touch-down and act on touch-up, and a left mouse button is routed
 * into the same two role methods. Console reports arrive through SetChannel and SetProfile, which
 * repaint only when the shown name changes. RegisterSourceButtonWidgets reads geometry, colours
 * and ids from a layout item before the widget is shown.
 */
#include "SourceButtons.h"

#include "IconNames.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

using namespace lumetra;

namespace {
// Sizes are set in pixels rather than points, so text scales with widget pixels rather than with
// screen resolution.
QFont Font(const char* family, int pixelSize, bool bold) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// The selector's fill while it is not pressed; the pressed fill comes from BackgroundColorON.
const QColor kIdleBackground = QColor::fromRgba(0x8F000000u);
// Takes only the first character of the looked-up glyph. An unknown name yields a space, so
// IconFont and drawText always get a character.
QChar Glyph(const char* name) {
    const QString g = TIcoMoonHelper::fromName(QString::fromLatin1(name));
    return g.isEmpty() ? QChar(u' ') : g.at(0);
}
} // namespace

// ---------------------------------------------------------------- source selector

TSourceSelector::TSourceSelector(QWidget* parent, IPageHost* host) : QWidget(parent), FHost(host) {}

// The early return skips a repaint when the state is unchanged, for example on a repeated
// touch-down.
void TSourceSelector::SetIsDown(bool down) {
    if (FIsDown == down)
        return;
    FIsDown = down;
    update();
}

void TSourceSelector::SetChannel(const TConsoleChannel& channel) {
    // Every fader report of the console comes here, a dozen a second while
    // faders move: only a new name for this selector's fader shows anything.
    if (channel.id != SourceId || channel.name == FText)
        return;
    FText = channel.name;
    update();
}

// Touch-down only changes the look and returns true in every case; the dialog waits for the lift.
bool TSourceSelector::RoleTouchDown(QPointF) {
    SetIsDown(true);
    return true;
}

// The pressed look is cleared before the dialog opens. Without a host, only the look changes.
bool TSourceSelector::RoleTouchUp(QPointF) {
    SetIsDown(false);
    if (FHost)
        FHost->Dialogs().SourceSelection(ConsoleId, SourceId);
    return true;
}

void TSourceSelector::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        RoleTouchDown(e->position());
}

// Acting only when FIsDown is set means a left release opens the dialog only after a left press on
// this button.
void TSourceSelector::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && FIsDown)
        RoleTouchUp(e->position());
}

void TSourceSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1px pen on pixel centres inside the widget, so the
    // rounded border is not clipped at the edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255, FIsDown ? 160 : 50), 1));
    p.setBrush(FIsDown ? BackgroundColorON : kIdleBackground);
    p.drawRoundedRect(r, 6, 6);
    const QColor text = FIsDown ? TextColorON : QColor(Qt::white);
    // The padding is width/20, capped at 10. For example, 120px wide gives 6 and 300px wide gives
    // 10.
    const qreal pad = qMin<qreal>(10, width() / 20.0);

    // Channel number top left, a small input glyph top right, then the name.
    p.setPen(text);
    p.setFont(Font("Tahoma", 14, true));
    // The top row is 18px tall, starting at y=4. The name fills the space from the row's bottom to
    // 4px above the widget's bottom: at height 60 the top row spans 4..22 and the name spans
    // 22..56.
    const QRectF top(pad, 4, width() - 2 * pad, 18);
    p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter, QString::number(SourceId));
    QColor dim = text;
    // Dimming to 60% alpha keeps the input glyph secondary to the channel number in both states.
    dim.setAlphaF(0.6f);
    p.setPen(dim);
    p.setFont(IconFont(Glyph("icon-input"), 16));
    p.drawText(top, Qt::AlignRight | Qt::AlignVCenter, QString(Glyph("icon-input")));
    p.setPen(text);
    p.setFont(Font("Tahoma", 20, true));
    const QRectF name(pad, top.bottom(), width() - 2 * pad, height() - top.bottom() - 4);
    // Long names are cut at the end to fit the name row's width.
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FText, Qt::ElideRight, int(name.width())));
}

// ---------------------------------------------------------------- profile button

TProfileButtonList::TProfileButtonList(QWidget* parent, IPageHost* host) : QWidget(parent), FHost(host) {}

// Ignores a null device, a report from any other console, and a name that is already shown.
void TProfileButtonList::SetProfile(const IConsoleUnitPtr& device, const TProfile& profile) {
    if (!device || device->GetUID() != ConsoleId || profile.name == FName)
        return;
    FName = profile.name;
    update();
}

// Does nothing without a host; otherwise the profile dialog for this button's console opens.
void TProfileButtonList::Open() {
    if (FHost)
        FHost->Dialogs().ProfilesSelection(ConsoleId);
}

bool TProfileButtonList::RoleTouchDown(QPointF) {
    FIsDown = true;
    update();
    return true;
}

// Like the selector, this clears the pressed look before opening the dialog.
bool TProfileButtonList::RoleTouchUp(QPointF) {
    FIsDown = false;
    update();
    Open();
    return true;
}

void TProfileButtonList::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        RoleTouchDown(e->position());
}

// Requires the earlier left press, so a stray release opens nothing.
void TProfileButtonList::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && FIsDown)
        RoleTouchUp(e->position());
}

void TProfileButtonList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 255, 255, FIsDown ? 140 : 60), 1));
    p.setBrush(QColor(0, 0, 0, FIsDown ? 200 : 150));
    p.drawRoundedRect(r, 6, 6);
    // Glossy top half.
    QLinearGradient gloss(r.topLeft(), QPointF(r.left(), r.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 60));
    gloss.setColorAt(1, QColor(255, 255, 255, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(r.left() + 1, r.top() + 1, r.width() - 2, r.height() / 2), 5, 5);

    // The icon square's side is height minus 8, capped at 40, and it is centred vertically at x=6.
    // At height 30 the side is 22 and its top is at 4.
    const qreal side = qMin<qreal>(40, height() - 8);
    const QRectF square(6, (height() - side) / 2, side, side);
    p.setBrush(BackgroundColor);
    p.drawRoundedRect(square, 4, 4);
    p.setPen(TextColor);
    const QChar glyph = Glyph("icon-tune");
    // The glyph fills 75% of the square's side.
    p.setFont(IconFont(glyph, int(side * 0.75)));
    p.drawText(square, Qt::AlignCenter, QString(glyph));

    QFont f(QStringLiteral("Verdana"));
    // The font is 40% of the height, capped at 22px.
    f.setPixelSize(qMin(22, int(height() * 0.4)));
    p.setFont(f);
    // The text spans from 8px right of the square to 10px short of the right edge.
    const QRectF text(square.right() + 8, 0, width() - square.right() - 18, height());
    // Cutting on the left keeps the end of a long profile name visible against the right-aligned
    // edge.
    p.drawText(text, Qt::AlignRight | Qt::AlignVCenter,
               p.fontMetrics().elidedText(FName, Qt::ElideLeft, int(text.width())));
}

// ---------------------------------------------------------------- builders

void RegisterSourceButtonWidgets() {
    // The selector takes its console from hardware.hardware.uid and its fader number from
    // hardware.item.uid, with 0 when that is absent.
    TWidgetRegistry::Register(
        QStringLiteral("sourceselector"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TSourceSelector>(ctx.parent, ctx.host);
            w->setGeometry(layout::Geometry(item).toRect());
            w->BackgroundColorON =
                QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundColorOn")));
            w->TextColorON = QColor::fromRgba(layout::Colour(item, QStringLiteral("textColorOn")));
            w->ConsoleId = json::String(item, QStringLiteral("hardware.hardware.uid"));
            w->SourceId = json::Int(item, QStringLiteral("hardware.item.uid"), 0);
            return w;
        });
    // The profile button reads lower-case colour keys and its console from console.uid.
    TWidgetRegistry::Register(
        QStringLiteral("profiles"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TProfileButtonList>(ctx.parent, ctx.host);
            w->setGeometry(layout::Geometry(item).toRect());
            w->BackgroundColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundcolor")));
            w->TextColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("textcolor")));
            w->ConsoleId = json::String(item, QStringLiteral("console.uid"));
            return w;
        });
}
