/*
 * A process-wide tick that calls back each joined member on one 100 ms timer. Members are held by
 * QPointer, so a destroyed member drops out without having to leave, and the timer runs only while
 * the list is non-empty.
 */
#include "PanelTick.h"

#include <algorithm>

TPanelTick& TPanelTick::Instance() {
    static TPanelTick* t = new TPanelTick; // lives as long as the UI thread
    return *t;
}

TPanelTick::TPanelTick() {
    FTimer.setInterval(TickMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { TickNow(); });
}

void TPanelTick::Join(QObject* member, std::function<void()> onTick) {
    if (member == nullptr)
        return;
    for (TMember& m : FMembers)
        if (m.who == member) {
            m.onTick = std::move(onTick);
            return;
        }
    FMembers.push_back(TMember{member, std::move(onTick)});
    if (!FTimer.isActive())
        FTimer.start();
}

void TPanelTick::Leave(QObject* member) {
    // Leaving also sweeps out members already destroyed.
    std::erase_if(FMembers, [member](const TMember& m) { return m.who.isNull() || m.who == member; });
    if (FMembers.empty())
        FTimer.stop();
}

bool TPanelTick::IsMember(const QObject* member) const {
    return std::any_of(FMembers.begin(), FMembers.end(),
                       [member](const TMember& m) { return !m.who.isNull() && m.who == member; });
}

int TPanelTick::Members() const {
    return int(
        std::count_if(FMembers.begin(), FMembers.end(), [](const TMember& m) { return !m.who.isNull(); }));
}

void TPanelTick::TickNow() {
    // A copy: a member may leave, or another join, from inside its tick.
    const std::vector<TMember> members = FMembers;
    for (const TMember& m : members)
        if (!m.who.isNull() && m.onTick && IsMember(m.who))
            m.onTick();
    // Members destroyed during the pass are removed afterwards.
    std::erase_if(FMembers, [](const TMember& m) { return m.who.isNull(); });
    if (FMembers.empty())
        FTimer.stop();
}
