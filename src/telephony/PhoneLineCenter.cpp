/*
 * Keeps phone units in a uid-keyed map, together with one factory per telephony kind and a single
 * change listener, all guarded by one mutex. Most operations copy the units out through Snapshot
 * and call them with the lock released, so a unit's start, stop or callbacks run without FMutex
 * held. RegisterHardware gives each unit the listener current at registration time; a later
 * SetOnModified reaches only units registered after it. Units that are replaced or cleared are
 * released only once the lock is free.
 */
#include "PhoneLineCenter.h"

#include "CallvaneClient.h"
#include "HardwareKinds.h"
#include "VirtualPhoneUnit.h"

#include <QJsonArray>
#include <QtDebug>

// lineCount is clamped to 0..16, so 20 gives 16 sources and −1 gives none; each source's uid is
// its 1-based line number.
QJsonObject PhoneUnitOptions(const QString& name, const QString& uid, int lineCount) {
    QJsonArray sources;
    for (int k = 1; k <= qBound(0, lineCount, kMaxPhoneLines); ++k)
        sources.append(QJsonObject{{"uid", k}, {"name", QStringLiteral("Line #%1").arg(k)}});
    return QJsonObject{{"name", name}, {"uid", uid}, {"options", QJsonObject{{"sources", sources}}}};
}

void RegisterPhoneDrivers(IHardwareCentre& centre) {
    centre.RegisterDriverFactory(lumetra::kinds::Callvane,
                                 [] { return std::make_shared<TCallvaneClient>(); });
    centre.RegisterDriverFactory(lumetra::kinds::VirtualPhone,
                                 [] { return std::make_shared<TVirtualPhoneUnit>(); });
}

TPhoneLineCenter::TPhoneLineCenter() = default;

TPhoneLineCenter::~TPhoneLineCenter() = default;

// The shared_ptr copies keep the units alive while callers use them outside the lock, even if
// Clear runs at the same time.
std::vector<ITalvoPhoneLineUnitPtr> TPhoneLineCenter::Snapshot() const {
    std::lock_guard<std::mutex> g(FMutex);
    std::vector<ITalvoPhoneLineUnitPtr> out;
    out.reserve(FDevices.size());
    for (const auto& [uid, d] : FDevices)
        out.push_back(d);
    return out;
}

// Rejects kinds outside the telephony family and empty factories; registering the same kind again
// replaces the earlier factory.
bool TPhoneLineCenter::RegisterDriverFactory(int kindId, Factory factory) {
    if (lumetra::kinds::FamilyOf(kindId) != lumetra::kinds::Family::Telephony || !factory)
        return false;
    std::lock_guard<std::mutex> g(FMutex);
    FFactories[kindId] = std::move(factory);
    return true;
}

// The factory is copied out and called only after the lock is released, so the factory itself may
// call back into the centre.
ITalvoHardwarePtr TPhoneLineCenter::CreateHardwareFromId(int kindId) {
    Factory f;
    {
        std::lock_guard<std::mutex> g(FMutex);
        auto it = FFactories.find(kindId);
        if (it == FFactories.end())
            return nullptr;
        f = it->second;
    }
    return f();
}

// Drivers that are not phone units are rejected. A unit with a uid already present replaces the
// old one, and the listener is read under that same lock.
bool TPhoneLineCenter::RegisterHardware(const ITalvoHardwarePtr& driver) {
    auto unit = std::dynamic_pointer_cast<ITalvoPhoneLineUnit>(driver);
    if (!unit)
        return false;
    ITalvoPhoneLineUnitPtr replaced;
    TPhoneLineEvent cb;
    {
        std::lock_guard<std::mutex> g(FMutex);
        replaced = std::exchange(FDevices[driver->GetUID()], unit);
        cb = FOnModified;
    }
    // The listener is handed to the unit outside the lock.
    unit->SetOnModified(cb);
    // Released outside the lock: a Callvane client joins its threads as it goes.
    replaced.reset();
    return true;
}

ITalvoHardwarePtr TPhoneLineCenter::GetDeviceFromUID(const QString& uid) {
    return GetManager(uid);
}

ITalvoPhoneLineUnitPtr TPhoneLineCenter::GetManager(const QString& uid) {
    std::lock_guard<std::mutex> g(FMutex);
    auto it = FDevices.find(uid);
    return it == FDevices.end() ? nullptr : it->second;
}

// Only one start pass runs at a time; a concurrent Start returns false at once. The Reset guard
// clears the flag on every exit, including an exception that is not caught below.
bool TPhoneLineCenter::Start() {
    bool expected = false;
    if (!FStarting.compare_exchange_strong(expected, true))
        return false;
    struct Reset {
        std::atomic<bool>& flag;
        ~Reset() { flag.store(false); }
    } reset{FStarting};
    // One unit that fails to start must not keep the others from starting.
    bool all = true;
    // A snapshot taken at the start of the pass, so units registered during it are not started.
    for (const auto& u : Snapshot()) {
        try {
            u->StartUnit();
        } catch (const std::exception& e) {
            all = false;
            qWarning().noquote() << "telephony:" << u->GetUID() << "failed to start:" << e.what();
        }
    }
    return all;
}

// Always returns true; an exception from StopUnit propagates and ends the loop.
bool TPhoneLineCenter::Stop() {
    for (const auto& u : Snapshot())
        u->StopUnit();
    return true;
}

// Swapped out under the lock and destroyed outside it, for the same reason as in RegisterHardware.
void TPhoneLineCenter::Clear() {
    std::map<QString, ITalvoPhoneLineUnitPtr> old;
    {
        std::lock_guard<std::mutex> g(FMutex);
        old.swap(FDevices);
    }
    old.clear();
}

TPhoneLineEvent TPhoneLineCenter::GetOnModified() {
    std::lock_guard<std::mutex> g(FMutex);
    return FOnModified;
}

void TPhoneLineCenter::SetOnModified(TPhoneLineEvent cb) {
    std::lock_guard<std::mutex> g(FMutex);
    FOnModified = std::move(cb);
}

// With no units registered it reports true; otherwise one connected unit is enough.
bool TPhoneLineCenter::Connected() {
    const auto units = Snapshot();
    if (units.empty())
        return true;
    for (const auto& u : units)
        if (u->Connected())
            return true;
    return false;
}

int TPhoneLineCenter::GetActiveDevices() {
    int n = 0;
    for (const auto& u : Snapshot())
        if (u->Connected())
            ++n;
    return n;
}

int TPhoneLineCenter::GetTotalDevices() {
    std::lock_guard<std::mutex> g(FMutex);
    return static_cast<int>(FDevices.size());
}

void TPhoneLineCenter::TriggerEvents() {
    for (const auto& u : Snapshot())
        u->TriggerEvents();
}

// Each unit appends its own entries to the shared array.
QJsonObject TPhoneLineCenter::BuildJSON() {
    QJsonArray units;
    for (const auto& u : Snapshot())
        u->AddAllOptions(units);
    return QJsonObject{{"units", units}};
}

// Every registered unit is non-null and derives from ITalvoHardware, so the cast succeeds for each
// of them.
std::vector<ITalvoHardwarePtr> TPhoneLineCenter::Devices() {
    std::vector<ITalvoHardwarePtr> out;
    for (const auto& unit : Snapshot())
        if (auto device = std::dynamic_pointer_cast<ITalvoHardware>(unit))
            out.push_back(std::move(device));
    return out;
}
