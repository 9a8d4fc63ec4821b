#pragma once
// Several fingers at once: turns each multi-touch report into per-widget
// touch-down, touch-move and touch-up events. Fingers are matched to widgets,
// not to finger ids: a second finger on a held widget presses nothing new,
// and a finger that slides onto another widget does not press it.

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>

struct TTouchControl {
    QPointer<QWidget> component;
    QPointF location; // main window coordinates
};
using TTouchControls = QList<TTouchControl>;

enum class TTouchAction { None, Up, Down, Move, Cancel };

class TODTouchManager {
public:
    using DownUp = std::function<void(QWidget*, Qt::MouseButton, Qt::KeyboardModifiers, float, float)>;
    using Move = std::function<void(QWidget*, Qt::KeyboardModifiers, float, float)>;

    explicit TODTouchManager(QWidget* mainForm);

    // One report: the current points (main window coordinates) and the action.
    // True when at least one event was raised.
    bool UpdateTouch(QWidget* parent, const QList<QPointF>& touches, TTouchAction action);

    DownUp OnTouchDown;
    Move OnTouchMove;
    DownUp OnTouchUp;

    // The widget a finger at `p` lands on: the topmost one under it, or the
    // nearest ancestor that the manager takes. Replaceable in tests.
    std::function<QWidget*(QPointF p)> HitTest;

    static bool IsTouchManaged(const QWidget* w);
    const TTouchControls& LastTouches() const { return FLast; }

private:
    QWidget* DefaultHitTest(QPointF p) const;

    QPointer<QWidget> FForm;
    TTouchControls FLast;
};
