/*
 * Routes the main window's touch and mouse input into a TODTouchManager, and routes the manager's
 * per-widget down, move and up callbacks back to the widgets through the ITouchRole and ITalvo*
 * interfaces. An application-wide event filter takes touch events at the window handle, where all
 * fingers arrive in one report. It also takes mouse events on the window and its descendants while
 * mouse emulation is on. A lone finger the manager does not take is replayed as a synthetic mouse
 * press, moves and release on the child under it. FMouseTarget holds that child from press to
 * release, and FForwarding keeps the synthetic events from re-entering the filter.
 */
#include "TouchDispatch.h"

#include "WidgetContracts.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWindow>

// The QObject parent is the window widget, so the dispatcher is destroyed with it. Members start
// in declaration order, so W binds to window.widget before FWindow takes the moved struct, and the
// manager is then built on W. The callbacks drop the button and modifier arguments, so widgets are
// always told of a left button with no modifiers.
TTouchDispatch::TTouchDispatch(Window window)
    : QObject(window.widget), W(*window.widget), FWindow(std::move(window)),
      FManager(std::make_unique<TODTouchManager>(&W)) {
    FManager->OnTouchDown = [this](QWidget* t, Qt::MouseButton, Qt::KeyboardModifiers, float x, float y) {
        Down(t, x, y);
    };
    FManager->OnTouchMove = [this](QWidget* t, Qt::KeyboardModifiers, float x, float y) { Move(t, x, y); };
    FManager->OnTouchUp = [this](QWidget* t, Qt::MouseButton, Qt::KeyboardModifiers, float x, float y) {
        Up(t, x, y);
    };
    // The filter is installed on the application rather than on W: touch arrives on the QWindow
    // and mouse events arrive on child widgets, and a filter on W alone would see neither.
    qApp->installEventFilter(this);
}

// When the dispatcher outlives the QApplication, qApp is null, and the check skips the call.
TTouchDispatch::~TTouchDispatch() {
    if (qApp)
        qApp->removeEventFilter(this);
}

// Reads the procfs status of the process, where TracerPid is 0 unless a tracer is attached. For
// example, "TracerPid:\t812" gives "812" after the 10-character key is cut, so the result is true.
// A file that cannot be opened, or a missing line, counts as no debugger.
bool TTouchDispatch::UnderDebugger() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed() != "0";
    return false;
}

bool TTouchDispatch::MouseEmulation() const {
    // The function-local static runs the procfs check once, on the first call. A debugger attached
    // later is not noticed, while emulateTouch is asked again on every call.
    static const bool debugger = UnderDebugger();
    return FWindow.emulateTouch() || debugger;
}

// A widget with ITouchRole gets the first chance. Only when it has no role, or its role returns
// false, does an ITalvoTouchDown widget get MouseDown. A widget with neither interface receives
// nothing.
void TTouchDispatch::Down(QWidget* w, float x, float y) {
    const QPointF p(x, y);
    if (auto* role = dynamic_cast<ITouchRole*>(w); role && role->RoleTouchDown(p))
        return;
    if (auto* t = dynamic_cast<ITalvoTouchDown*>(w))
        t->MouseDown(Qt::LeftButton, Qt::NoModifier, x, y);
}

// The order here is the reverse of Down and Up: ITalvoTouchMove wins over ITouchRole, and the
// role's result is not looked at.
void TTouchDispatch::Move(QWidget* w, float x, float y) {
    if (auto* t = dynamic_cast<ITalvoTouchMove*>(w)) {
        t->MouseMove(Qt::NoModifier, x, y);
        return;
    }
    if (auto* role = dynamic_cast<ITouchRole*>(w))
        role->RoleTouchMove(QPointF(x, y));
}

// Mirrors Down: the role may claim the release, and otherwise ITalvoTouchUp gets a left-button
// MouseUp.
void TTouchDispatch::Up(QWidget* w, float x, float y) {
    const QPointF p(x, y);
    if (auto* role = dynamic_cast<ITouchRole*>(w); role && role->RoleTouchUp(p))
        return;
    if (auto* t = dynamic_cast<ITalvoTouchUp*>(w))
        t->MouseUp(Qt::LeftButton, Qt::NoModifier, x, y);
}

void TTouchDispatch::ForwardAsMouse(QEvent::Type type, QPointF windowPoint) {
    if (type == QEvent::MouseButtonPress)
        FMouseTarget = W.childAt(windowPoint.toPoint());
    QWidget* target = FMouseTarget ? FMouseTarget.data() : nullptr;
    if (target == nullptr)
        return;
    const QPointF local = target->mapFrom(&W, windowPoint);
    const QPointF global = W.mapToGlobal(windowPoint);
    // During a press or move the left button is held. The release still names LeftButton as its
    // button but reports no buttons held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent me(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers synchronously, so the flag is true exactly while eventFilter sees this
    // synthetic event, which it then lets through untouched.
    FForwarding = true;
    QCoreApplication::sendEvent(target, &me);
    FForwarding = false;
    // Clearing the target after a release means a move without a new press goes nowhere.
    if (type == QEvent::MouseButtonRelease)
        FMouseTarget = nullptr;
}

bool TTouchDispatch::HandleTouchEvent(QTouchEvent* e) {
    // This tests emulateTouch, not MouseEmulation, so real touch keeps working under a debugger.
    // Only the "emulatetouch" setting, or a blocked window, makes touches vanish.
    if (FWindow.emulateTouch() || FWindow.blocked()) {
        e->accept();
        return true;
    }
    QList<QPointF> points;
    bool pressed = false, released = false;
    // Released fingers are left out, and every other finger is mapped from global to window
    // coordinates. pressed records whether any finger is new in this report.
    for (const QEventPoint& p : e->points()) {
        const QPointF windowPoint = W.mapFromGlobal(p.globalPosition());
        if (p.state() == QEventPoint::Released) {
            released = true;
            continue;
        }
        pressed = pressed || p.state() == QEventPoint::Pressed;
        points.append(windowPoint);
    }
    // For example, two fingers are down and one lifts in a TouchUpdate: one point remains, so the
    // action stays Move, or Down if a new finger came in the same report. When the last finger
    // lifts in an update, points is empty and released is true, which gives Up.
    TTouchAction action = TTouchAction::Move;
    if (e->type() == QEvent::TouchCancel)
        action = TTouchAction::Cancel;
    else if (e->type() == QEvent::TouchEnd || (points.isEmpty() && released))
        action = TTouchAction::Up;
    else if (pressed)
        action = TTouchAction::Down;
    // A finger lifted while others stay: the report lists the ones that remain,
    // so the widgets they hold keep going and only the lifted one is released.
    if (action == TTouchAction::Cancel || e->type() == QEvent::TouchEnd)
        points.clear();

    // This result decides whether a lone finger is replayed as a click below: a touch the manager
    // raised is not forwarded.
    const bool raised = FManager->UpdateTouch(&W, points, action);

    // A lone finger that no managed widget took works like a click, so that
    // buttons and tabs keep their ordinary behaviour.
    if (e->type() == QEvent::TouchBegin && !raised && e->points().size() == 1) {
        // The flag marks the sequence as a forwarded click, so later one-finger reports become
        // mouse moves and the end becomes a release. Reports with more than one point forward
        // nothing.
        FDelegatedTouch = true;
        ForwardAsMouse(QEvent::MouseButtonPress, W.mapFromGlobal(e->points().first().globalPosition()));
    } else if (FDelegatedTouch && e->points().size() == 1) {
        const QPointF p = W.mapFromGlobal(e->points().first().globalPosition());
        if (e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel) {
            ForwardAsMouse(QEvent::MouseButtonRelease, p);
            FDelegatedTouch = false;
        } else {
            ForwardAsMouse(QEvent::MouseMove, p);
        }
    }
    // The flag is reset even when the end report carries several points and no release was
    // forwarded. FMouseTarget then stays set until the next press replaces it.
    if (e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel)
        FDelegatedTouch = false;
    // Every touch that reaches this point is accepted and filtered out, so Qt's own per-widget
    // touch delivery never sees it.
    e->accept();
    return true;
}

bool TTouchDispatch::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    // Touches are taken where the window system hands them to the window, with
    // every finger in one report. Past this point Qt splits a report by the
    // child widget under each finger, so two fingers on two faders would reach
    // the manager as two one-finger reports and each would release the other.
    if ((t == QEvent::TouchBegin || t == QEvent::TouchUpdate || t == QEvent::TouchEnd ||
         t == QEvent::TouchCancel) &&
        watched == W.windowHandle())
        return HandleTouchEvent(static_cast<QTouchEvent*>(event));
    // Anything other than touch at the window handle or a mouse event passes on untouched.
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove &&
        t != QEvent::MouseButtonDblClick)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only W and its descendants are watched, so separate top-level windows keep plain mouse
    // behaviour.
    if (widget == nullptr || (widget != &W && !W.isAncestorOf(widget)))
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    // Clicks that the touch path forwards itself must not loop back into it.
    if (FForwarding)
        return false;
    if (FWindow.blocked())
        return true; // nothing reacts while a reload runs
    // Without emulation the mouse behaves normally. The right button always passes, even with
    // emulation on.
    if (!MouseEmulation() || me->button() == Qt::RightButton)
        return false;
    // Mapped from the global position into W's coordinates, the frame the touch path also uses, so
    // the manager sees both inputs alike.
    const QPointF p = W.mapFromGlobal(me->globalPosition());
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A double-click's second press is another Down. When the manager takes the point, true
        // hides the event from the widget.
        return FManager->UpdateTouch(&W, {p}, TTouchAction::Down);
    case QEvent::MouseMove:
        // Hover moves with no left button held pass on as ordinary mouse moves.
        if (!(me->buttons() & Qt::LeftButton))
            return false;
        return FManager->UpdateTouch(&W, {p}, TTouchAction::Move);
    case QEvent::MouseButtonRelease:
        // An empty point list with Up ends the single emulated finger.
        return FManager->UpdateTouch(&W, {}, TTouchAction::Up);
    default:
        return false;
    }
}
