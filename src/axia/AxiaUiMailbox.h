#pragma once
// Hands closures from driver threads to the UI thread, in order.
//
// The closures wait in a queue guarded by a std::mutex and only a bare wake-up
// event travels through Qt's event queue. Qt's own queue synchronises with
// futexes that race detectors cannot see; with the hand-over made through the
// mutex, ThreadSanitizer can check every access the closures make.

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

class TUiMailbox final : public QObject {
public:
    // The one mailbox of the process; it lives on the UI thread.
    static TUiMailbox& Instance();

    // Runs fn at once on the UI thread; queues it there from any other thread
    // and returns without waiting. A failing closure does not stop the others.
    void Post(std::function<void()> fn);

protected:
    bool event(QEvent* e) override;

private:
    TUiMailbox() = default;
    void Drain();

    std::mutex FMutex;
    std::deque<std::function<void()>> FQueue;
    bool FWakePending = false;
};
