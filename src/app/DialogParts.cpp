/*
 * Defines the touch-sized dialog parts. TDialogButton paints a rounded flat button whose fill
 * reflects the enabled and pressed states, with an optional colour bar. TSelectList keeps a list
 * of strings, one selected index and a scroll offset in pixels. A press followed by a move of 12
 * pixels or more scrolls the list; a press released without that move selects the row under the
 * finger.
 */
#include "DialogParts.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kDragThresholdPx = 12;
}

TDialogButton::TDialogButton(const QString& text, QWidget* parent, int fontPx)
    : QAbstractButton(parent), FFontPx(fontPx) {
    setText(text);
    // The button never takes keyboard focus.
    setFocusPolicy(Qt::NoFocus);
}

void TDialogButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Fill;
    if (!isEnabled())
        fill = fill.darker(160);
    else if (isDown())
        fill = fill.lighter(150);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(255, 255, 255, isEnabled() ? 60 : 20), 1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 6, 6);
    QRectF textBox = r;
    if (Bar.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(Bar);
        p.drawRoundedRect(QRectF(r.left() + 6, r.top() + 8, 10, r.height() - 16), 3, 3);
        // When a bar is drawn, the text box moves 20 pixels right so the text clears it.
        textBox.adjust(20, 0, 0, 0);
    }
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(FFontPx);
    f.setBold(true);
    p.setFont(f);
    p.setPen(isEnabled() ? QColor(Qt::white) : QColor(255, 255, 255, 80));
    p.drawText(textBox, Qt::AlignCenter, text());
}

TSelectList::TSelectList(QWidget* parent) : QWidget(parent) {}

void TSelectList::SetItems(const QStringList& items) {
    FItems = items;
    // New items clear the selection and scroll, and the listener is told even if nothing was
    // selected before.
    FSelected = -1;
    FScroll = 0;
    update();
    if (OnSelectionChanged)
        OnSelectionChanged();
}

void TSelectList::SetSelected(int index) {
    // Any index outside the items becomes -1 (no selection); the listener is only called when the
    // value actually changes.
    const int s = index >= 0 && index < FItems.size() ? index : -1;
    if (s == FSelected)
        return;
    FSelected = s;
    update();
    if (OnSelectionChanged)
        OnSelectionChanged();
}

int TSelectList::MaxScroll() const {
    // Example: 10 rows of 60 in a 400-high list give 600-400 = 200; a list shorter than the widget
    // gives 0.
    return qMax(0, int(FItems.size()) * RowHeight - height());
}

void TSelectList::EnsureSelectedVisible() {
    if (FSelected < 0)
        return;
    const int top = FSelected * RowHeight;
    if (top < FScroll)
        FScroll = top;
    else if (top + RowHeight > FScroll + height())
        FScroll = top + RowHeight - height();
    FScroll = qBound(0, FScroll, MaxScroll());
    update();
}

void TSelectList::resizeEvent(QResizeEvent*) {
    // A taller widget can lower MaxScroll, so the offset is clamped again.
    FScroll = qBound(0, FScroll, MaxScroll());
}

void TSelectList::mousePressEvent(QMouseEvent* e) {
    FPressed = true;
    FDragging = false;
    FPressY = int(e->position().y());
    FPressScroll = FScroll;
}

void TSelectList::mouseMoveEvent(QMouseEvent* e) {
    if (!FPressed)
        return;
    const int dy = int(e->position().y()) - FPressY;
    if (!FDragging && qAbs(dy) < kDragThresholdPx)
        return;
    // A finger that moves scrolls the list instead of choosing.
    FDragging = true;
    // Scrolling is measured from the offset at press time, so the content follows the finger.
    FScroll = qBound(0, FPressScroll - dy, MaxScroll());
    update();
}

void TSelectList::mouseReleaseEvent(QMouseEvent* e) {
    if (!FPressed)
        return;
    FPressed = false;
    if (FDragging)
        return;
    // The row comes from the content position: y 130 with scroll 200 gives (330)/60 = row 5.
    const int row = (int(e->position().y()) + FScroll) / RowHeight;
    if (row >= 0 && row < FItems.size())
        SetSelected(row);
}

void TSelectList::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xFF1E2126));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(qMax(18, RowHeight * 2 / 5));
    p.setFont(f);
    if (FItems.isEmpty() && !EmptyText.isEmpty()) {
        p.setPen(QColor(255, 255, 255, 140));
        p.drawText(rect(), Qt::AlignCenter, EmptyText);
    }
    const int first = FScroll / RowHeight;
    for (int i = first; i < FItems.size(); ++i) {
        const QRect row(0, i * RowHeight - FScroll, width(), RowHeight);
        if (row.top() > height())
            break;
        if (i == FSelected)
            p.fillRect(row, QColor(0xFF2F6FA8));
        else if (i % 2)
            p.fillRect(row, QColor(255, 255, 255, 8));
        p.setPen(QColor(255, 255, 255, 30));
        p.drawLine(row.bottomLeft(), row.bottomRight());
        p.setPen(Qt::white);
        p.drawText(row.adjusted(24, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(FItems[i], Qt::ElideRight, row.width() - 48));
    }
    if (MaxScroll() > 0) {
        // A thin scroll indicator so a finger knows there is more.
        const qreal frac = qreal(height()) / (FItems.size() * RowHeight);
        const qreal h = qMax<qreal>(30, height() * frac);
        const qreal y = (height() - h) * FScroll / MaxScroll();
        p.fillRect(QRectF(width() - 6, y, 4, h), QColor(255, 255, 255, 90));
    }
}
