/*
 * The process-wide mailbox. Post runs a closure at once on the UI thread, or queues it under the
 * mutex and posts a wake event. The event handler then drains the whole queue in order.
 * FWakePending keeps at most one wake event outstanding between drains.
 */
#include "AxiaUiMailbox.h"

#include "Guarded.h"
#include "UiDispatch.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
// A private event type above QEvent::User, so event() can tell its wake-ups from any other event.
const QEvent::Type kWake = QEvent::Type(QEvent::User + 0x4a1);
} // namespace

TUiMailbox& TUiMailbox::Instance() {
    // Never destroyed: closures may still be posted while the process winds down.
    static TUiMailbox* const mailbox = [] {
        auto* m = new TUiMailbox();
        // A mailbox created while no application exists stays on the thread that created it.
        if (auto* app = QCoreApplication::instance())
            m->moveToThread(app->thread());
        return m;
    }();
    return *mailbox;
}

void TUiMailbox::Post(std::function<void()> fn) {
    if (!fn)
        return;
    if (lumetra::IsUiThread()) {
        // Earlier closures from other threads go first.
        Drain();
        lumetra::Guarded("UI mailbox task", fn);
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> g(FMutex);
        FQueue.push_back(std::move(fn));
        // Only the first post after a drain sends a wake event; later posts are picked up by the
        // same drain.
        wake = !std::exchange(FWakePending, true);
    }
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(kWake));
}

bool TUiMailbox::event(QEvent* e) {
    if (e->type() != kWake)
        return QObject::event(e);
    Drain();
    return true;
}

void TUiMailbox::Drain() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(FMutex);
        // Swapping out the queue lets closures run with the lock released, so a closure that posts
        // again never blocks on it. Resetting FWakePending in the same step means a post that
        // arrives after the swap sends a fresh wake event.
        batch.swap(FQueue);
        FWakePending = false;
    }
    for (auto& fn : batch) {
        lumetra::Guarded("UI mailbox task", fn);
    }
}
