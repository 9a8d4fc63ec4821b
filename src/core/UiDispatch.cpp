#include "UiDispatch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <condition_variable>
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

void SafeSync(std::function<void()> fn) {
    if (!fn)
        return;
    if (lumetra::IsUiThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

void SafeSync(QObject* context, std::function<void()> fn) {
    if (!fn || context == nullptr)
        return;
    if (lumetra::IsUiThread()) {
        fn();
        return;
    }
    // Qt discards a queued call whose context object has been deleted.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [st, fn] {
            {
                std::lock_guard<std::mutex> g(st->m);
                if (st->abandoned)
                    return;
                st->running = true;
            }
            try {
                fn();
            } catch (...) {
                // Failures are swallowed at this boundary; the waiting thread is
                // still released below.
            }
            {
                std::lock_guard<std::mutex> g(st->m);
                st->done = true;
            }
            st->cv.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock<std::mutex> lk(st->m);
    for (;;) {
        if (st->done)
            return true;
        if (cancel != nullptr && cancel->load() && !st->running) {
            st->abandoned = true;
            return false;
        }
        // Without a cancel flag nothing but completion can end the wait.
        if (cancel == nullptr)
            st->cv.wait(lk, [&] { return st->done; });
        else
            st->cv.wait_for(lk, std::chrono::milliseconds(10));
    }
}
