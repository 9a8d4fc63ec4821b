#pragma once
// A one-shot UI timer that tests can fire by hand instead of waiting for it.

#include <QObject>
#include <QTimer>
#include <functional>

class TOneShotTimer {
public:
    explicit TOneShotTimer(QObject* owner) : FTimer(owner) {
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, owner, [this] { Fire(); });
    }

    std::function<void()> OnFire;

    void Start(int intervalMs) { FTimer.start(intervalMs); }
    void Stop() { FTimer.stop(); }
    bool IsActive() const { return FTimer.isActive(); }
    int IntervalMs() const { return FTimer.interval(); }

    // Runs the pending shot now (nothing when the timer is not running).
    void FireNow() {
        if (FTimer.isActive())
            Fire();
    }

private:
    void Fire() {
        FTimer.stop();
        if (OnFire)
            OnFire();
    }

    QTimer FTimer;
};
