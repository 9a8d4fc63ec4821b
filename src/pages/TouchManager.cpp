/*
 * Turns each multi-touch report into per-widget down, move and up calls. Each point is hit-tested
 * to a widget. A widget already held in the previous report (FLast) gets moves. A new widget gets
 * a down only when the report's action is Down. A widget in FLast with no point left on it gets
 * one up. FLast is then replaced by the points kept, so each report is compared with the one
 * before it.
 */
#include "TouchManager.h"

#include "WidgetContracts.h"

bool TODTouchManager::IsTouchManaged(const QWidget* w) {
    return dynamic_cast<const ITouchManaged*>(w) != nullptr;
}

TODTouchManager::TODTouchManager(QWidget* mainForm) : FForm(mainForm) {
    HitTest = [this](QPointF p) { return DefaultHitTest(p); };
}

QWidget* TODTouchManager::DefaultHitTest(QPointF p) const {
    if (!FForm || !FForm->isVisible())
        return nullptr;
    QWidget* hit = FForm->childAt(p.toPoint());
    // Parts of a composite widget count as the widget itself.
    for (QWidget* w = hit; w != nullptr && w != FForm; w = w->parentWidget())
        if (IsTouchManaged(w))
            return w;
    // With no managed ancestor the raw hit comes back, and UpdateTouch skips it as unmanaged.
    return hit;
}

bool TODTouchManager::UpdateTouch(QWidget* /*parent*/, const QList<QPointF>& touches, TTouchAction action) {
    TTouchControls current;
    // A single point or none, with a None, Up or Cancel action, means all fingers are lifted. In
    // that case current stays empty, so every widget in FLast gets its up below.
    const bool allUp = touches.size() <= 1 && (action == TTouchAction::None || action == TTouchAction::Up ||
                                               action == TTouchAction::Cancel);
    if (!allUp) {
        for (const QPointF& p : touches) {
            QWidget* w = HitTest ? HitTest(p) : nullptr;
            current.append(TTouchControl{w, p});
        }
    }

    auto inList = [](const TTouchControls& list, const QWidget* w) {
        for (const TTouchControl& c : list)
            if (c.component == w)
                return true;
        return false;
    };

    bool raised = false;
    TTouchControls kept;
    QList<QWidget*> downNow;
    for (const TTouchControl& c : current) {
        QWidget* w = c.component;
        if (w == nullptr || !IsTouchManaged(w))
            continue;
        const float x = static_cast<float>(c.location.x());
        const float y = static_cast<float>(c.location.y());
        // downNow keeps a second finger on a widget pressed in this same report from pressing it
        // again.
        if (inList(FLast, w) || downNow.contains(w)) {
            if (action == TTouchAction::Move && OnTouchMove) {
                OnTouchMove(w, Qt::NoModifier, x, y);
                raised = true;
            }
            kept.append(c);
        } else if (action == TTouchAction::Down) {
            if (OnTouchDown)
                OnTouchDown(w, Qt::LeftButton, Qt::NoModifier, x, y);
            raised = true;
            downNow.append(w);
            kept.append(c);
        }
        // Otherwise the finger slid onto this widget: it is not pressed.
    }

    QList<QWidget*> released;
    for (const TTouchControl& c : FLast) {
        QWidget* w = c.component;
        // released makes a widget held by two fingers get one up, not two.
        if (w == nullptr || !IsTouchManaged(w) || inList(kept, w) || released.contains(w))
            continue;
        released.append(w);
        if (OnTouchUp)
            OnTouchUp(w, Qt::LeftButton, Qt::NoModifier, static_cast<float>(c.location.x()),
                      static_cast<float>(c.location.y()));
        raised = true;
    }
    // Widgets destroyed in between (a reload) simply drop out of the list.
    FLast = kept;
    return raised;
}
