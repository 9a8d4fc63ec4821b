/*
 * Keeps the console-side drivers in a map keyed by uid and their factories in a map keyed by kind,
 * each behind its own mutex. Every walk copies the container under its lock, through Snapshot or
 * Listeners, and then calls out without holding it. RegisterHardware subscribes the centre to each
 * driver that is a dispatcher, and every event method passes the event on unchanged to the
 * centre's own listeners through Relay. The periodic requests go through ForEach, which reaches
 * only the drivers that implement the named interface.
 */
#include "ConsoleCenter.h"

#include "Guarded.h"
#include "HardwareKinds.h"

#include <QJsonArray>

// Plain new, because the constructor is private and make_shared could not reach it; shared
// ownership is required, since RegisterHardware calls shared_from_this.
std::shared_ptr<TConsoleCenter> TConsoleCenter::Create() {
    return std::shared_ptr<TConsoleCenter>(new TConsoleCenter());
}

// Stops the drivers registered at that moment; they are released later with the map, when the
// members are destroyed.
TConsoleCenter::~TConsoleCenter() {
    for (const auto& d : Snapshot()) {
        // A destructor must not throw; the driver goes with its last reference.
        lumetra::Guarded("console centre: stopping a driver", [&] { d->Stop(); });
    }
}

std::vector<ITalvoHardwarePtr> TConsoleCenter::Snapshot() const {
    std::lock_guard<std::mutex> g(FDevicesMutex);
    std::vector<ITalvoHardwarePtr> out;
    out.reserve(FDevices.size());
    for (const auto& [uid, d] : FDevices)
        out.push_back(d);
    return out;
}

std::vector<IConsoleEventListenerPtr> TConsoleCenter::Listeners() const {
    std::lock_guard<std::mutex> g(FListenersMutex);
    return FListeners;
}

template <typename I, typename F> void TConsoleCenter::ForEach(F&& fn) {
    for (const auto& d : Snapshot())
        if (auto i = std::dynamic_pointer_cast<I>(d))
            fn(*i);
}

template <typename F> void TConsoleCenter::Relay(F&& fn) {
    for (const auto& l : Listeners())
        fn(*l);
}

// Kinds outside the console family and empty factories are refused; registering the same kind
// again replaces its factory.
bool TConsoleCenter::RegisterDriverFactory(int kindId, Factory factory) {
    if (lumetra::kinds::FamilyOf(kindId) != lumetra::kinds::Family::Consoles || !factory)
        return false;
    std::lock_guard<std::mutex> g(FFactoriesMutex);
    FFactories[kindId] = std::move(factory);
    return true;
}

// The factory is copied out, so it runs without the lock and may itself register factories without
// deadlocking.
ITalvoHardwarePtr TConsoleCenter::CreateHardwareFromId(int kindId) {
    Factory f;
    {
        std::lock_guard<std::mutex> g(FFactoriesMutex);
        auto it = FFactories.find(kindId);
        if (it == FFactories.end())
            return nullptr;
        f = it->second;
    }
    return f();
}

// The uid is read once, here: renaming a driver later does not move its map entry. Registering A
// under "x" and then B under "x" unsubscribes the centre from A and subscribes it to B.
// Registering A again leaves its subscription as it is, so the centre never hears A twice.
bool TConsoleCenter::RegisterHardware(const ITalvoHardwarePtr& driver) {
    if (!driver)
        return false;
    ITalvoHardwarePtr replaced;
    {
        std::lock_guard<std::mutex> g(FDevicesMutex);
        auto& slot = FDevices[driver->GetUID()];
        replaced = std::exchange(slot, driver);
    }
    // shared_from_this throws std::bad_weak_ptr unless the centre came from Create.
    const IConsoleEventListenerPtr self = shared_from_this();
    // A replaced driver keeps running until its last reference goes; its
    // events must no longer reach the widgets as if it were still registered.
    if (replaced && replaced != driver)
        if (auto old = std::dynamic_pointer_cast<IConsoleEventDispatcher>(replaced))
            old->UnRegisterEventListener(self);
    if (replaced != driver)
        if (auto disp = std::dynamic_pointer_cast<IConsoleEventDispatcher>(driver))
            disp->RegisterEventListener(self);
    return true;
}

// An exact uid match wins; otherwise the first driver in uid order that reports a sub-engine with
// that uid supplies it.
ITalvoHardwarePtr TConsoleCenter::GetDeviceFromUID(const QString& uid) {
    {
        std::lock_guard<std::mutex> g(FDevicesMutex);
        auto it = FDevices.find(uid);
        if (it != FDevices.end())
            return it->second;
    }
    for (const auto& d : Snapshot())
        if (auto sub = d->GetSubEngine(uid))
            return sub;
    return nullptr;
}

// A Start that overlaps another returns false at once. Start is called before the && is evaluated,
// so every driver is started even after one has failed, and the result is false if any failed.
bool TConsoleCenter::Start() {
    bool expected = false;
    if (!bStarting.compare_exchange_strong(expected, true))
        return false;
    // The mark is cleared even when a driver throws, or no later Start could run.
    struct Reset {
        std::atomic<bool>& flag;
        ~Reset() { flag.store(false); }
    } reset{bStarting};
    bool all = true;
    for (const auto& d : Snapshot())
        all = d->Start() && all;
    return all;
}

// As in Start, every driver is asked to stop, whatever the others return.
bool TConsoleCenter::Stop() {
    bool all = true;
    for (const auto& d : Snapshot())
        all = d->Stop() && all;
    return all;
}

// Drivers are neither stopped nor unsubscribed here; they are only dropped from the map.
void TConsoleCenter::Clear() {
    std::map<QString, ITalvoHardwarePtr> old;
    {
        std::lock_guard<std::mutex> g(FDevicesMutex);
        old.swap(FDevices);
    }
    // Released outside the lock: a driver's destructor may join its threads.
    old.clear();
}

// There is no duplicate check: a listener registered twice receives each event twice.
bool TConsoleCenter::RegisterEventListener(const IConsoleEventListenerPtr& listener) {
    if (!listener)
        return false;
    std::lock_guard<std::mutex> g(FListenersMutex);
    FListeners.push_back(listener);
    return true;
}

// Each driver appends its own entries, in uid order, under the single "units" key.
QJsonObject TConsoleCenter::BuildJSON() {
    QJsonArray units;
    for (const auto& d : Snapshot())
        d->AddAllOptions(units);
    return QJsonObject{{"units", units}};
}

// False when no drivers are registered; stops at the first connected one.
bool TConsoleCenter::Connected() {
    for (const auto& d : Snapshot())
        if (d->Connected())
            return true;
    return false;
}

int TConsoleCenter::GetActiveDevices() {
    int n = 0;
    for (const auto& d : Snapshot())
        if (d->Connected())
            ++n;
    return n;
}

// Counts the registered drivers only, not their sub-engines, and ignores whether they are
// connected.
int TConsoleCenter::GetTotalDevices() {
    std::lock_guard<std::mutex> g(FDevicesMutex);
    return static_cast<int>(FDevices.size());
}

void TConsoleCenter::RequestAvailableChannels() {
    ForEach<IConsoleUnit>([](IConsoleUnit& u) { u.RequestAvailableChannels(); });
}

void TConsoleCenter::RequestMeters() {
    ForEach<IMeterDeviceUnit>([](IMeterDeviceUnit& u) { u.RequestMeters(); });
}

void TConsoleCenter::RequestProfiles() {
    ForEach<IConsoleUnit>([](IConsoleUnit& u) { u.RequestProfiles(); });
}

void TConsoleCenter::RequestActiveProfile() {
    ForEach<IConsoleUnit>([](IConsoleUnit& u) { u.RequestActiveProfile(); });
}

void TConsoleCenter::TriggerEvents() {
    for (const auto& d : Snapshot())
        d->TriggerEvents();
}

void TConsoleCenter::ClearVuMeters() {
    ForEach<IMeterDeviceUnit>([](IMeterDeviceUnit& u) { u.SetVuMeters(false); });
}

// An unknown uid, or a driver that is not an IConsoleUnit, is ignored silently.
void TConsoleCenter::AddChannelRegistered(const QString& hardware_uid, int src_id) {
    ITalvoHardwarePtr d;
    {
        std::lock_guard<std::mutex> g(FDevicesMutex);
        auto it = FDevices.find(hardware_uid);
        if (it == FDevices.end())
            return;
        d = it->second;
    }
    if (auto u = std::dynamic_pointer_cast<IConsoleUnit>(d))
        u->AddChannelRegistered(src_id);
}

void TConsoleCenter::ClearChannelRegistration() {
    ForEach<IConsoleUnit>([](IConsoleUnit& u) { u.ClearChannelRegistration(); });
}

// Relay copies the listener list for each event, so a listener registered during delivery first
// hears the next event.
void TConsoleCenter::ONAIREvent(const IConsoleUnitPtr& device, bool status) {
    Relay([&](IConsoleEventListener& l) { l.ONAIREvent(device, status); });
}

void TConsoleCenter::PREVIEWEvent(const IConsoleUnitPtr& device, bool status) {
    Relay([&](IConsoleEventListener& l) { l.PREVIEWEvent(device, status); });
}

void TConsoleCenter::TALKBACKEvent(const IConsoleUnitPtr& device, bool status) {
    Relay([&](IConsoleEventListener& l) { l.TALKBACKEvent(device, status); });
}

void TConsoleCenter::METEREvent(const ITalvoHardwarePtr& device, const TLivewireSmartManagerPtr& Meters) {
    Relay([&](IConsoleEventListener& l) { l.METEREvent(device, Meters); });
}

void TConsoleCenter::PROFILEEvent(const IConsoleUnitPtr& device, const TProfile& profile) {
    Relay([&](IConsoleEventListener& l) { l.PROFILEEvent(device, profile); });
}

void TConsoleCenter::PROFILESEvent(const IConsoleUnitPtr& device, const TProfileList& profiles) {
    Relay([&](IConsoleEventListener& l) { l.PROFILESEvent(device, profiles); });
}

void TConsoleCenter::SOURCESEvent(const IConsoleUnitPtr& device, const QStringList& sources) {
    Relay([&](IConsoleEventListener& l) { l.SOURCESEvent(device, sources); });
}

void TConsoleCenter::VirtualMixerEvent(const IConsoleUnitPtr& device, const TVMix& aVmix) {
    Relay([&](IConsoleEventListener& l) { l.VirtualMixerEvent(device, aVmix); });
}

void TConsoleCenter::GPOEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) {
    Relay([&](IConsoleEventListener& l) { l.GPOEvent(device, Index, port); });
}

void TConsoleCenter::GPIEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) {
    Relay([&](IConsoleEventListener& l) { l.GPIEvent(device, Index, port); });
}

void TConsoleCenter::ChannelEvent(const IConsoleUnitPtr& device, const TConsoleChannel& channel) {
    Relay([&](IConsoleEventListener& l) { l.ChannelEvent(device, channel); });
}

void TConsoleCenter::SwitcherEvent(const ITalvoHardwarePtr& device, const QString& src_id,
                                   const TLivewireSmartManagerPtr& manager) {
    Relay([&](IConsoleEventListener& l) { l.SwitcherEvent(device, src_id, manager); });
}
