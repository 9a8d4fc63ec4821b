#pragma once
// The phone unit of a Callvane telephone controller on UDP.
//
// Threads: the endpoint's receive thread checks the sender, inflates and
// decodes each datagram and queues the records to the UI thread, where the
// line table is updated and OnModified raised; the poll thread sends, and
// has a controller named by host name looked up on the shared look-up
// threads, again every poll period, so a name that resolves late or moves
// is followed. Neither a start nor a stop waits for a name server.
// Nothing queued outlives a Stop: every hand-over carries the start's
// generation and is dropped when it no longer matches.

#include "CallvaneLines.h"
#include "HostResolver.h"
#include "PhoneInterfaces.h"
#include "UdpEndpoint.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TCallvaneClient final : public TBasicHardware, public ITalvoPhoneLineUnit {
public:
    using Clock = std::function<qint64()>; // monotonic milliseconds
    static constexpr qint64 kSilenceMs = 5000;
    static constexpr qint64 kPollEveryMs = 10000;
    static constexpr int kPassMs = 100;

    TCallvaneClient();
    ~TCallvaneClient() override;

    // ITalvoHardware
    QJsonObject GetModel() override;
    bool ConfigurationIsOk() override;
    bool LoadFromJSON(const QString& fileName) override;
    void AddAllOptions(QJsonArray& list) override;
    bool Connected() override;
    void TriggerEvents() override;

    // ITalvoPhoneLineUnit
    int32_t GetLineCount() override { return FLineCount.load(); }
    QString GetInstantMsg() override;
    void SetInstantMsg(const QString& msg) override;
    TPhoneLineEvent GetOnModified() override { return FOnModified; }
    void SetOnModified(TPhoneLineEvent cb) override { FOnModified = std::move(cb); }
    void DoCall(int32_t lineNumber, TPhoneStatus state) override;
    void DoDrop(int32_t lineNumber) override;
    void DoClear(int32_t lineNumber) override;
    void DoHold(int32_t lineNumber) override;
    void DoPretalk(int32_t lineNumber) override;
    void DoOnAir(int32_t lineNumber) override;
    void DoAcceptCall(int32_t lineNumber, TPhoneStatus state) override;
    void DoUpdate(int32_t lineNumber, const QString& phoneNumber, TPhoneStatus State,
                  const QString& MessageContent) override;
    TPhoneLines Lines() override { return FLines.Lines(); }
    void StartUnit() override;
    void StopUnit() override;

    // Setup, for tests and the configurator's defaults. `senders`: addresses
    // the controller may also answer from (a multi-homed controller), heard
    // besides the addresses of `ip`.
    void Configure(const QString& ip, int rxPort, int txPort, const QStringList& senders = {});
    QString Ip() const;
    int RxPort() const { return FRxPort.load(); }
    int TxPort() const { return FPort.load(); }
    // Before StartUnit: the time source of the silence rule and the poll.
    void SetClock(Clock clock) { FClock = std::move(clock); }
    // Before StartUnit: how a host name becomes addresses (runs on a look-up thread).
    void SetResolver(lumetra::net::TResolveFn resolve) { FResolve = std::move(resolve); }
    // Datagrams refused because they came from another address than the controller's.
    int ForeignDatagrams() const { return FForeign.load(); }
    // Datagrams received from the controller (inflated or not).
    int ReceivedDatagrams() const { return FReceived.load(); }
    // Datagrams from the controller dropped unread because the UI had too many waiting.
    int OverflowDatagrams() const { return FOverflow.load(); }
    // Where commands go now; 0 while a host name has not resolved.
    uint32_t ControllerAddress() const { return FControllerAddr.load(); }
    bool IsRunning() const;

private:
    void OnDatagram(const QByteArray& data, uint32_t from, uint64_t generation);
    void ApplyOnUi(std::vector<lumetra::callvane::TRecord> records, uint64_t generation);
    void Send(const QByteArray& record);
    struct TLookup;
    void PollLoop(std::shared_ptr<lumetra::net::TUdpEndpoint> udp);
    // Poll thread: takes a finished look-up and starts the next when due.
    // True when the controller's address has just become known or changed.
    bool FollowHost(const std::shared_ptr<TLookup>& lookup, const QString& host, qint64 now);
    void SetPeers(uint32_t sendTo, const std::vector<uint32_t>& hostAddresses);
    bool IsPeer(uint32_t from) const;
    void SendOn(lumetra::net::TUdpEndpoint& udp, const QByteArray& record);
    bool LineExists(int32_t lineNumber) const;
    qint64 Now() const { return FClock(); }

    Clock FClock;
    lumetra::net::TResolveFn FResolve;
    mutable std::mutex FSetupMutex; // FIp, FSenders, FInstantMsg
    QString FIp;
    std::vector<uint32_t> FSenders; // the setup's extra sender addresses
    QString FInstantMsg;
    std::atomic<int> FPort{0};
    std::atomic<int> FRxPort{0};

    // UI thread only.
    TCallvaneLines FLines;
    TPhoneLineEvent FOnModified;
    // Mirrors FLines' count for the poll thread and the configurator's thread.
    std::atomic<int> FLineCount{0};

    std::atomic<qint64> FLastMsg{-1}; // clock time of the last datagram; -1: none yet
    std::atomic<uint64_t> FGeneration{0};
    std::atomic<int> FPendingUi{0};
    std::atomic<int> FForeign{0};
    std::atomic<int> FReceived{0};
    std::atomic<int> FOverflow{0};

    // Start runs on a centre's start thread, Stop on the UI thread.
    mutable std::mutex FRunMutex;
    // The endpoint pointer alone, so that a send never waits for a Stop.
    mutable std::mutex FUdpMutex;
    std::shared_ptr<lumetra::net::TUdpEndpoint> FUdp;
    std::atomic<uint32_t> FControllerAddr{0};
    // Who is heard: the controller's addresses and the setup's senders.
    mutable std::mutex FPeersMutex;
    std::vector<uint32_t> FPeers;
    std::thread FThread;
    std::mutex FWakeMutex;
    std::condition_variable FWake;
    bool FStopPoll = false;
};
