/*
 * Records the events an xNode raises through the console listener interface. Only the meter, GPI,
 * GPO and switcher callbacks add a record; every other callback does nothing. Each record notes
 * whether it was delivered on the thread that owns the application object, so tests can check
 * where events land. Records are added under a mutex from any thread, and tests read them back as
 * copies.
 */
#pragma once
// A console event listener that records what an xNode raises, and on which
// thread.

#include "ConsoleInterfaces.h"
#include "LivewireSmartManager.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <vector>

namespace lumetra::test {

class RecordingListener : public IConsoleEventListener {
public:
    // Fields that an event kind does not use stay default: METER and SWITCH carry index 0 and an
    // empty port, and only SWITCH fills `key`, with the source id.
    struct Event {
        QString kind; // "GPI", "GPO", "METER", "SWITCH"
        int index = 0;
        TGPIOPort port;
        QString key;
        bool onUiThread = false;
        ITalvoHardwarePtr device;
    };

    void ONAIREvent(const IConsoleUnitPtr&, bool) override {}
    void PREVIEWEvent(const IConsoleUnitPtr&, bool) override {}
    void TALKBACKEvent(const IConsoleUnitPtr&, bool) override {}
    void METEREvent(const ITalvoHardwarePtr& d, const TLivewireSnapshotPtr&) override {
        Add({"METER", 0, {}, {}, Ui(), d});
    }
    void PROFILEEvent(const IConsoleUnitPtr&, const TProfile&) override {}
    void PROFILESEvent(const IConsoleUnitPtr&, const TProfileList&) override {}
    void SOURCESEvent(const IConsoleUnitPtr&, const QStringList&) override {}
    void VirtualMixerEvent(const IConsoleUnitPtr&, const TVMix&) override {}
    void GPOEvent(const ITalvoHardwarePtr& d, int Index, const TGPIOPort& port) override {
        Add({"GPO", Index, port, {}, Ui(), d});
    }
    void GPIEvent(const ITalvoHardwarePtr& d, int Index, const TGPIOPort& port) override {
        Add({"GPI", Index, port, {}, Ui(), d});
    }
    void ChannelEvent(const IConsoleUnitPtr&, const TConsoleChannel&) override {}
    void SwitcherEvent(const ITalvoHardwarePtr& d, const QString& src_id,
                       const TLivewireSnapshotPtr&) override {
        Add({"SWITCH", 0, {}, src_id, Ui(), d});
    }

    // Returns a copy taken under the lock, so callers can iterate while more events arrive.
    std::vector<Event> Events() const {
        std::lock_guard<std::mutex> g(FM);
        return FEvents;
    }
    // Filters a copy from `Events()`, so the lock is not held during the loop.
    std::vector<Event> Of(const QString& kind) const {
        std::vector<Event> out;
        for (const auto& e : Events())
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(FM);
        FEvents.clear();
    }

private:
    // Needs a QCoreApplication to exist, because its instance is dereferenced on every recorded
    // event.
    static bool Ui() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
    void Add(Event e) {
        std::lock_guard<std::mutex> g(FM);
        FEvents.push_back(std::move(e));
    }
    mutable std::mutex FM;
    std::vector<Event> FEvents;
};

} // namespace lumetra::test
