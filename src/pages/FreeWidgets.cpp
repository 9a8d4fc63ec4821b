/*
 * Defines two decoration widgets and the factories that build them from layout items, and both
 * widgets ignore the mouse. The rectangle paints a filled, optionally outlined rounded box, unless
 * the page's backdrop has taken over its drawing. The text label sizes itself to its text, so a
 * layout gives it only a position.
 */
#include "FreeWidgets.h"

#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

using namespace lumetra;

TFreeRectangle::TFreeRectangle(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TFreeRectangle::paintEvent(QPaintEvent*) {
    if (FDrawnByBackdrop)
        return;
    QPainter p(this);
    PaintOn(p);
}

void TFreeRectangle::PaintOn(QPainter& p) const {
    p.setRenderHint(QPainter::Antialiasing);
    const double half = StrokeThickness / 2.0;
    // The rectangle is inset by half the stroke, so the pen, centred on the path, stays inside the
    // widget: a 4 px border is drawn 2 px in.
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setBrush(Fill);
    // A zero or negative thickness draws the fill alone, with no outline.
    if (StrokeThickness > 0)
        p.setPen(QPen(Stroke, StrokeThickness));
    else
        p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, Radius, Radius);
}

TFreeText::TFreeText(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TFreeText::SetText(const QString& t) {
    FText = t;
    FitToText();
    update();
}

void TFreeText::SetTextFont(const QFont& f) {
    setFont(f);
    FitToText();
}

void TFreeText::SetColor(const QColor& c) {
    FColor = c;
    update();
}

void TFreeText::FitToText() {
    const QFontMetrics fm(font());
    const QSize s = fm.size(0, FText);
    // QFontMetrics::size with no flags measures every line of a multi-line text. The 2 px extra
    // width and the 1 x 1 minimum keep the widget at least one pixel in size even with empty text.
    resize(qMax(1, s.width() + 2), qMax(1, s.height()));
}

void TFreeText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(FColor);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignBottom, FText);
}

void RegisterBasicWidgets() {
    // A function-local flag makes repeated calls register the two types only once.
    static bool done = false;
    if (done)
        return;
    done = true;

    TWidgetRegistry::Register(
        QStringLiteral("freerectangle"), TWidgetList::StdObjects, TStacking::ToBack,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TFreeRectangle>(ctx.parent);
            w->setGeometry(layout::Geometry(item).toRect());
            // Both opacities default to 1 and are folded into the colours' alpha by WithAlpha.
            const double alpha = json::Number(item, QStringLiteral("alpha"), 1.0);
            const double borderAlpha = json::Number(item, QStringLiteral("borderalpha"), 1.0);
            w->Fill = QColor::fromRgba(
                layout::WithAlpha(layout::Colour(item, QStringLiteral("backgroundcolor")), alpha));
            w->Stroke = QColor::fromRgba(
                layout::WithAlpha(layout::Colour(item, QStringLiteral("bordercolor")), borderAlpha));
            w->StrokeThickness = json::Number(item, QStringLiteral("bordersize"), 0.0);
            w->Radius = json::Number(item, QStringLiteral("radius"), 0.0);
            return w;
        });

    TWidgetRegistry::Register(
        QStringLiteral("freetext"), TWidgetList::StdObjects, TStacking::ToFront,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TFreeText>(ctx.parent);
            const QRectF g = layout::Geometry(item);
            // Only the position is taken from the item; the size follows the text through
            // FitToText.
            w->move(g.topLeft().toPoint());
            QFont f(QStringLiteral("Tahoma"));
            f.setBold(json::Bool(item, QStringLiteral("fontbold")));
            f.setItalic(json::Bool(item, QStringLiteral("fontitalic")));
            const int size =
                static_cast<int>(std::lround(json::Int(item, QStringLiteral("fontsize"), 0) * 1.01));
            f.setPixelSize(qMax(1, size));
            w->SetTextFont(f);
            w->SetColor(QColor::fromRgba(layout::Colour(item, QStringLiteral("textcolor"))));
            w->SetText(json::String(item, QStringLiteral("text")));
            return w;
        });
}
