#pragma once
// The listeners of one console-side device, held weakly: a console listens to
// its own internal node and the centre to its drivers, so strong references
// would keep both alive for ever. Safe from any thread.

#include "ConsoleInterfaces.h"

#include <algorithm>
#include <mutex>
#include <vector>

class TWeakListeners {
public:
    void Add(const IConsoleEventListenerPtr& listener) {
        if (!listener)
            return;
        std::lock_guard<std::mutex> g(FMutex);
        FItems.push_back(listener);
    }

    void Remove(const IConsoleEventListenerPtr& listener) {
        std::lock_guard<std::mutex> g(FMutex);
        FItems.erase(std::remove_if(FItems.begin(), FItems.end(),
                                    [&](const std::weak_ptr<IConsoleEventListener>& w) {
                                        const auto l = w.lock();
                                        return !l || l == listener;
                                    }),
                     FItems.end());
    }

    // The listeners still alive, in registration order.
    std::vector<IConsoleEventListenerPtr> Snapshot() const {
        std::vector<IConsoleEventListenerPtr> out;
        std::lock_guard<std::mutex> g(FMutex);
        for (const auto& w : FItems)
            if (auto l = w.lock())
                out.push_back(std::move(l));
        return out;
    }

    bool Empty() const {
        std::lock_guard<std::mutex> g(FMutex);
        return FItems.empty();
    }

private:
    mutable std::mutex FMutex;
    std::vector<std::weak_ptr<IConsoleEventListener>> FItems;
};
