#pragma once
// Finger-sized parts shared by the dialog windows: a flat push button and a
// scrollable single-choice list.

#include <QAbstractButton>
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>

class TDialogButton : public QAbstractButton {
public:
    TDialogButton(const QString& text, QWidget* parent, int fontPx = 28);

    QColor Fill{0xFF3A3F47};
    QColor Bar{Qt::transparent}; // colour bar on the left, when not transparent
    int Tag = 0;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int FFontPx;
};

class TSelectList : public QWidget {
public:
    explicit TSelectList(QWidget* parent);

    int RowHeight = 60;
    QString EmptyText; // shown while the list has no entries
    std::function<void()> OnSelectionChanged;

    void SetItems(const QStringList& items);
    const QStringList& Items() const { return FItems; }
    int Selected() const { return FSelected; }
    void SetSelected(int index);
    QString SelectedText() const { return FSelected >= 0 ? FItems[FSelected] : QString(); }
    // Scrolls so that the selected row is in view.
    void EnsureSelectedVisible();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    int MaxScroll() const;
    QStringList FItems;
    int FSelected = -1;
    int FScroll = 0;
    int FPressY = 0;
    int FPressScroll = 0;
    bool FDragging = false;
    bool FPressed = false;
};
