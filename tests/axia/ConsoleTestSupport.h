/*
 * Records every console event, and stands in for a console on loopback, for the console driver
 * tests. ConsoleRecorder implements the listener interface: each callback builds one Event holding
 * the event kind, the device cast to ITalvoHardware, whether the call ran on the application's
 * main thread and that kind's payload, then appends it under a mutex. Readers always get copies,
 * so tests can inspect events while the driver's threads keep adding them. ConsolePeer pairs two
 * LinePeer listeners on one address, ports 4010 and 93. A test starts a peer, points a driver at
 * its address, registers a recorder and then queries it with Of(kind).
 */
#pragma once
// What the console driver tests share: a listener that records every console
// event with the thread it arrived on, and a console peer (TCP 4010 and 93 on
// one loopback address).

#include "ConsoleInterfaces.h"
#include "LinePeer.h"
#include "LivewireSmartManager.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <vector>

namespace lumetra::test {

class ConsoleRecorder : public IConsoleEventListener {
public:
    // One struct serves every kind. Only the fields that kind's callback fills carry meaning; the
    // rest keep their defaults.
    struct Event {
        QString kind; // ONAIR PREVIEW TALKBACK METER PROFILE PROFILES SOURCES VMIX GPO GPI CHANNEL SWITCH
        bool status = false;
        TProfile profile;
        TProfileList profiles;
        TVMix vmix;
        TConsoleChannel channel;
        int index = 0;
        TGPIOPort port;
        QString key;
        // Holds the result of a dynamic cast, which is empty if the unit is not an ITalvoHardware.
        ITalvoHardwarePtr device;
        bool onUiThread = false;
    };

    void ONAIREvent(const IConsoleUnitPtr& d, bool s) override {
        Add(Make("ONAIR", d, [&](Event& e) { e.status = s; }));
    }
    void PREVIEWEvent(const IConsoleUnitPtr& d, bool s) override {
        Add(Make("PREVIEW", d, [&](Event& e) { e.status = s; }));
    }
    void TALKBACKEvent(const IConsoleUnitPtr& d, bool s) override {
        Add(Make("TALKBACK", d, [&](Event& e) { e.status = s; }));
    }
    void METEREvent(const ITalvoHardwarePtr& d, const TLivewireSnapshotPtr&) override {
        Add(Make("METER", d, [](Event&) {}));
    }
    void PROFILEEvent(const IConsoleUnitPtr& d, const TProfile& p) override {
        Add(Make("PROFILE", d, [&](Event& e) { e.profile = p; }));
    }
    void PROFILESEvent(const IConsoleUnitPtr& d, const TProfileList& p) override {
        Add(Make("PROFILES", d, [&](Event& e) { e.profiles = p; }));
    }
    void SOURCESEvent(const IConsoleUnitPtr& d, const QStringList&) override {
        Add(Make("SOURCES", d, [](Event&) {}));
    }
    void VirtualMixerEvent(const IConsoleUnitPtr& d, const TVMix& v) override {
        Add(Make("VMIX", d, [&](Event& e) { e.vmix = v; }));
    }
    void GPOEvent(const ITalvoHardwarePtr& d, int i, const TGPIOPort& p) override {
        Add(Make("GPO", d, [&](Event& e) {
            e.index = i;
            e.port = p;
        }));
    }
    void GPIEvent(const ITalvoHardwarePtr& d, int i, const TGPIOPort& p) override {
        Add(Make("GPI", d, [&](Event& e) {
            e.index = i;
            e.port = p;
        }));
    }
    void ChannelEvent(const IConsoleUnitPtr& d, const TConsoleChannel& c) override {
        Add(Make("CHANNEL", d, [&](Event& e) { e.channel = c; }));
    }
    void SwitcherEvent(const ITalvoHardwarePtr& d, const QString& k, const TLivewireSnapshotPtr&) override {
        Add(Make("SWITCH", d, [&](Event& e) { e.key = k; }));
    }

    // Copies under the lock, so callers can iterate without holding it while callbacks keep
    // appending.
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> g(FM);
        return FEvents;
    }
    // Filters a snapshot taken at the time of the call; events added later do not appear.
    std::vector<Event> Of(const QString& kind) const {
        std::vector<Event> out;
        for (const auto& e : Events())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    // The meters are notified every poll period; they are left out unless asked for.
    QStringList Kinds(bool withMeters = false) const {
        QStringList out;
        for (const auto& e : Events())
            if (withMeters || e.kind != QLatin1String("METER"))
                out.append(e.kind);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(FM);
        FEvents.clear();
    }
    // Also returns true when nothing was recorded.
    bool AllOnUiThread() const {
        for (const auto& e : Events())
            if (!e.onUiThread)
                return false;
        return true;
    }

private:
    // The fill lambdas capture by reference, which holds because they run here before the callback
    // returns. The thread check needs a QCoreApplication instance to exist.
    template <typename D, typename F> static Event Make(const char* kind, const D& device, F&& fill) {
        Event e;
        e.kind = QString::fromLatin1(kind);
        e.device = std::dynamic_pointer_cast<ITalvoHardware>(device);
        e.onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        fill(e);
        return e;
    }
    void Add(Event e) {
        std::lock_guard<std::mutex> g(FM);
        FEvents.push_back(std::move(e));
    }
    // Mutable so that the const readers can lock it.
    mutable std::mutex FM;
    std::vector<Event> FEvents;
};

// A console on one loopback address: its surface protocol on 4010 and its
// engine's LWRP on 93.
struct ConsolePeer {
    LinePeer surface;
    LinePeer engine;
    // Short-circuits: if the surface port fails, the engine port is never tried. It returns true
    // only when both are listening.
    bool Listen(const QString& address) {
        return surface.Listen(address, 4010) && engine.Listen(address, 93);
    }
    void Stop() {
        surface.Stop();
        engine.Stop();
    }
};

} // namespace lumetra::test
