#include "CallvaneClient.h"

#include "HardwareKinds.h"
#include "JsonPath.h"
#include "ParamBuilder.h"
#include <cmath>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtDebug>
#include <UiDispatch.h>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

using namespace lumetra::callvane;
using lumetra::net::TUdpEndpoint;

namespace {
// Datagrams parsed and waiting for the UI thread; past this the UI is not
// keeping up and newer ones are dropped unread (they still show the
// controller alive).
constexpr int kMaxPendingUi = 256;
// Extra sender addresses a setup may name.
constexpr int kMaxSenders = 16;

// The IPv4 addresses among a look-up's answers, in its order, each once
// (the receive side is IPv4 only).
std::vector<uint32_t> IPv4Of(const std::vector<TNetAddress>& list) {
    std::vector<uint32_t> out;
    for (const TNetAddress& a : list) {
        if (a.storage.ss_family != AF_INET)
            continue;
        const uint32_t v = ntohl(reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr.s_addr);
        if (v != 0 && std::find(out.begin(), out.end(), v) == out.end())
            out.push_back(v);
    }
    return out;
}

// The setup's "senders": a text of addresses separated by commas or spaces,
// or an array of such texts.
QStringList SenderTexts(const QJsonValue& v) {
    QStringList parts;
    const auto add = [&](const QString& text) {
        parts << text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    };
    if (v.isString())
        add(v.toString());
    else if (v.isArray())
        for (const QJsonValue& e : v.toArray())
            add(e.toString());
    return parts;
}

qint64 SteadyMs() {
    static const QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}
} // namespace

TCallvaneClient::TCallvaneClient()
    : TBasicHardware(lumetra::kinds::Callvane, QStringLiteral("[Ondaris] Callvane")), FClock(SteadyMs),
      FResolve(lumetra::net::SystemResolve) {}

// One look-up at a time per start; the look-up thread fills it in, the poll
// thread takes the outcome. Shared, so a look-up that ends after a stop
// writes into something that still exists and that nobody reads.
struct TCallvaneClient::TLookup {
    std::mutex m;
    bool inFlight = false; // guarded by m
    bool ready = false;    // guarded by m
    std::vector<uint32_t> addresses;
    QString error;
    // Poll thread only.
    bool started = false;
    qint64 startedAt = 0;
    bool failureLogged = false;
};

TCallvaneClient::~TCallvaneClient() {
    StopUnit();
}

QJsonObject TCallvaneClient::GetModel() {
    // clang-format off
    return TParamBuilder::CreateNew(QStringLiteral("CALLVANE"), QStringLiteral("Callvane"))
        ->AddSetup()->name(QStringLiteral("HARDWARE"))
            ->AddParam()->id("name")->name("name")->hint("Comprehensive name")->asString()->SetDefault("Callvane #")->back()->back()
            ->AddParam()->id("ip")->name("ip")->hint("ip address or network name")->asString()->SetDefault("127.0.0.1")->back()->back()
            ->AddParam()->id("udpr")->name("reception port")->hint("UDP Reception Port")->asInteger()->SetDefault(45000)->back()->back()
            ->AddParam()->id("udps")->name("sending port")->hint("UDP Sending Port")->asInteger()->SetDefault(45001)->back()->back()
            ->AddParam()->id("senders")->name("other senders")->hint("Other addresses the controller answers from, separated by commas")->asString()->SetDefault("")->back()->back()
        ->back()->ToJSON();
    // clang-format on
}

bool TCallvaneClient::ConfigurationIsOk() {
    return !Ip().isEmpty() && FPort.load() != 0 && FRxPort.load() != 0;
}

void TCallvaneClient::Configure(const QString& ip, int rxPort, int txPort, const QStringList& senders) {
    std::vector<uint32_t> extra;
    for (const QString& text : senders) {
        bool ok = false;
        const uint32_t a = TUdpEndpoint::ParseIPv4(text, &ok);
        if (!ok || a == 0) {
            qWarning().noquote() << "callvane" << GetUID() << ": sender" << text.left(60)
                                 << "is not an IPv4 address; ignored";
            continue;
        }
        if (int(extra.size()) >= kMaxSenders) {
            qWarning().noquote() << "callvane" << GetUID() << ": more than" << kMaxSenders
                                 << "other senders; the rest are ignored";
            break;
        }
        if (std::find(extra.begin(), extra.end(), a) == extra.end())
            extra.push_back(a);
    }
    {
        std::lock_guard<std::mutex> g(FSetupMutex);
        FIp = QString(ip.constData(), ip.size());
        FSenders = std::move(extra);
    }
    FRxPort.store(rxPort);
    FPort.store(txPort);
}

QString TCallvaneClient::Ip() const {
    std::lock_guard<std::mutex> g(FSetupMutex);
    return QString(FIp.constData(), FIp.size());
}

bool TCallvaneClient::LoadFromJSON(const QString& fileName) {
    if (!TBasicHardware::LoadFromJSON(fileName))
        return false;
    StopUnit();
    const auto setup = lumetra::json::ReadObjectFile(fileName);
    if (!setup)
        return false;
    const QJsonObject& o = *setup;
    SetHardwareName(o.value(QStringLiteral("name")).toString());
    // Ports are 16-bit; anything else is kept out rather than wrapped.
    auto port = [&](const char* key, int previous) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble())
            return previous;
        const double d = v.toDouble();
        return (d >= 0 && d <= 65535 && d == std::floor(d)) ? static_cast<int>(d) : 0;
    };
    const int rx = port("udpr", FRxPort.load());
    const int tx = port("udps", FPort.load());
    Configure(o.value(QStringLiteral("ip")).toString(), rx, tx,
              SenderTexts(o.value(QStringLiteral("senders"))));
    return ConfigurationIsOk();
}

void TCallvaneClient::AddAllOptions(QJsonArray& list) {
    list.append(PhoneUnitOptions(GetHardwareName(), GetUID(), FLineCount.load()));
}

bool TCallvaneClient::Connected() {
    const qint64 last = FLastMsg.load();
    return last >= 0 && IsRunning() && Now() - last < kSilenceMs;
}

bool TCallvaneClient::IsRunning() const {
    std::lock_guard<std::mutex> g(FUdpMutex);
    return FUdp != nullptr;
}

void TCallvaneClient::TriggerEvents() {
    if (!FOnModified)
        return;
    const QString uid = GetUID();
    const TPhoneLineEvent cb = FOnModified;
    for (int k = 1; k <= kMaxPhoneLines; ++k)
        cb(this, uid, k);
}

QString TCallvaneClient::GetInstantMsg() {
    std::lock_guard<std::mutex> g(FSetupMutex);
    return QString(FInstantMsg.constData(), FInstantMsg.size());
}

void TCallvaneClient::SetInstantMsg(const QString& msg) {
    std::lock_guard<std::mutex> g(FSetupMutex);
    FInstantMsg = QString(msg.constData(), msg.size());
}

// ---- sending ----

void TCallvaneClient::SendOn(TUdpEndpoint& udp, const QByteArray& record) {
    const uint32_t to = FControllerAddr.load();
    const int port = FPort.load();
    if (to == 0 || port <= 0 || port > 65535)
        return;
    const QByteArray packet = Deflate(record);
    // A lost datagram is what UDP allows; the controller's next state report
    // shows whether the command took.
    udp.SendTo(to, static_cast<uint16_t>(port), packet);
    if (CommandOf(record) == cmdClear) {
        QByteArray commit = record;
        commit[0] = static_cast<char>(cmdCommit);
        udp.SendTo(to, static_cast<uint16_t>(port), Deflate(commit));
    }
}

void TCallvaneClient::Send(const QByteArray& record) {
    std::shared_ptr<TUdpEndpoint> udp;
    {
        std::lock_guard<std::mutex> g(FUdpMutex);
        udp = FUdp;
    }
    if (udp && udp->IsOpen())
        SendOn(*udp, record);
}

bool TCallvaneClient::LineExists(int32_t lineNumber) const {
    return lineNumber >= 1 && lineNumber <= kMaxPhoneLines;
}

void TCallvaneClient::DoCall(int32_t lineNumber, TPhoneStatus state) {
    auto line = FLines.Line(lineNumber);
    if (!line)
        return;
    Send(BuildCall(lineNumber, state, line->CallFields()));
}

void TCallvaneClient::DoDrop(int32_t lineNumber) {
    if (LineExists(lineNumber))
        Send(BuildSimple(cmdDrop, lineNumber));
}

void TCallvaneClient::DoClear(int32_t lineNumber) {
    if (LineExists(lineNumber))
        Send(BuildSimple(cmdClear, lineNumber));
}

void TCallvaneClient::DoHold(int32_t lineNumber) {
    if (LineExists(lineNumber))
        Send(BuildSimple(cmdHold, lineNumber));
}

void TCallvaneClient::DoPretalk(int32_t lineNumber) {
    if (LineExists(lineNumber))
        Send(BuildSimple(cmdPretalk, lineNumber));
}

void TCallvaneClient::DoOnAir(int32_t lineNumber) {
    if (LineExists(lineNumber))
        Send(BuildSimple(cmdOnAir, lineNumber));
}

void TCallvaneClient::DoAcceptCall(int32_t lineNumber, TPhoneStatus state) {
    if (LineExists(lineNumber))
        Send(BuildAccept(lineNumber, state));
}

void TCallvaneClient::DoUpdate(int32_t lineNumber, const QString& phoneNumber, TPhoneStatus State,
                               const QString& MessageContent) {
    if (LineExists(lineNumber))
        Send(BuildUpdate(lineNumber, phoneNumber, State, MessageContent));
}

// ---- receiving ----

void TCallvaneClient::SetPeers(uint32_t sendTo, const std::vector<uint32_t>& hostAddresses) {
    std::vector<uint32_t> peers = hostAddresses;
    {
        std::lock_guard<std::mutex> g(FSetupMutex);
        peers.insert(peers.end(), FSenders.begin(), FSenders.end());
    }
    FControllerAddr.store(sendTo);
    std::lock_guard<std::mutex> g(FPeersMutex);
    FPeers = std::move(peers);
}

bool TCallvaneClient::IsPeer(uint32_t from) const {
    std::lock_guard<std::mutex> g(FPeersMutex);
    return std::find(FPeers.begin(), FPeers.end(), from) != FPeers.end();
}

void TCallvaneClient::OnDatagram(const QByteArray& data, uint32_t from, uint64_t generation) {
    // Only the controller is heard: anyone else on the network could
    // otherwise write caller names and states onto the presenter's screen.
    if (!IsPeer(from)) {
        if (FForeign.fetch_add(1) == 0)
            qWarning().noquote() << "callvane" << GetUID() << ": datagram from"
                                 << TUdpEndpoint::FormatIPv4(from) << "ignored; only the controller at"
                                 << Ip() << "and the setup's other senders are heard";
        return;
    }
    FReceived.fetch_add(1);
    FLastMsg.store(Now());
    // The place in the UI's queue is taken before inflating: a controller
    // sending faster than the UI can follow costs a counter per datagram,
    // not a decompression.
    if (FPendingUi.fetch_add(1) >= kMaxPendingUi) {
        FPendingUi.fetch_sub(1);
        if (FOverflow.fetch_add(1) == 0)
            qWarning().noquote() << "callvane" << GetUID()
                                 << ": the controller sends faster than the screen follows; "
                                    "datagrams are dropped until it slows down";
        return;
    }
    TParsed parsed = ParseDatagram(data);
    if (parsed.records.empty()) {
        FPendingUi.fetch_sub(1);
        return;
    }
    std::weak_ptr<TBasicHardware> weak = weak_from_this();
    SafeSync([weak, generation, records = std::move(parsed.records)]() mutable {
        auto self = std::static_pointer_cast<TCallvaneClient>(weak.lock());
        if (!self)
            return;
        self->FPendingUi.fetch_sub(1);
        self->ApplyOnUi(std::move(records), generation);
    });
}

void TCallvaneClient::ApplyOnUi(std::vector<TRecord> records, uint64_t generation) {
    // A Stop since this datagram arrived: the lines it described are gone.
    if (generation != FGeneration.load())
        return;
    const TCallvaneLines::TApplied a = FLines.Apply(records);
    FLineCount.store(FLines.LineCount());
    if (a.instantMsg)
        SetInstantMsg(a.instantText);
    if (a.handled && FOnModified)
        FOnModified(this, GetUID(), a.lastLine);
}

// ---- lifecycle ----

void TCallvaneClient::StartUnit() {
    if (!CheckSetupBeforeStart())
        return;
    std::lock_guard<std::mutex> run(FRunMutex);
    if (IsRunning())
        return;

    // A literal address is known now; a host name is left to the poll
    // thread, which looks it up without holding anything a stop waits for.
    bool literal = false;
    const uint32_t addr = TUdpEndpoint::ParseIPv4(Ip(), &literal);
    if (literal)
        SetPeers(addr, {addr});
    else
        SetPeers(0, {});

    const uint64_t generation = FGeneration.load();
    auto udp = std::make_shared<TUdpEndpoint>();
    QString error;
    const bool open = udp->Open(
        0 /* any */, static_cast<uint16_t>(FRxPort.load()),
        [this, generation](const QByteArray& d, uint32_t from, uint16_t) { OnDatagram(d, from, generation); },
        &error);
    if (!open) {
        SetStatus(error);
        qWarning().noquote() << "callvane" << GetUID() << ": cannot listen on UDP port" << FRxPort.load()
                             << ":" << error;
    }
    {
        std::lock_guard<std::mutex> g(FUdpMutex);
        FUdp = udp;
    }
    {
        std::lock_guard<std::mutex> g(FWakeMutex);
        FStopPoll = false;
    }
    FThread = std::thread([this, udp] { PollLoop(udp); });
}

void TCallvaneClient::StopUnit() {
    std::lock_guard<std::mutex> run(FRunMutex);
    std::shared_ptr<TUdpEndpoint> udp;
    {
        std::lock_guard<std::mutex> g(FUdpMutex);
        udp = std::move(FUdp);
    }
    if (!udp)
        return;
    // Nothing more is read from here on, however fast the controller sends.
    udp->RequestStop();
    // Everything queued for the UI by this start is void from here on.
    FGeneration.fetch_add(1);
    {
        std::lock_guard<std::mutex> g(FWakeMutex);
        FStopPoll = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    udp->Close();
    if (const int foreign = FForeign.exchange(0))
        qWarning().noquote() << "callvane" << GetUID() << ":" << foreign
                             << "datagram(s) from other senders ignored";
    if (const int dropped = FOverflow.exchange(0))
        qWarning().noquote() << "callvane" << GetUID() << ":" << dropped
                             << "datagram(s) from the controller dropped while the screen caught up";
    FLastMsg.store(-1);
    // Lines are UI-thread objects; Stop runs there (a destructor elsewhere
    // has no widget left to read them).
    FLines.Clear();
    FLineCount.store(0);
}

bool TCallvaneClient::FollowHost(const std::shared_ptr<TLookup>& shared, const QString& host, qint64 now) {
    TLookup& lookup = *shared;
    bool done = false, inFlight = false;
    std::vector<uint32_t> addresses;
    QString error;
    {
        std::lock_guard<std::mutex> g(lookup.m);
        if (lookup.ready) {
            done = true;
            lookup.ready = lookup.inFlight = false;
            addresses = std::move(lookup.addresses);
            error = lookup.error;
        }
        inFlight = lookup.inFlight;
    }
    bool changed = false;
    if (done && addresses.empty()) {
        // A name server that fails for a while does not cut a controller
        // already found: the last address stays in use.
        if (!lookup.failureLogged) {
            lookup.failureLogged = true;
            qWarning().noquote() << "callvane" << GetUID() << ": cannot resolve" << host << ":" << error
                                 << "; trying again every" << kPollEveryMs / 1000 << "s";
        }
        if (FControllerAddr.load() == 0)
            SetStatus(QStringLiteral("Cannot resolve %1").arg(host));
    } else if (done) {
        if (addresses.front() != FControllerAddr.load()) {
            changed = true;
            qInfo().noquote() << "callvane" << GetUID() << ":" << host << "is at"
                              << TUdpEndpoint::FormatIPv4(addresses.front());
            QString status;
            if (GetStatus(status) && status.startsWith(QStringLiteral("Cannot resolve")))
                ClearStatus();
        }
        lookup.failureLogged = false;
        SetPeers(addresses.front(), addresses);
    }
    // Looked up again every poll period: a name that did not resolve is
    // retried, and a controller that moved is followed.
    if (!inFlight && (!lookup.started || now - lookup.startedAt >= kPollEveryMs)) {
        lookup.started = true;
        lookup.startedAt = now;
        {
            std::lock_guard<std::mutex> g(lookup.m);
            lookup.inFlight = true;
        }
        lumetra::net::ResolveInBackground(
            FResolve, host, FPort.load(), [shared](std::vector<TNetAddress> list, QString why) {
                std::lock_guard<std::mutex> g(shared->m);
                shared->addresses = IPv4Of(list);
                shared->error =
                    shared->addresses.empty() && why.isEmpty() ? QStringLiteral("no IPv4 address") : why;
                shared->ready = true;
            });
    }
    return changed;
}

void TCallvaneClient::PollLoop(std::shared_ptr<TUdpEndpoint> udp) {
    bool polled = false;
    qint64 lastPoll = 0;
    const QString host = Ip();
    bool literal = false;
    TUdpEndpoint::ParseIPv4(host, &literal);
    const auto lookup = std::make_shared<TLookup>();
    std::unique_lock<std::mutex> lk(FWakeMutex);
    while (!FStopPoll) {
        lk.unlock();
        const qint64 now = Now();
        if (!literal && FollowHost(lookup, host, now))
            polled = false; // the controller's address is new: ask it at once
        const qint64 last = FLastMsg.load();
        const bool due = !polled || now - lastPoll > kPollEveryMs || (last >= 0 && now - last > kSilenceMs);
        if (due && udp->IsOpen()) {
            polled = true;
            lastPoll = now;
            if (FLineCount.load() == 0) {
                SendOn(*udp, BuildSimple(cmdAskLineCount, 0));
                SendOn(*udp, BuildSimple(cmdLineState, 0));
            }
            SendOn(*udp, BuildPoll());
        } else if (due) {
            polled = true;
            lastPoll = now;
        }
        lk.lock();
        FWake.wait_for(lk, std::chrono::milliseconds(kPassMs), [this] { return FStopPoll; });
    }
}
