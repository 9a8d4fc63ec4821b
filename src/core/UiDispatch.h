#pragma once
// Hand-over of work to the UI (Qt main) thread.
//
// Driver and worker threads never touch widgets; they pass closures here.
// SafeSync never blocks a non-UI caller. RunOnUiAndWait is the one blocking
// hand-over, and it can be abandoned so that a thread being shut down by the UI
// thread never deadlocks waiting for that same UI thread.

#include <QObject>
#include <atomic>
#include <functional>

namespace lumetra {

bool IsUiThread();

} // namespace lumetra

// Runs fn at once on the UI thread, or queues it there (in order) from any
// other thread and returns without waiting.
void SafeSync(std::function<void()> fn);

// As above, but a queued fn is dropped if `context` is destroyed before it runs.
void SafeSync(QObject* context, std::function<void()> fn);

// Runs fn on the UI thread and waits for it to finish. Returns false, without
// running fn, if `cancel` becomes true before the UI thread picked the work up.
// Must not be called on the UI thread with a cancel flag that only the UI
// thread can raise; on the UI thread fn simply runs inline.
bool RunOnUiAndWait(const std::function<void()>& fn, const std::atomic<bool>* cancel = nullptr);
