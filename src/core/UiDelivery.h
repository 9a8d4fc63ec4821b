#pragma once
// A driver's one road to the UI thread.
//
// Drivers parse on their own threads and hand the UI closures holding
// immutable copies (events, snapshots). The closures run on the UI thread in
// the order they were posted, batched behind a single SafeSync wake-up.
// A value that a newer one makes useless (a meter picture, a fader's state)
// is posted under a key: the newer closure replaces the waiting one in its
// place, so a flood costs the UI one run per key, not one per line.
//
// The queue is capped: a peer that outruns the UI loses events, never the
// program's memory or its touch response. Drops are logged once per session.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace lumetra {

class TUiDelivery {
public:
    static constexpr size_t DefaultMaxPending = 4096;

    explicit TUiDelivery(QString name, size_t maxPending = DefaultMaxPending);
    // Work not yet run is dropped; a wake-up already queued finds nothing.
    ~TUiDelivery();

    TUiDelivery(const TUiDelivery&) = delete;
    TUiDelivery& operator=(const TUiDelivery&) = delete;

    // Queues fn behind everything posted before. False when the queue is full
    // (fn is dropped).
    bool Post(std::function<void()> fn);
    // Queues fn under `key`; a closure still waiting under the same key is
    // replaced and keeps its place in the order. False when a new key finds
    // the queue full.
    bool PostLatest(uint64_t key, std::function<void()> fn);

    // The name drops are logged under (the driver's uid once it is known).
    void SetName(const QString& name);

    // A new connection: the next drop is logged again.
    void NewSession();

    size_t Pending() const;
    // Closures dropped for a full queue since construction.
    size_t Dropped() const;

    // Keys are built from a kind and an index so that drivers need no table.
    static constexpr uint64_t Key(uint32_t kind, uint32_t index) { return (uint64_t(kind) << 32) | index; }

    struct State;

private:
    bool Enqueue(bool keyed, uint64_t key, std::function<void()> fn);
    std::shared_ptr<State> F;
};

} // namespace lumetra
