#pragma once
// Driver of an Axia xNode, or of any device that speaks LWRP on TCP 93: its
// Livewire sources and destinations, logic ports and input meters, routing
// and output gain. Also runs inside PowerStation and QOR consoles as their
// internal node.

#include "AxiaProtocolReader.h"
#include "ConsoleInterfaces.h"
#include "HardwareCentre.h"
#include "LivewireSmartManager.h"
#include "LwrpApply.h"
#include "SentCommands.h"
#include "UiDelivery.h"
#include "WeakListeners.h"

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class tWaiterThread;

class TAxiaXNode : public TBasicHardware,
                   public IConsoleEventDispatcher,
                   public IMeterDeviceUnit,
                   public IConsoleDeviceGPIO,
                   public IConsoleDeviceSwitcher,
                   public IConsoleDeviceUnit {
public:
    static constexpr uint16_t KindId = 259;
    static constexpr int LwrpPort = 93;
    static constexpr int MeterPeriodMs = 100;
    // A meter request the node never finished is given up after this long,
    // so that one lost reply does not stop the meters until a reconnect.
    static constexpr int MeterReplyTimeoutMs = 2000;
    // A gain change the node has not answered after this long is asked for
    // once ("DST n"), so that what the switcher shows is the node's word.
    static constexpr int GainEchoWaitMs = 300;
    // The error code of a node that refuses writes until it gets its password.
    static constexpr int PasswordErrorCode = 1004;

    // Milliseconds of a steady clock; tests give their own before Start.
    using TClock = std::function<qint64()>;
    void SetClock(TClock clock);

    explicit TAxiaXNode(const QString& address = QString());
    ~TAxiaXNode() override;

    // Driver base
    QString Description() const override { return QStringLiteral("[Axia] xNode"); }
    uint16_t InternalID() const override { return KindId; }
    QJsonObject GetModel() override;
    bool LoadFromJSON(const QString& fileName) override;
    bool ConfigurationIsOk() override;
    bool Start() override;
    bool Stop() override;
    bool Connected() override;
    void TriggerEvents() override;
    void AddAllOptions(QJsonArray& list) override;

    // The node's address; a console sets it on its internal node.
    QString Ip() const;
    void SetIp(const QString& ip);
    // Sent with LOGIN; empty for a node without one. Never logged.
    void SetPassword(const QString& password);
    bool HasPassword() const;
    // The node refused MTR: meters are not asked again until a reconnect.
    bool MetersRefused() const { return FMetersRefused.load(); }

    // IConsoleEventDispatcher
    void RegisterEventListener(const IConsoleEventListenerPtr& listener) override;
    void UnRegisterEventListener(const IConsoleEventListenerPtr& listener) override;

    // IMeterDeviceUnit
    bool GetVuMeters() const override { return FVuMeters.load(); }
    void SetVuMeters(bool value) override { FVuMeters.store(value); }
    void RequestMeters() override;

    // IConsoleDeviceGPIO: id is "<port>-<pin>", pin 1..5.
    bool SetGPO(const QString& hardware_uid, const QString& id, bool status) override;

    // IConsoleDeviceSwitcher
    bool SetSwitch(const QString& hardware_uid, const QString& id, int lwid, float gain) override;
    bool SetGain(const QString& hardware_uid, const QString& id, float gain) override;

    // IConsoleDeviceUnit
    TLivewireSmartManagerPtr GetSmartManager() override { return FSmartManager; }

    // Handles one LWRP line as received from the node, on the connection's
    // thread (the reader's handler); events go to the UI queued, never waited for.
    void ProcessLine(const QString& line);
    // What a new session does before its first line: forget the old tables'
    // lists and say what this driver needs of the node.
    void Login(TAxiaProtocolReader* sender);
    // The work of each "xNode PPM" period: meters, then gain changes the
    // node left unanswered.
    void Poll();
    void AskUnansweredGains();
    // Destinations whose gain change the node has not reported back yet.
    std::size_t GainsUnanswered();

    // Gains travel in tenths of a dB, rounded half to even.
    static int GainToTenths(float gainDb);

private:
    std::shared_ptr<TAxiaProtocolReader> Reader() const;
    bool Write(const QString& line);
    bool Send(TAxiaProtocolReader& reader, const QString& line);

    using TCall = std::function<void(IConsoleEventListener&, const ITalvoHardwarePtr&)>;
    // Queues `call` for every live listener on the UI thread; a newer call
    // under the same key replaces one still waiting.
    void Notify(uint64_t key, TCall call);
    void NotifyMeters();
    qint64 Now() const;
    void GainWritten(int destination);
    void ReportRefusal(const QString& reply, const QString& command);
    std::vector<IConsoleEventListenerPtr> Listeners() const;

    // Kinds of the delivery keys.
    enum : uint32_t { kMeterKey = 1, kSwitchKey = 2, kGpiKey = 3, kGpoKey = 4 };

    std::atomic<bool> FVuMeters{false};
    std::atomic<bool> FShuttingDown{false};
    std::atomic<bool> FWaitingMeters{false};
    std::atomic<qint64> FMeterRequestedAtMs{0};
    std::atomic<bool> FMetersRefused{false};
    std::atomic<bool> FPasswordRefusalLogged{false};
    QElapsedTimer FClock;
    TClock FNow;

    // Destinations whose gain was written and not yet reported back, with
    // the time of the last write.
    std::mutex FGainMutex;
    std::map<int, qint64> FGainsUnanswered;

    // Declared before the applier that refers to it.
    const TLivewireSmartManagerPtr FSmartManager;

    // The connection's thread only (its login and its lines).
    lumetra::axia::TLwrpApplier FApplier;
    bool FRefusalLogged = false;

    lumetra::axia::TSentCommands FSent;
    lumetra::TUiDelivery FDelivery{QStringLiteral("xNode")};

    TWeakListeners FEvents;

    // Start runs on a centre's start thread while the UI thread writes.
    mutable std::mutex FLifeMutex;
    std::shared_ptr<TAxiaProtocolReader> FPort93;
    std::unique_ptr<tWaiterThread> FPPMThread;
    QString FIp;
    QString FPassword;
};

namespace lumetra::axia {
// Makes the console centre create TAxiaXNode for kind 259.
bool RegisterAxiaXNode(IHardwareCentre& centre);
} // namespace lumetra::axia
