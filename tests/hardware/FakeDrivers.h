/*
 * Each fake appends a short line such as start uid or register uid 4 to one CallLog, so tests can
 * check calls across drivers and threads. FakeDriver's atomic fields let a test set the connected,
 * configured and throwing states. Its optional Gate can block Start partway through. FakeConsole
 * keeps listeners as weak pointers, so a registered listener is not kept alive by the console.
 * FakeCentre stands in for a centre of another family and creates only its one kind.
 */
#pragma once
// Test doubles of console-side drivers and of a generic centre. They follow
// the drivers' LoadFromJSON and Start patterns and write what happens to them
// into a shared, thread-safe call log.

#include "ConsoleInterfaces.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumetra::test {

// Entries are deep-copied in and out so that no Qt buffer is shared between
// threads (its last release inside uninstrumented Qt would look like a race).
class CallLog {
public:
    // Stores a std::string copy, so the QString passed in shares no buffer with another thread.
    void Add(const QString& s) {
        std::lock_guard<std::mutex> g(FM);
        FEntries.push_back(s.toStdString());
    }
    // Builds fresh QStrings under the lock, giving the caller a snapshot that later Add calls do
    // not change.
    QStringList Entries() const {
        std::lock_guard<std::mutex> g(FM);
        QStringList out;
        for (const auto& e : FEntries)
            out << QString::fromStdString(e);
        return out;
    }
    // Filters the snapshot from Entries without holding the lock. The prefix match is
    // case-sensitive.
    QStringList Matching(const QString& prefix) const {
        QStringList out;
        for (const auto& e : Entries())
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(FM);
        FEntries.clear();
    }

private:
    mutable std::mutex FM;
    std::vector<std::string> FEntries;
};
using CallLogPtr = std::shared_ptr<CallLog>;

// A one-shot gate a test opens to let a blocked driver call go on.
class Gate {
public:
    // Sets the flag under the mutex and notifies after unlocking. The flag stays set, so any later
    // Pass returns at once.
    void Open() {
        {
            std::lock_guard<std::mutex> g(FM);
            FOpen = true;
        }
        FCv.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> l(FM);
        // The predicate covers spurious wake-ups and an Open that came before the wait began.
        FCv.wait(l, [this] { return FOpen; });
    }

private:
    std::mutex FM;
    std::condition_variable FCv;
    bool FOpen = false;
};

// A driver of any kind: the common LoadFromJSON and Start patterns, nothing more.
class FakeDriver : public TBasicHardware {
public:
    FakeDriver(uint16_t kind, CallLogPtr log) : TBasicHardware(kind, "fake"), FLog(std::move(log)) {}

    // The base decides whether the file is new or changed; if not, nothing is stopped or logged.
    // Changed content stops the driver first. Content that does not parse to a JSON object, or a
    // file that cannot be opened, then leaves it unconfigured, so the next Start is refused.
    bool LoadFromJSON(const QString& fileName) override {
        if (!TBasicHardware::LoadFromJSON(fileName))
            return false;
        Stop();
        FLog->Add("load " + GetUID());
        QFile f(fileName);
        const QJsonDocument doc =
            f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()) : QJsonDocument();
        FConfigured = doc.isObject();
        // A missing name reads as an empty string.
        SetHardwareName(doc.object().value("name").toString());
        return ConfigurationIsOk();
    }
    bool ConfigurationIsOk() override { return FConfigured.load(); }
    // Logs first, then waits at the gate, then throws if asked. This way the start entry exists
    // even for a blocked or failing call. The driver is marked running only after the setup check
    // passes.
    bool Start() override {
        FLog->Add("start " + GetUID());
        if (FStartGate)
            FStartGate->Pass();
        if (FThrowOnStart)
            throw std::runtime_error("start failed");
        if (!CheckSetupBeforeStart())
            return false;
        FRunning = true;
        return true;
    }
    bool Stop() override {
        FLog->Add("stop " + GetUID());
        FRunning = false;
        return true;
    }
    bool Connected() override { return FConnected.load(); }
    void AddAllOptions(QJsonArray& list) override {
        list.append(QJsonObject{{"uid", GetUID()}, {"name", GetHardwareName()}, {"options", QJsonObject{}}});
    }

    // These are atomic so a test thread can change them while other threads call into the driver.
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FConfigured{false};
    std::atomic<bool> FThrowOnStart{false};
    // When set, Start blocks on it until the test opens it; null means no wait.
    std::shared_ptr<Gate> FStartGate;

protected:
    CallLogPtr FLog;
};

// A console: channel registration, periodic requests, meters, events. Its
// internal node is another FakeConsole reached only through GetSubEngine.
class FakeConsole : public FakeDriver,
                    public IConsoleUnit,
                    public IConsoleEventDispatcher,
                    public IMeterDeviceUnit {
public:
    // The kind defaults to 256, the console kind the centre creates; inner nodes are built with
    // 259.
    FakeConsole(CallLogPtr log, uint16_t kind = 256) : FakeDriver(kind, std::move(log)) {}

    ITalvoHardwarePtr GetSubEngine(const QString& uid) override {
        // Only the exact uid with -xnode appended returns the node, and only if one was built. Any
        // other uid gives null.
        return FNode && uid == GetUID() + "-xnode" ? FNode : nullptr;
    }

    void RequestAvailableChannels() override { FLog->Add("channels " + GetUID()); }
    void RequestProfiles() override { FLog->Add("profiles " + GetUID()); }
    void RequestActiveProfile() override { FLog->Add("active " + GetUID()); }
    // These requests and setters do nothing. The bool setters report success, and GetVMIX reports
    // nothing found.
    void RequestFaderSources(bool, bool) override {}
    void RequestVMixStatus(bool) override {}
    void RequestConsoleInfo(int) override {}
    void SetProfileName(const QString&) override {}
    void SetConsoleSource(int, int) override {}
    void RequestVMIX(const QString&, const QString&) override {}
    void SetVMIX(const QString&, const QString&, TStatusEvent, float) override {}
    bool GetVMIX(const QString&, const QString&, TVMix&) override { return false; }
    bool SetChannelPGM(int, int, bool) override { return true; }
    bool SetCHannelPREV(int, bool) override { return true; }
    bool SetCHannelTB(int, bool) override { return true; }
    bool SetChannelStatus(int, bool) override { return true; }
    bool SetChannelGain(int, float) override { return true; }
    bool setVirtualFader(int, TStatusEvent, float) override { return true; }
    bool setVirtualFader(int, TVFaderAction, bool) override { return true; }
    TProfile GetActiveProfile() override { return {}; }
    // Logs register, the uid and the source id, which is the line ConsoleCenterTest matches.
    void AddChannelRegistered(int src_id) override {
        FLog->Add(QString("register %1 %2").arg(GetUID()).arg(src_id));
    }
    void ClearChannelRegistration() override { FLog->Add("clear-registration " + GetUID()); }
    QMap<QString, TProfile> GetProfiles() override { return {}; }
    TLivewireSmartManagerPtr GetSmartManager() override { return nullptr; }

    // Weak references, as the interface asks of every dispatcher.
    void RegisterEventListener(const IConsoleEventListenerPtr& l) override {
        std::lock_guard<std::mutex> g(FListenersMutex);
        FListeners.push_back(l);
    }
    void UnRegisterEventListener(const IConsoleEventListenerPtr& l) override {
        std::lock_guard<std::mutex> g(FListenersMutex);
        // Removes every entry whose listener is l, so a listener registered twice leaves in one
        // call. Expired entries stay.
        std::erase_if(FListeners, [&](const auto& w) { return w.lock() == l; });
    }
    // Counts all entries, expired ones too. The centre test uses it to see whether the centre is
    // still registered as a listener.
    int ListenerCount() {
        std::lock_guard<std::mutex> g(FListenersMutex);
        return static_cast<int>(FListeners.size());
    }
    // Raises an on-air event to every live listener, with itself as device.
    void RaiseOnAir(bool on) {
        // Copies the list under the lock and calls listeners outside it. A listener can therefore
        // register or unregister during the event without deadlocking on the non-reentrant mutex.
        std::vector<std::weak_ptr<IConsoleEventListener>> ls;
        {
            std::lock_guard<std::mutex> g(FListenersMutex);
            ls = FListeners;
        }
        for (const auto& w : ls)
            if (auto l = w.lock())
                l->ONAIREvent(SelfAs<IConsoleUnit>(), on);
    }

    bool GetVuMeters() const override { return FVuMeters.load(); }
    void SetVuMeters(bool v) override { FVuMeters = v; }
    void RequestMeters() override { FLog->Add("meters " + GetUID()); }

    // Owned by this console and null unless the test builds one.
    std::shared_ptr<FakeConsole> FNode;
    std::atomic<bool> FVuMeters{false};

private:
    std::mutex FListenersMutex;
    std::vector<std::weak_ptr<IConsoleEventListener>> FListeners;
};

// A centre of another family (processing, telephony) for the runtime's walk.
class FakeCentre : public IHardwareCentre {
public:
    // kind is the only id CreateHardwareFromId accepts.
    FakeCentre(QString name, int kind, CallLogPtr log)
        : FName(std::move(name)), FKind(kind), FLog(std::move(log)) {}

    // Refuses every factory; creation depends only on the fixed kind.
    bool RegisterDriverFactory(int, Factory) override { return false; }
    ITalvoHardwarePtr CreateHardwareFromId(int kindId) override {
        if (kindId != FKind)
            return nullptr;
        FLog->Add("create " + FName);
        return std::make_shared<FakeDriver>(static_cast<uint16_t>(kindId), FLog);
    }
    // Logs before taking the lock, and replaces any device already stored under the same uid.
    bool RegisterHardware(const ITalvoHardwarePtr& d) override {
        FLog->Add("registerhw " + d->GetUID());
        std::lock_guard<std::mutex> g(FM);
        FDevices[d->GetUID()] = d;
        return true;
    }
    ITalvoHardwarePtr GetDeviceFromUID(const QString& uid) override {
        std::lock_guard<std::mutex> g(FM);
        auto it = FDevices.find(uid);
        return it == FDevices.end() ? nullptr : it->second;
    }
    bool Start() override {
        FLog->Add("centre-start " + FName);
        // Copies the map under the lock and starts drivers outside it, in uid order. Each result
        // is ignored, and the call always returns true.
        std::map<QString, ITalvoHardwarePtr> copy;
        {
            std::lock_guard<std::mutex> g(FM);
            copy = FDevices;
        }
        for (auto& [uid, d] : copy)
            d->Start();
        return true;
    }
    // Logs only; registered drivers are not stopped.
    bool Stop() override {
        FLog->Add("centre-stop " + FName);
        return true;
    }
    void Clear() override {
        FLog->Add("centre-clear " + FName);
        std::lock_guard<std::mutex> g(FM);
        FDevices.clear();
    }

private:
    QString FName;
    int FKind;
    CallLogPtr FLog;
    std::mutex FM;
    std::map<QString, ITalvoHardwarePtr> FDevices;
};

} // namespace lumetra::test
