#pragma once
// Driver of one Axia mixing console: the surface protocol on TCP 4010
// (faders, monitors, show profiles, virtual mixers), the engine's LWRP on
// TCP 93 (Livewire tables and input meters) and, for some kinds, an internal
// xNode for the logic ports. The kinds differ only in their setup keys, in how
// the addresses are derived and in the virtual-mixer dialect (AxiaConsoleKinds.h).
//
// Threads: 4010 lines on the "Fusion4010" reader, 93 lines on the "Fusion93"
// reader, polling on "PPM", operations on the UI thread, Start on a centre's
// start thread. Everything two of them share is behind FModelMutex, the
// tables' own lock, FLifeMutex or an atomic; events reach the listeners on the
// UI thread through the driver's one delivery queue, always as copies or
// snapshots, and no reader ever waits for the UI.

#include "AxiaConsoleState.h"
#include "AxiaProtocolReader.h"
#include "ConsoleInterfaces.h"
#include "LivewireSmartManager.h"
#include "LwrpApply.h"
#include "SentCommands.h"
#include "UiDelivery.h"
#include "WeakListeners.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class tWaiterThread;
class TAxiaXNode;

class TAxiaConsoleManager : public TBasicHardware,
                            public IConsoleUnit,
                            public IConsoleEventDispatcher,
                            public IConsoleEventListener,
                            public IConsoleDeviceGPIO,
                            public IMeterDeviceUnit {
public:
    static constexpr int SurfacePort = 4010;
    static constexpr int LwrpPort = 93;
    static constexpr int PollPeriodMs = 50;
    static constexpr int FaderCount = TLivewireSmartManager::ConsoleSize;
    static constexpr int VMixCount = 16;
    static constexpr int VMixInputs = 5;
    // A meter request the engine never finished is given up after this long,
    // so one lost END does not silence the meters until the next reconnect.
    static constexpr int MeterReplyTimeoutMs = 2000;
    // A list block the surface sends is buffered until it ends: bounded in
    // lines and in bytes, so a peer that never closes it costs little.
    static constexpr qsizetype MaxBlockLines = 20000;
    static constexpr qsizetype MaxBlockBytes = 1 << 20;
    // Virtual-mixer entries kept; real consoles have 16 sub-mixers of 5
    // inputs and a master.
    static constexpr int MaxVMixEntries = 256;

    // What the next list block belongs to.
    enum class TListTarget { Sources, Profiles, Discard };
    struct TListTagRecord {
        TListTarget Tag = TListTarget::Sources;
        int FaderID = 0;
    };

    ~TAxiaConsoleManager() override;

    // Driver base
    bool LoadFromJSON(const QString& fileName) override;
    bool Start() override;
    bool Stop() override;
    bool Connected() override;
    void TriggerEvents() override;
    void AddAllOptions(QJsonArray& list) override;
    ITalvoHardwarePtr GetSubEngine(const QString& uid) override;

    // Published properties
    QString FusionIP() const;
    QString ElementIP() const;
    QString XNodeIP() const;
    TConsoleType ConsoleType() const { return FConsoleType; }
    bool ONAIR() const;
    bool PREVIEW() const;
    bool TALKBACK() const;
    bool Studio_Mute() const;
    bool Studio_Dim() const;
    bool ControlRoom_Mute() const;
    bool ControlRoom_Dim() const;
    void SetStudio_Mute(bool value);
    void SetStudio_Dim(bool value);
    void SetControlRoom_Mute(bool value);
    void SetControlRoom_Dim(bool value);

    // IConsoleEventDispatcher
    void RegisterEventListener(const IConsoleEventListenerPtr& listener) override;
    void UnRegisterEventListener(const IConsoleEventListenerPtr& listener) override;

    // IConsoleUnit
    void RequestAvailableChannels() override;
    void RequestProfiles() override;
    void RequestActiveProfile() override;
    void RequestFaderSources(bool fromMemory, bool includeSources) override;
    void RequestVMixStatus(bool fromMemory) override;
    void RequestConsoleInfo(int channelID) override;
    void SetProfileName(const QString& profileName) override;
    void SetConsoleSource(int Source, int Index) override;
    void RequestVMIX(const QString& vmix, const QString& input) override;
    void SetVMIX(const QString& Vmix, const QString& Input, TStatusEvent State, float Gain) override;
    bool GetVMIX(const QString& Vmix, const QString& Input, TVMix& aVMIX) override;
    bool SetChannelPGM(int src_id, int pgm_id, bool on) override;
    bool SetCHannelPREV(int src_id, bool on) override;
    bool SetCHannelTB(int src_id, bool on) override;
    bool SetChannelStatus(int src_id, bool on) override;
    bool SetChannelGain(int src_id, float gain) override;
    bool setVirtualFader(int src_id, TStatusEvent status, float gain) override;
    bool setVirtualFader(int src_id, TVFaderAction action, bool on) override;
    TProfile GetActiveProfile() override;
    void AddChannelRegistered(int src_id) override;
    void ClearChannelRegistration() override;
    QMap<QString, TProfile> GetProfiles() override;
    TLivewireSmartManagerPtr GetSmartManager() override;

    // IMeterDeviceUnit
    bool GetVuMeters() const override { return FVuMeters.load(); }
    void SetVuMeters(bool value) override;
    void RequestMeters() override;

    // IConsoleDeviceGPIO: handed to the internal xNode.
    bool SetGPO(const QString& hardware_uid, const QString& id, bool status) override;

    // IConsoleEventListener: the internal xNode's logic-port, meter and
    // switcher events go on to this console's listeners unchanged.
    void ONAIREvent(const IConsoleUnitPtr&, bool) override {}
    void PREVIEWEvent(const IConsoleUnitPtr&, bool) override {}
    void TALKBACKEvent(const IConsoleUnitPtr&, bool) override {}
    void METEREvent(const ITalvoHardwarePtr& device, const TLivewireSnapshotPtr& Meters) override;
    void PROFILEEvent(const IConsoleUnitPtr&, const TProfile&) override {}
    void PROFILESEvent(const IConsoleUnitPtr&, const TProfileList&) override {}
    void SOURCESEvent(const IConsoleUnitPtr&, const QStringList&) override {}
    void VirtualMixerEvent(const IConsoleUnitPtr&, const TVMix&) override {}
    void GPOEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) override;
    void GPIEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) override;
    void ChannelEvent(const IConsoleUnitPtr&, const TConsoleChannel&) override {}
    void SwitcherEvent(const ITalvoHardwarePtr& device, const QString& src_id,
                       const TLivewireSnapshotPtr& manager) override;

    // One received line, on the connection's reader thread. Public so that
    // parsing is tested without sockets.
    void Process4010Line(const QString& line);
    void Process93Line(const QString& line);

    // The internal xNode, or null.
    std::shared_ptr<TAxiaXNode> InternalXNode() const;

protected:
    TAxiaConsoleManager(uint16_t kindId, const QString& description, TConsoleType consoleType);

    // The subclass reads its keys from the setup file and sets the addresses.
    virtual void ReadSetup(const QJsonObject& setup) = 0;
    // The internal xNode's address when the console starts; empty for none.
    virtual QString InternalXNodeAddress() const { return XNodeIP(); }
    // surface: the 4010 connection; engine: the 93 connection; xnode: the
    // internal xNode, empty for none.
    void SetAddresses(const QString& engine, const QString& surface, const QString& xnode);

private:
    using TMonitorFlags = lumetra::axia::console::TMonitorFlags;

    void StartAll();
    void CloseAll();
    std::shared_ptr<TAxiaProtocolReader> Reader4010() const;
    std::shared_ptr<TAxiaProtocolReader> Reader93() const;
    bool Write4010(const QString& line);
    bool Write93(const QString& line);
    bool Send(TAxiaProtocolReader& reader, lumetra::axia::TSentCommands& sent, const QString& line);
    // The channel operations send only on an open surface connection.
    bool WriteChannelCommand(const QString& line);
    void Login4010(TAxiaProtocolReader* sender);
    void Login93(TAxiaProtocolReader* sender);

    // 4010 handling (AxiaConsole4010.cpp)
    void HandleFaderReport(const QString& object, const QString& remainder);
    void HandleMonitorReport(const QString& remainder);
    void HandleListLine(const QString& line);
    void ProcessListBlock(const QStringList& block);
    void StoreSourceList(int fader, const QStringList& block);

    // 93 handling (AxiaConsole93.cpp)
    void LogRefusal(const char* what, bool& logged, const QString& why);

    // Profiles and virtual mixers (AxiaConsoleProfiles.cpp)
    void HandleProfileReport(const QString& remainder);
    void StoreProfileList(const QStringList& block);
    void HandleVMixReport(const QString& object, const QString& remainder);

    // Derived states: recomputed from the monitor flags and the faders,
    // notified only on change.
    void RecomputeDerivedStates();
    void SetMonitorFlag(bool TMonitorFlags::*flag, bool value);
    void Announce(const lumetra::axia::console::TConsoleState::TChanges& changes);

    // Notifiers: queue a closure holding copies to the UI thread (run at once
    // when already there); every listener call is guarded.
    using TConsoleCall =
        std::function<void(IConsoleEventListener&, TAxiaConsoleManager&, const IConsoleUnitPtr&)>;
    // Kinds of delivery keys: a newer event of the same kind and index makes
    // the waiting one useless.
    enum : uint32_t {
        kStateKey = 1,
        kChannelKey,
        kVMixKey,
        kMeterKey,
        kRelayMeterKey,
        kRelayGpiKey,
        kRelayGpoKey,
        kRelaySwitchKey
    };
    void Post(uint64_t key, TConsoleCall call);
    void NotifyEventListener(TFusionAction action);
    void NotifyChannelListener(const TConsoleChannel& channel);
    void NotifyVMixListener(const TVMix& vmix);
    // The console's own meters; no strong reference to the driver is taken
    // on the calling thread, which may be one the driver must join.
    void NotifyMeterListener(const TLivewireSmartManagerPtr& tables);
    std::vector<IConsoleEventListenerPtr> Listeners() const;
    TProfileList ProfileList() const;

    const TConsoleType FConsoleType;

    // Reader thread only (joined before a new reader takes over).
    TListTagRecord FListTag;
    QStringList FBuffer;

    bool FBlockRefusalLogged = false;
    bool FVMixRefusalLogged = false;
    qsizetype FBufferBytes = 0;

    // "Fusion93" reader thread only (joined before a new reader takes over):
    // the applier of the current tables, made again when Start makes new ones.
    std::optional<lumetra::axia::TLwrpApplier> FApplier93;
    TLivewireSmartManagerPtr FApplierTables;
    bool FRefusal93Logged = false;

    lumetra::axia::TSentCommands FSent93;
    lumetra::axia::TSentCommands FSent4010;
    lumetra::TUiDelivery FDelivery{QStringLiteral("console")};

    TWeakListeners FEvents;

    // The console model that the reader, PPM and UI threads share.
    mutable std::mutex FModelMutex;
    TProfileList FProfiles; // in the console's order
    QMap<QString, TVMix> FVmix;
    TProfile FActiveProfile;
    lumetra::axia::console::TConsoleState FState;
    // Kept by the driver, not by the tables: a reload registers its faders
    // while the start thread may still be replacing the tables.
    std::array<bool, FaderCount> FRegistered{};

    std::atomic<bool> FVuMeters{false};
    std::atomic<bool> FWaitMeter{false};
    std::atomic<qint64> FMeterRequestedAtMs{0};
    std::atomic<qint64> FLastFaderPollMs{-1000};
    QElapsedTimer FClock;

    // Start and Stop are serialised; the pointers are read by every thread.
    std::mutex FStartStopMutex;
    mutable std::mutex FLifeMutex;
    TLivewireSmartManagerPtr FSmartManager;
    std::shared_ptr<TAxiaProtocolReader> Fusion4010;
    std::shared_ptr<TAxiaProtocolReader> Fusion93;
    std::unique_ptr<tWaiterThread> FPPMThread;
    std::shared_ptr<TAxiaXNode> FxNode;
    QString FFusionIP;
    QString FElementIP;
    QString FxNodeIP;
};

using TAxiaConsoleManagerPtr = std::shared_ptr<TAxiaConsoleManager>;
