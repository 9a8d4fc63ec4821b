/*
 * Queues closures from driver threads and runs them on the UI thread in posting order, with one
 * pending wake-up per batch. Keyed posts overwrite a waiting closure in place, and a cap refuses
 * new work once the queue is full. The queue state lives in a shared State that the wake-up
 * reaches only through a weak pointer. Destroying the owner marks it closed, so a wake-up still in
 * flight finds nothing to run.
 */
#include "UiDelivery.h"

#include "Guarded.h"
#include "UiDispatch.h"

#include <QDebug>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace lumetra {

struct TUiDelivery::State {
    struct Entry {
        bool keyed = false;
        uint64_t key = 0;
        std::function<void()> fn;
    };

    QString name;
    size_t maxPending = DefaultMaxPending;

    mutable std::mutex mutex;
    std::deque<Entry> queue;
    // Positions stay valid because entries are only appended until a drain swaps out the whole
    // queue and clears this map in the same locked step.
    std::unordered_map<uint64_t, size_t> keySlots; // key -> position in `queue`
    // Set by the post that finds no wake-up outstanding and cleared only when a drain finds the
    // queue empty, so a burst of posts costs one SafeSync.
    bool wakePending = false;
    bool dropLogged = false;
    size_t dropped = 0;
    size_t droppedThisSession = 0;
    bool closed = false;

    // UI thread only: a drain is running, so a post from inside it must wait
    // for the loop below instead of overtaking the rest of the batch.
    bool draining = false;

    QString Name() {
        std::lock_guard<std::mutex> g(mutex);
        return name;
    }

    // Swaps out the whole queue and runs the batch outside the lock, so closures may post again;
    // it loops until a pass finds the queue empty or closed.
    static void Drain(const std::weak_ptr<State>& weak) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->draining)
            return; // the running drain picks the new work up
        self->draining = true;
        for (;;) {
            std::deque<Entry> batch;
            {
                std::lock_guard<std::mutex> g(self->mutex);
                if (self->queue.empty() || self->closed) {
                    self->wakePending = false;
                    self->queue.clear();
                    self->keySlots.clear();
                    break;
                }
                batch.swap(self->queue);
                self->keySlots.clear();
            }
            // Read once per batch; the lock was already released, so Name can take the mutex
            // again.
            const QString name = self->Name();
            for (Entry& e : batch)
                Guarded(name, e.fn);
        }
        self->draining = false;
    }
};

TUiDelivery::TUiDelivery(QString name, size_t maxPending) : F(std::make_shared<State>()) {
    F->name = std::move(name);
    // A cap of 0 becomes 1, so at least one closure can always wait.
    F->maxPending = maxPending == 0 ? 1 : maxPending;
}

TUiDelivery::~TUiDelivery() {
    std::lock_guard<std::mutex> g(F->mutex);
    F->closed = true;
    F->queue.clear();
    F->keySlots.clear();
}

bool TUiDelivery::Post(std::function<void()> fn) {
    return Enqueue(false, 0, std::move(fn));
}

bool TUiDelivery::PostLatest(uint64_t key, std::function<void()> fn) {
    return Enqueue(true, key, std::move(fn));
}

// Example: PostLatest(k, a), Post(b), PostLatest(k, c) leaves [c, b]; c runs first, where a stood.
bool TUiDelivery::Enqueue(bool keyed, uint64_t key, std::function<void()> fn) {
    if (!fn)
        return false;
    bool wake = false;
    bool logDrop = false;
    bool refused = false;
    size_t pending = 0;
    {
        std::lock_guard<std::mutex> g(F->mutex);
        if (F->closed)
            return false;
        if (keyed) {
            const auto it = F->keySlots.find(key);
            if (it != F->keySlots.end()) {
                // A replacement takes no new slot, so it is never refused for a full queue and
                // needs no wake, since the first post under the key already asked for one.
                F->queue[it->second].fn = std::move(fn);
                return true;
            }
        }
        // With the default cap, the 4097th waiting closure is refused; only the first refusal in a
        // session is logged, and later ones are only counted.
        if (F->queue.size() >= F->maxPending) {
            ++F->dropped;
            ++F->droppedThisSession;
            logDrop = !std::exchange(F->dropLogged, true);
            refused = true;
            pending = F->queue.size();
        } else {
            if (keyed)
                F->keySlots.emplace(key, F->queue.size());
            F->queue.push_back({keyed, key, std::move(fn)});
            wake = !std::exchange(F->wakePending, true);
        }
    }
    // Logged after the lock is released, because Name takes the same mutex.
    if (logDrop)
        qWarning().noquote() << F->Name() << ": the UI is" << pending
                             << "events behind; newer events are dropped until it catches up";
    if (refused)
        return false;
    // On the UI thread inside a drain, the running drain loops until the
    // queue is empty: a nested run would overtake the rest of its batch.
    if (wake && !(IsUiThread() && F->draining)) {
        const std::weak_ptr<State> weak = F;
        SafeSync([weak] { State::Drain(weak); });
    }
    return true;
}

void TUiDelivery::SetName(const QString& name) {
    std::lock_guard<std::mutex> g(F->mutex);
    F->name = name;
}

void TUiDelivery::NewSession() {
    size_t lost = 0;
    {
        std::lock_guard<std::mutex> g(F->mutex);
        F->dropLogged = false;
        lost = std::exchange(F->droppedThisSession, 0);
    }
    if (lost > 0)
        qWarning().noquote() << F->Name() << ":" << lost << "events were dropped in the last session";
}

size_t TUiDelivery::Pending() const {
    std::lock_guard<std::mutex> g(F->mutex);
    return F->queue.size();
}

size_t TUiDelivery::Dropped() const {
    std::lock_guard<std::mutex> g(F->mutex);
    return F->dropped;
}

} // namespace lumetra
