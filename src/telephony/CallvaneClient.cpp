#include "CallvaneClient.h"

#include "HardwareKinds.h"
#include "JsonPath.h"
#include "ParamBuilder.h"
#include <cmath>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QtDebug>
#include <UiDispatch.h>

using namespace lumetra::callvane;
using lumetra::net::TUdpEndpoint;

namespace {
// Datagrams parsed and waiting for the UI thread; past this the UI is not
// keeping up and newer ones are dropped (they still show the controller alive).
constexpr int kMaxPendingUi = 256;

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
    : TBasicHardware(lumetra::kinds::Callvane, QStringLiteral("[Ondaris] Callvane")), FClock(SteadyMs) {}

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
        ->back()->ToJSON();
    // clang-format on
}

bool TCallvaneClient::ConfigurationIsOk() {
    return !Ip().isEmpty() && FPort.load() != 0 && FRxPort.load() != 0;
}

void TCallvaneClient::Configure(const QString& ip, int rxPort, int txPort) {
    {
        std::lock_guard<std::mutex> g(FSetupMutex);
        FIp = QString(ip.constData(), ip.size());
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
    Configure(o.value(QStringLiteral("ip")).toString(), rx, tx);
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

void TCallvaneClient::OnDatagram(const QByteArray& data, uint32_t from, uint64_t generation) {
    if (from != FControllerAddr.load()) {
        if (FForeign.fetch_add(1) == 0)
            qWarning().noquote() << "callvane" << GetUID() << ": datagram from"
                                 << TUdpEndpoint::FormatIPv4(from) << "ignored; only the controller at"
                                 << Ip() << "is heard";
        return;
    }
    FReceived.fetch_add(1);
    FLastMsg.store(Now());
    TParsed parsed = ParseDatagram(data);
    if (parsed.records.empty())
        return;
    if (FPendingUi.fetch_add(1) >= kMaxPendingUi) {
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

    // Resolved once per start, off the UI thread (Start runs on the centre's
    // start thread): a name server that does not answer never stalls the UI.
    const QString host = Ip();
    bool literal = false;
    uint32_t addr = TUdpEndpoint::ParseIPv4(host, &literal);
    if (!literal) {
        const QHostInfo info = QHostInfo::fromName(host);
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                addr = a.toIPv4Address();
                break;
            }
        if (addr == 0)
            SetStatus(QStringLiteral("Cannot resolve %1").arg(host));
    }
    FControllerAddr.store(addr);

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
    FLastMsg.store(-1);
    // Lines are UI-thread objects; Stop runs there (a destructor elsewhere
    // has no widget left to read them).
    FLines.Clear();
    FLineCount.store(0);
}

void TCallvaneClient::PollLoop(std::shared_ptr<TUdpEndpoint> udp) {
    bool polled = false;
    qint64 lastPoll = 0;
    std::unique_lock<std::mutex> lk(FWakeMutex);
    while (!FStopPoll) {
        lk.unlock();
        const qint64 now = Now();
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
