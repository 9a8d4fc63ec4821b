/*
 * Keeps the registered processing units in a uid-keyed map guarded by FMutex, and builds new units
 * from registered factories or from the two built-in kinds. Most calls copy the units with
 * Snapshot under the lock and then call into them with FMutex released. Start, Stop and refreshes
 * are passed on to every unit. A refresh without a device uid writes setup/processing.json once
 * every unit has answered.
 */
#include "ProcessingCenter.h"

#include "AtomicFile.h"
#include "HardwareKinds.h"
#include "UiDispatch.h"

#include <QDir>
#include <QJsonDocument>
#include <QtDebug>
#include <exception>

std::shared_ptr<TAudioProcessingCenter> TAudioProcessingCenter::Create(Options options) {
    // The centre is always owned by a shared_ptr, so the weak_from_this calls below yield a live
    // pointer.
    return std::shared_ptr<TAudioProcessingCenter>(new TAudioProcessingCenter(std::move(options)));
}

TAudioProcessingCenter::TAudioProcessingCenter(Options options) : FOptions(std::move(options)) {}

TAudioProcessingCenter::~TAudioProcessingCenter() {
    // Exceptions are logged and not rethrown, so one failing unit cannot stop the destructor from
    // stopping the rest.
    for (const auto& u : Snapshot()) {
        try {
            u->Stop();
        } catch (const std::exception& e) {
            qWarning() << "processing: stop failed:" << e.what();
        }
    }
}

std::vector<IAudioProcessingUnitPtr> TAudioProcessingCenter::Snapshot() const {
    std::lock_guard<std::mutex> g(FMutex);
    std::vector<IAudioProcessingUnitPtr> out;
    for (const auto& [uid, u] : FHardware)
        out.push_back(u);
    return out;
}

bool TAudioProcessingCenter::RegisterDriverFactory(int kindId, Factory factory) {
    // A factory is refused when the kind is not a processing kind or when it is empty; registering
    // the same kind again replaces the earlier factory.
    if (lumetra::kinds::FamilyOf(kindId) != lumetra::kinds::Family::Processing || !factory)
        return false;
    std::lock_guard<std::mutex> g(FMutex);
    FFactories[kindId] = std::move(factory);
    return true;
}

ITalvoHardwarePtr TAudioProcessingCenter::CreateHardwareFromId(int kindId) {
    // The factory is copied out under the lock and called after the lock is released.
    Factory f;
    {
        std::lock_guard<std::mutex> g(FMutex);
        const auto it = FFactories.find(kindId);
        if (it != FFactories.end())
            f = it->second;
    }
    if (f)
        return f();
    // Units get a weak pointer, so they never keep the centre alive.
    const std::weak_ptr<IAudioProcessingCenter> self = weak_from_this();
    if (kindId == lumetra::kinds::Omnia9)
        return std::make_shared<Omnia9ProcessingUnit>(self, FOptions.omnia);
    if (kindId == lumetra::kinds::Voco)
        return std::make_shared<VocoProcessingUnit>(self, FOptions.voco);
    // A kind with neither a factory nor a built-in unit yields nullptr.
    return nullptr;
}

bool TAudioProcessingCenter::RegisterHardware(const ITalvoHardwarePtr& driver) {
    const auto unit = std::dynamic_pointer_cast<IAudioProcessingUnit>(driver);
    if (!unit)
        return false;
    std::lock_guard<std::mutex> g(FMutex);
    const QString uid = unit->GetUID();
    // On a duplicate uid the unit registered first stays and the new one is refused.
    if (FHardware.count(uid)) {
        qWarning() << "processing: uid registered twice, the second is refused:" << uid;
        return false;
    }
    FHardware[uid] = unit;
    return true;
}

ITalvoHardwarePtr TAudioProcessingCenter::GetDeviceFromUID(const QString& uid) {
    return GetUnit(uid);
}

IAudioProcessingUnitPtr TAudioProcessingCenter::GetUnit(const QString& deviceUID) {
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FHardware.find(deviceUID);
    return it == FHardware.end() ? nullptr : it->second;
}

bool TAudioProcessingCenter::Start() {
    bool expected = false;
    // A Start made while another Start is running returns false at once; Stop has no such guard.
    if (!FStarting.compare_exchange_strong(expected, true))
        return false;
    bool all = true;
    for (const auto& u : Snapshot()) {
        try {
            // Start() is called before the && so that every unit is started even after one has
            // failed.
            all = u->Start() && all;
        } catch (const std::exception& e) {
            qWarning() << "processing: start failed:" << e.what();
            all = false;
        }
    }
    FStarting.store(false);
    return all;
}

bool TAudioProcessingCenter::Stop() {
    bool all = true;
    for (const auto& u : Snapshot()) {
        try {
            u->Stop();
        } catch (const std::exception& e) {
            qWarning() << "processing: stop failed:" << e.what();
            all = false;
        }
    }
    return all;
}

void TAudioProcessingCenter::Clear() {
    Stop();
    // gone is declared before the lock guard, so it is destroyed after the guard releases FMutex:
    // the units die outside the lock.
    std::map<QString, IAudioProcessingUnitPtr> gone;
    std::lock_guard<std::mutex> g(FMutex);
    gone.swap(FHardware);
}

QJsonObject TAudioProcessingCenter::BuildJSON() {
    QJsonArray units;
    for (const auto& u : Snapshot())
        u->AddAllOptions(units);
    return QJsonObject{{QStringLiteral("units"), units}};
}

void TAudioProcessingCenter::SetOnConnected(std::function<void()> cb) {
    std::lock_guard<std::mutex> g(FMutex);
    FOnConnected = std::move(cb);
}

std::function<void()> TAudioProcessingCenter::GetOnConnected() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FOnConnected;
}

void TAudioProcessingCenter::SetOnEvent(TAudioProcessorEvent cb) {
    std::lock_guard<std::mutex> g(FMutex);
    FOnEvent = std::move(cb);
}

TAudioProcessorEvent TAudioProcessingCenter::GetOnEvent() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FOnEvent;
}

bool TAudioProcessingCenter::RefreshPresets(const QString& deviceUID, int32_t processorUID) {
    // Returns true even for an unknown uid, and no file is written on this path.
    if (!deviceUID.isEmpty()) {
        if (const auto u = GetUnit(deviceUID))
            u->RefreshPresets(processorUID);
        return true;
    }
    const auto units = Snapshot();
    // The list file is written once every unit has answered (or failed), on
    // the UI thread where the answers arrive.
    struct Pending {
        int left = 0;
        bool allOk = true;
    };
    auto pending = std::make_shared<Pending>();
    // With three units left starts at 3, and the third answer brings it to 0 and writes the file.
    pending->left = int(units.size());
    const std::weak_ptr<TAudioProcessingCenter> self = weak_from_this();
    const QString file = QDir(FOptions.workDir.isEmpty() ? QDir::currentPath() : FOptions.workDir)
                             .filePath(QStringLiteral("setup/processing.json"));
    // The pointer to the centre is weak: when the centre is gone by the time the last answer
    // arrives, nothing is written.
    const auto writeList = [self, file] {
        if (const auto c = self.lock()) {
            QString error;
            if (!lumetra::WriteFileAtomically(file, QJsonDocument(c->BuildJSON()).toJson(), &error))
                qWarning() << "processing: cannot write" << file << error;
        }
    };
    if (units.empty()) {
        // Nothing to wait for: the file then says that there are no units.
        writeList();
        return true;
    }
    bool queued = true;
    for (const auto& u : units) {
        // Every unit answers, also when it is stopped before its turn: the
        // file is written once the last one has.
        queued = u->RefreshPresets(-1, [pending, writeList](bool ok, const TAudioPresetMap&) {
            pending->allOk = pending->allOk && ok;
            if (--pending->left > 0)
                return;
            writeList();
        }) && queued;
    }
    return queued;
}

bool TAudioProcessingCenter::Connected() {
    const auto units = Snapshot();
    // With no units the centre counts as connected; otherwise one connected unit is enough.
    if (units.empty())
        return true;
    for (const auto& u : units)
        if (u->Connected())
            return true;
    return false;
}

int TAudioProcessingCenter::GetActiveDevices() {
    int n = 0;
    for (const auto& u : Snapshot())
        n += u->Connected() ? 1 : 0;
    return n;
}

int TAudioProcessingCenter::GetTotalDevices() {
    std::lock_guard<std::mutex> g(FMutex);
    return int(FHardware.size());
}

QString TAudioProcessingCenter::GetPresetName(const QString& deviceUID, int32_t processorUID, bool* current) {
    // current is set to true only once a connected unit and its processor are both found.
    if (current)
        *current = false;
    const auto u = GetUnit(deviceUID);
    // A unit that lost its device cannot vouch for any preset.
    if (!u || !u->Connected())
        return lumetra::processing::kUnknownPreset;
    const IAudioProcessorPtr p = u->GetProcessor(processorUID);
    if (!p)
        return lumetra::processing::kUnknownPreset;
    if (current)
        *current = true;
    return p->getPreset().name;
}

std::vector<ITalvoHardwarePtr> TAudioProcessingCenter::Devices() {
    std::vector<ITalvoHardwarePtr> out;
    for (const auto& unit : Snapshot())
        if (auto device = std::dynamic_pointer_cast<ITalvoHardware>(unit))
            out.push_back(std::move(device));
    return out;
}
