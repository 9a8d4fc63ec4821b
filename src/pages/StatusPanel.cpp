/*
 * Lays out and paints a lamp panel, and lights it from console events. TStatusPanelGeometry scales
 * every part from the panel's height relative to a 77px design. Switch filters events by console
 * UID and by the trigger name, then SetLit repaints. The setters repaint only when a value
 * changes.
 */
#include "StatusPanel.h"

#include "IconNames.h"
#include "PanelPainting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

using namespace lumetra;

namespace {
// Proportions of the panel as designed at 320 x 77.
constexpr double kDesignHeight = 77.0;
constexpr double kSquareWidth = 40.0;
constexpr double kTextPx = 28.0;

// Only three actions have names; any other action returns an empty string, which Switch then
// ignores.
QString EventName(TFusionAction event) {
    switch (event) {
    case faONAIR:
        return QStringLiteral("ONAIR");
    case faPREVIEW:
        return QStringLiteral("PREVIEW");
    case faTALKBACK:
        return QStringLiteral("TALKBACK");
    default:
        return {};
    }
}
} // namespace

// Everything scales by height/77. At 320x77: scale is 1, the square is 40 wide, pad is 10, the
// text starts at x=50 and is 260 wide, textPx is 28 and iconPx is 24. At height 154 these become
// 80, 20, x=100 with width 200, 56 and 48. The square never exceeds the width, the text width
// never goes below 0, and both pixel sizes never go below 6.
TStatusPanelGeometry TStatusPanelGeometry::For(QSizeF size) {
    TStatusPanelGeometry g;
    const double scale = size.height() / kDesignHeight;
    const double squareW = qMin(size.width(), std::round(kSquareWidth * scale));
    g.square = QRectF(0, 0, squareW, size.height());
    const double pad = std::round(10 * scale);
    g.text = QRectF(squareW + pad, 0, qMax(0.0, size.width() - squareW - 2 * pad), size.height());
    g.textPx = qMax(6, int(std::lround(kTextPx * scale)));
    g.iconPx = qMax(6, int(std::lround(squareW * 0.6)));
    return g;
}

TStatusPanel::TStatusPanel(QWidget* parent) : QWidget(parent), BackgroundColorON(Qt::white) {
    // Starts at the design size.
    resize(320, 77);
}

void TStatusPanel::SetText(const QString& t) {
    if (FText == t)
        return;
    FText = t;
    update();
}

void TStatusPanel::SetIcon(const QString& glyph) {
    if (FIcon == glyph)
        return;
    FIcon = glyph;
    update();
}

void TStatusPanel::SetLit(bool lit) {
    if (FLit == lit)
        return;
    FLit = lit;
    update();
}

void TStatusPanel::Switch(TFusionAction event, const IConsoleUnitPtr& device, bool status) {
    if (!device || device->GetUID() != FConsoleID)
        return;
    const QString name = EventName(event);
    // The trigger is matched without regard to case, so a trigger of "onair" matches faONAIR.
    if (name.isEmpty() || FTrigger.compare(name, Qt::CaseInsensitive) != 0)
        return;
    SetLit(status);
}

void TStatusPanel::paintEvent(QPaintEvent*) {
    const TStatusPanelGeometry g = TStatusPanelGeometry::For(size());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The corner radius is 10% of the shorter side.
    const double radius = qMin(width(), height()) * 0.1;
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath body;
    body.addRoundedRect(all, radius, radius);

    p.fillPath(body, CurrentBackground());
    if (FLit) {
        // A lit sign glows from within: brighter at the centre, a soft top sheen.
        QLinearGradient sheen(all.topLeft(), all.bottomLeft());
        sheen.setColorAt(0.0, QColor(255, 255, 255, 70));
        sheen.setColorAt(0.45, QColor(255, 255, 255, 10));
        sheen.setColorAt(1.0, QColor(0, 0, 0, 60));
        p.fillPath(body, sheen);
    }
    // Clipping to the square paints only the left part of the rounded body, so the square keeps
    // the body's rounded left corners and is always in BackgroundColorON.
    p.save();
    p.setClipRect(g.square);
    p.fillPath(body, BackgroundColorON);
    p.restore();
    // Lit, the square and the body share a colour: a seam keeps them apart.
    p.setPen(QPen(QColor(0, 0, 0, 70), 1.0));
    p.drawLine(QPointF(g.square.right() + 0.5, all.top() + 1),
               QPointF(g.square.right() + 0.5, all.bottom() - 1));
    // The outline takes a lighter shade of the lit colour when lit, and a faint white otherwise.
    p.setPen(QPen(FLit ? BackgroundColorON.lighter(140) : QColor(255, 255, 255, 35), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);

    p.setPen(CurrentText());
    if (!FIcon.isEmpty()) {
        // Only the first character chooses the icon font, but the whole FIcon string is drawn.
        p.setFont(IconFont(FIcon.at(0), g.iconPx));
        p.drawText(g.square, Qt::AlignCenter, FIcon);
    }
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(g.textPx);
    p.setFont(f);
    // The text is right-aligned and is not cut, so long text can run past its box.
    p.drawText(g.text, Qt::AlignRight | Qt::AlignVCenter, FText);
}
