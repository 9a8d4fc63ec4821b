#pragma once
// One UI timer for every clock and chronometer on every page. Eight pages of
// clocks each waking the event loop on their own timer cost more than the
// drawing; one tick serves them all, and it stops while nobody listens.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class TPanelTick : public QObject {
public:
    // A chronometer shows tenths; a clock checks its second at the same pace,
    // so it turns at most a tenth of a second after the second does.
    static constexpr int TickMs = 100;

    static TPanelTick& Instance();

    // `member` is called back on every tick until it leaves or is destroyed.
    // Joining twice keeps one place with the newer callback.
    void Join(QObject* member, std::function<void()> onTick);
    void Leave(QObject* member);
    bool IsMember(const QObject* member) const;
    int Members() const;
    bool IsRunning() const { return FTimer.isActive(); }
    int Interval() const { return FTimer.interval(); }
    // What the timer does, for tests that move their own clock.
    void TickNow();

private:
    TPanelTick();
    struct TMember {
        QPointer<QObject> who;
        std::function<void()> onTick;
    };
    std::vector<TMember> FMembers;
    QTimer FTimer;
};
