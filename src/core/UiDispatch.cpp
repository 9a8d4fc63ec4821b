#include "UiDispatch.h"

#include "Guarded.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace lumetra {

bool IsUiThread() {
    auto* app = QCoreApplication::instance();
    // Without an application object there is no event loop to hand work to:
    // the caller's thread is the only one that can run it.
    return app == nullptr || QThread::currentThread() == app->thread();
}

} // namespace lumetra

namespace {

// Work for the UI thread waits in a queue guarded by a standard mutex; Qt's
// event queue only carries a bare wake-up. The closures (and what they
// captured) are thus handed over through a lock the race detectors can see,
// not through Qt's internal one, which they cannot.
class TUiQueue : public QObject {
public:
    struct Task {
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void()> fn;
    };

    static TUiQueue& Instance() {
        static TUiQueue* q = [] {
            auto* created = new TUiQueue;
            created->moveToThread(QCoreApplication::instance()->thread());
            // Kept for the life of the process: threads may still post while
            // the application object is being torn down.
            return created;
        }();
        return *q;
    }

    void Post(Task t) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> g(FMutex);
            wake = FTasks.empty();
            FTasks.push_back(std::move(t));
        }
        if (wake)
            QCoreApplication::postEvent(this, new QEvent(kWake));
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != kWake)
            return QObject::event(e);
        std::deque<Task> batch;
        {
            std::lock_guard<std::mutex> g(FMutex);
            batch.swap(FTasks);
        }
        for (Task& t : batch) {
            if (t.hasContext && t.context.isNull())
                continue; // its target is gone
            // A failing closure does not keep the ones behind it from running.
            lumetra::Guarded("UI-thread task", t.fn);
        }
        return true;
    }

private:
    static constexpr QEvent::Type kWake = static_cast<QEvent::Type>(QEvent::User + 731);
    std::mutex FMutex;
    std::deque<Task> FTasks;
};

} // namespace

void SafeSync(std::function<void()> fn) {
    if (!fn)
        return;
    if (lumetra::IsUiThread()) {
        fn();
        return;
    }
    TUiQueue::Instance().Post({false, nullptr, std::move(fn)});
}

void SafeSync(QObject* context, std::function<void()> fn) {
    if (!fn || context == nullptr)
        return;
    if (lumetra::IsUiThread()) {
        fn();
        return;
    }
    TUiQueue::Instance().Post({true, QPointer<QObject>(context), std::move(fn)});
}

namespace {
struct HandOver {
    std::mutex m;
    std::condition_variable cv;
    bool running = false;
    bool done = false;
    bool abandoned = false;
};
} // namespace

bool RunOnUiAndWait(const std::function<void()>& fn, const std::atomic<bool>* cancel) {
    if (!fn)
        return false;
    if (lumetra::IsUiThread()) {
        fn();
        return true;
    }
    auto st = std::make_shared<HandOver>();
    TUiQueue::Instance().Post({false, nullptr, [st, fn] {
                                   {
                                       std::lock_guard<std::mutex> g(st->m);
                                       if (st->abandoned)
                                           return;
                                       st->running = true;
                                   }
                                   // Contained at this boundary; the waiting thread is still released.
                                   lumetra::Guarded("UI-thread hand-over", fn);
                                   {
                                       std::lock_guard<std::mutex> g(st->m);
                                       st->done = true;
                                   }
                                   st->cv.notify_all();
                               }});

    std::unique_lock<std::mutex> lk(st->m);
    for (;;) {
        if (st->done)
            return true;
        if (cancel != nullptr && cancel->load() && !st->running) {
            st->abandoned = true;
            return false;
        }
        if (cancel == nullptr)
            st->cv.wait(lk, [&] { return st->done; });
        else
            st->cv.wait_for(lk, std::chrono::milliseconds(10));
    }
}
