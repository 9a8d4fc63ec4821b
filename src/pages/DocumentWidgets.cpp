/*
 * Paints the now-playing zone and drives the ticker. TMetadataZone only stores the lines and
 * picture it is given and redraws them: cover art cropped to fill, then a translucent band with
 * the two lines elided to fit. TScrollingText asks TScrollGeometry for a start, end and duration
 * whenever its text, font size or width changes. A looping QVariantAnimation then moves the text's
 * left edge between them and repaints on every value. The registration at the end wires both
 * widgets to their layout types.
 */
#include "DocumentWidgets.h"

#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

using namespace lumetra;

TMetadataZone::TMetadataZone(QWidget* parent) : QWidget(parent) {
    resize(100, 100);
}

void TMetadataZone::SetLine1(const QString& t) {
    FLine1 = t;
    update();
}

void TMetadataZone::SetLine2(const QString& t) {
    FLine2 = t;
    update();
}

void TMetadataZone::SetPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TMetadataZone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect all = rect();
    p.fillRect(all, Qt::black);
    if (!FPicture.isNull()) {
        // Cover art fills the zone; what does not fit is cropped evenly.
        const QSize scaled = FPicture.size().scaled(all.size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((all.width() - scaled.width()) / 2, (all.height() - scaled.height()) / 2),
                           scaled);
        p.drawImage(target, FPicture);
    }
    // The band is 40 pixels, or the whole height of a shorter zone. Its text area is split in two,
    // with the second line taking the odd pixel.
    const int band = qMin(kBandHeight, height());
    const QRect bandRect(0, height() - band, width(), band);
    p.fillRect(bandRect, QColor::fromRgba(0xA0000000u));
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRect text = bandRect.adjusted(6, 2, -6, -2);
    const QFontMetrics fm(f);
    p.drawText(QRect(text.left(), text.top(), text.width(), text.height() / 2),
               Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(FLine1, Qt::ElideRight, text.width()));
    p.drawText(
        QRect(text.left(), text.top() + text.height() / 2, text.width(), text.height() - text.height() / 2),
        Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(FLine2, Qt::ElideRight, text.width()));
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    // The -1 adjustment keeps the right and bottom edges of the frame inside the widget.
    p.drawRect(all.adjusted(0, 0, -1, -1));
}

TScrollGeometry TScrollGeometry::For(double textWidth, double widgetWidth) {
    TScrollGeometry g;
    g.scrolls = textWidth > widgetWidth;
    if (!g.scrolls)
        return g;
    // For example, a 400-pixel text in a 300-pixel widget starts at x 300, ends at -550 and takes
    // round(400 / 80 * 1000) = 5000 ms per pass. The minimum of 1 ms keeps XAt's modulo from
    // dividing by zero.
    g.startX = widgetWidth;
    g.endX = -(textWidth + widgetWidth / 2);
    g.durationMs = qMax(1, int(std::lround(textWidth / 80.0 * 1000.0)));
    return g;
}

double TScrollGeometry::XAt(qint64 elapsedMs) const {
    if (!scrolls)
        return 0;
    // The modulo wraps time into one pass. With the numbers above, 2500 ms gives t 0.5 and x 300 -
    // 850 * 0.5 = -125.
    const double t = double(elapsedMs % durationMs) / durationMs;
    return startX + (endX - startX) * t;
}

TScrollingText::TScrollingText(QWidget* parent) : QWidget(parent) {
    FAnim = new QVariantAnimation(this);
    // A loop count of -1 repeats the pass forever.
    FAnim->setLoopCount(-1);
    connect(FAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        FX = v.toDouble();
        update();
    });
}

QFont TScrollingText::LabelFont() const {
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(qMax(1, FFontSize));
    f.setBold(true);
    return f;
}

double TScrollingText::TextWidth() const {
    return QFontMetricsF(LabelFont()).horizontalAdvance(FText);
}

void TScrollingText::SetText(const QString& text) {
    FText = text;
    Restart();
}

void TScrollingText::SetTextColor(const QColor& c) {
    FTextColor = c;
    update();
}

void TScrollingText::SetBackgroundColor(const QColor& c) {
    FBackground = c;
    update();
}

void TScrollingText::SetFontSize(int px) {
    FFontSize = px;
    Restart();
}

bool TScrollingText::IsScrolling() const {
    return FAnim->state() == QAbstractAnimation::Running;
}

void TScrollingText::Restart() {
    FAnim->stop();
    // A text that fits is drawn still at the left edge. The width is recorded so resizeEvent can
    // tell a real change from a repeated one.
    FX = 0;
    FGeometry = TScrollGeometry::For(TextWidth(), width());
    FGeometryWidth = width();
    if (FGeometry.scrolls) {
        FAnim->setStartValue(FGeometry.startX);
        FAnim->setEndValue(FGeometry.endX);
        FAnim->setDuration(FGeometry.durationMs);
        FAnim->start();
    }
    update();
}

void TScrollingText::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A page built hidden gets its resize event when first shown: the
    // ticker runs on from where it is unless the width really changed.
    if (width() != FGeometryWidth)
        Restart();
}

void TScrollingText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FBackground);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(LabelFont());
    p.setPen(FTextColor);
    const QFontMetricsF fm(p.font());
    // The baseline centres the font's line height vertically in the widget.
    const double baseline = (height() - fm.height()) / 2 + fm.ascent();
    p.drawText(QPointF(FX, baseline), FText);
}

namespace {
void Place(QWidget& w, const QJsonObject& item) {
    w.setGeometry(layout::Geometry(item).toRect());
    w.show();
}
QColor Colour(const QJsonObject& item, const char* key) {
    return QColor::fromRgba(layout::Colour(item, QString::fromLatin1(key)));
}
} // namespace

void RegisterDocumentWidgets() {
    static bool done = false;
    if (done)
        return;
    done = true;

    TWidgetRegistry::Register(
        QStringLiteral("metadataZone"), TWidgetList::Metas, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TMetadataZone>(ctx.parent);
            Place(*w, item);
            w->ButtonColorON = Colour(item, "backgroundColorOn");
            w->TextColorON = Colour(item, "textColorOn");
            return w;
        });

    TWidgetRegistry::Register(
        QStringLiteral("slidingMsg"), TWidgetList::Scrolls, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TScrollingText>(ctx.parent);
            Place(*w, item);
            w->SetBackgroundColor(Colour(item, "backgroundColorOn"));
            w->SetTextColor(Colour(item, "textColorOn"));
            // The layout font size, 15 when absent, is scaled by 1.01 and rounded, so 15 stays 15
            // and 50 becomes 51.
            w->SetFontSize(int(std::lround(json::Int(item, QStringLiteral("fontsize"), 15) * 1.01)));
            return w;
        });
}
