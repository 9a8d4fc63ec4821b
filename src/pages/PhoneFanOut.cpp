/*
 * Collects hardware UIDs from phone unit change events and refreshes, once per event-loop pass,
 * each phone-line view whose UID changed. OnPhoneLinerEvent queues one zero-delay Flush per batch
 * of events.
 */
#include "PhoneFanOut.h"

#include <QTimer>
#include <QWidget>

TPhoneFanOut::TPhoneFanOut(WidgetSource widgets, QObject* parent)
    : QObject(parent), FWidgets(std::move(widgets)) {}

void TPhoneFanOut::OnPhoneLinerEvent(ITalvoPhoneLineUnit*, const QString& hardware_uid, int) {
    FPending.insert(hardware_uid);
    if (FScheduled)
        return;
    FScheduled = true;
    QTimer::singleShot(0, this, [this] { Flush(); });
}

void TPhoneFanOut::Flush() {
    FScheduled = false;
    if (FPending.isEmpty() || !FWidgets)
        return;
    // The set is swapped out before refreshing, so a change raised during a refresh queues a new
    // pass instead of being lost.
    const QSet<QString> uids = std::exchange(FPending, {});
    for (QWidget* w : FWidgets())
        if (auto* view = dynamic_cast<ITalvoPhoneLineView*>(w);
            view && uids.contains(view->GetHardwareUID())) {
            view->Refresh();
            ++FRefreshes;
        }
}
