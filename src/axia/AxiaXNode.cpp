/*
 * Drives an Axia xNode over LWRP. Start opens one TAxiaProtocolReader to LwrpPort, whose connect
 * handler logs in and subscribes. It also starts a waiter thread that polls for meters and asks
 * again for destinations whose gain writes drew no answer. Each received line goes through
 * FApplier into FSmartManager's tables, and each outcome becomes a listener event posted through
 * FDelivery under a key, while FSent pairs replies and errors with the commands sent. SetGPO,
 * SetSwitch and SetGain turn requests into LWRP lines. FLifeMutex guards the address, the password
 * and both workers, which Stop takes out and joins.
 */
#include "AxiaXNode.h"

#include "AxiaLineGrammar.h"
#include "Guarded.h"
#include "HardwareKinds.h"
#include "JsonPath.h"
#include "ParamBuilder.h"
#include "UiDispatch.h"
#include "WaiterThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <algorithm>
#include <climits>
#include <cmath>

using lumetra::axia::ExtractField;

namespace {
// Only the lengths of these prefixes are used: they are cut off an id, and the rest is the number
// put on the wire.
const QString kSrc = QStringLiteral("src-");
const QString kDst = QStringLiteral("dst-");
} // namespace

TAxiaXNode::TAxiaXNode(const QString& address)
    : TBasicHardware(KindId, QStringLiteral("[Axia] xNode")),
      FSmartManager(std::make_shared<TLivewireSmartManager>()),
      FApplier(lumetra::axia::TLwrpDialect::Node, *FSmartManager), FIp(address) {
    // FClock drives Now unless SetClock installs a test clock.
    FClock.start();
}

TAxiaXNode::~TAxiaXNode() {
    Stop();
}

QString TAxiaXNode::Ip() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return FIp;
}

void TAxiaXNode::SetIp(const QString& ip) {
    std::lock_guard<std::mutex> g(FLifeMutex);
    FIp = ip;
}

void TAxiaXNode::SetPassword(const QString& password) {
    std::lock_guard<std::mutex> g(FLifeMutex);
    FPassword = password;
}

bool TAxiaXNode::HasPassword() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return !FPassword.isEmpty();
}

void TAxiaXNode::SetClock(TClock clock) {
    FNow = std::move(clock);
}

qint64 TAxiaXNode::Now() const {
    return FNow ? FNow() : FClock.elapsed();
}

QJsonObject TAxiaXNode::GetModel() {
    const IParamBuilderPtr builder = TParamBuilder::CreateNew(QStringLiteral("AXIA.XNODE"), Description());
    // Three string parameters, name, ip and password (the last marked secret); LoadFromJSON reads
    // them back under the same ids.
    builder->AddSetup()
        ->name(QStringLiteral("HARDWARE"))
        ->ident(0)
        ->AddParam()
        ->id(QStringLiteral("name"))
        ->name(QStringLiteral("name"))
        ->hint(QStringLiteral("Hardware Name"))
        ->asString()
        ->SetDefault(QStringLiteral("xNode #"))
        ->back()
        ->back()
        ->AddParam()
        ->id(QStringLiteral("ip"))
        ->name(QStringLiteral("ip"))
        ->hint(QStringLiteral("ip address or network name"))
        ->asString()
        ->SetDefault(QStringLiteral("127.0.0.1"))
        ->back()
        ->back()
        // Nodes without a password (the factory state) take a bare LOGIN.
        ->AddParam()
        ->id(QStringLiteral("password"))
        ->name(QStringLiteral("password"))
        ->hint(QStringLiteral("node password, empty when the node has none"))
        ->secret()
        ->asString()
        ->SetDefault(QString())
        ->back()
        ->back()
        ->back();
    return builder->ToJSON();
}

bool TAxiaXNode::LoadFromJSON(const QString& fileName) {
    if (!TBasicHardware::LoadFromJSON(fileName))
        return false;
    // The running connection is stopped before the new address and password are set, so it never
    // runs with a half-changed setup.
    Stop();
    const auto setup = lumetra::json::ReadObjectFile(fileName);
    if (!setup)
        return false;
    const QJsonObject& obj = *setup;
    SetHardwareName(lumetra::json::String(obj, QStringLiteral("name")));
    SetIp(lumetra::json::String(obj, QStringLiteral("ip")));
    SetPassword(lumetra::json::String(obj, QStringLiteral("password")));
    return ConfigurationIsOk();
}

bool TAxiaXNode::ConfigurationIsOk() {
    std::lock_guard<std::mutex> g(FLifeMutex);
    // The password goes on the LOGIN line as it is: a line break in it
    // would end that line and send the rest as commands.
    const bool passwordOk = std::none_of(FPassword.cbegin(), FPassword.cend(),
                                         [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    // An empty address fails the check; an empty password passes and means a bare LOGIN.
    return !FIp.isEmpty() && passwordOk;
}

bool TAxiaXNode::Start() {
    // Reset before the setup check, so after Stop a new Start polls again and logs a password
    // refusal once more.
    FShuttingDown.store(false);
    FPasswordRefusalLogged.store(false);
    if (!CheckSetupBeforeStart())
        return false;
    std::lock_guard<std::mutex> g(FLifeMutex);
    FDelivery.SetName(QStringLiteral("xNode %1").arg(GetUID()));
    // Each worker is created only when it is missing, so a second Start while running keeps the
    // current connection and thread.
    if (!FPort93) {
        auto reader = std::make_shared<TAxiaProtocolReader>(QStringLiteral("xNode 93"));
        reader->SetHost(FIp);
        reader->SetPort(LwrpPort);
        // Unsynchronised: ProcessLine and Login run on the reader's own thread; listener events
        // still reach the UI through FDelivery.
        reader->SetSynchronized(false);
        reader->SetOnCommand([this](TAxiaProtocolReader*, const QString& line) { ProcessLine(line); });
        reader->SetOnConnected([this](TAxiaProtocolReader* sender) { Login(sender); });
        FPort93 = reader;
        reader->Start();
    }
    if (!FPPMThread) {
        FPPMThread =
            std::make_unique<tWaiterThread>(QStringLiteral("xNode PPM"), QThread::NormalPriority, false);
        FPPMThread->SetOnWork([this] { Poll(); });
        // The waiter's time-out, MeterPeriodMs, sets the pace of Poll.
        FPPMThread->SetTimeOut(MeterPeriodMs);
        FPPMThread->Start();
    }
    return true;
}

bool TAxiaXNode::Stop() {
    // Raised first: a thread blocked handing an event to the UI thread gives
    // up, so joining it from the UI thread cannot deadlock.
    FShuttingDown.store(true);
    // Both workers are moved out under the lock and joined outside it. Poll and Login themselves
    // take FLifeMutex (through Reader and the password read), so joining while holding it could
    // deadlock.
    std::shared_ptr<TAxiaProtocolReader> reader;
    std::unique_ptr<tWaiterThread> ppm;
    {
        std::lock_guard<std::mutex> g(FLifeMutex);
        reader = std::move(FPort93);
        ppm = std::move(FPPMThread);
    }
    // The poll thread is joined first, so it no longer writes while the reader ends.
    if (ppm) {
        ppm->CloseWaiter();
        ppm->Wait();
    }
    if (reader) {
        reader->Terminate();
        reader->WaitFor();
    }
    return true;
}

void TAxiaXNode::Login(TAxiaProtocolReader* sender) {
    lumetra::Guarded("xNode login", [&] {
        // A fresh session lists everything again; the old tables would
        // otherwise keep entries the node no longer has.
        FSmartManager->ClearSources();
        FSmartManager->ClearDestinations();
        FApplier.NewSession();
        // The refusal flag and the sent-command log restart with the session, so a refusal is
        // logged once per session.
        FRefusalLogged = false;
        FSent.Clear();
        FDelivery.NewSession();
        // A meter request left over from the old session would otherwise hold back new ones until
        // MeterReplyTimeoutMs.
        FWaitingMeters.store(false);
        // A node that had no meters may have been replaced or upgraded.
        FMetersRefused.store(false);
        {
            std::lock_guard<std::mutex> g(FGainMutex);
            FGainsUnanswered.clear();
        }
        QString password;
        {
            std::lock_guard<std::mutex> g(FLifeMutex);
            password = FPassword;
        }
        // An empty password sends a bare "LOGIN"; otherwise the password follows as it is,
        // ConfigurationIsOk having rejected control characters in it.
        Send(*sender, password.isEmpty() ? QStringLiteral("LOGIN") : QStringLiteral("LOGIN ") + password);
        // Some nodes answer a subscription with the ports' states, others only
        // subscribe: GPI and GPO alone ask for the states in any case, so no
        // port stays unknown (and refused by SetGPO) until it changes.
        for (const char* cmd : {"ADD GPI", "ADD GPO", "GPI", "GPO", "DST", "SRC"})
            Send(*sender, QString::fromLatin1(cmd));
    });
}

bool TAxiaXNode::Send(TAxiaProtocolReader& reader, const QString& line) {
    // Recorded before writing, even if the write fails, so a later error line can be paired with
    // the command it answers.
    FSent.Sent(line);
    return reader.WriteCommand(line);
}

// The caller gets its own shared_ptr, so the reader stays alive for it even if Stop takes it out
// meanwhile.
std::shared_ptr<TAxiaProtocolReader> TAxiaXNode::Reader() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return FPort93;
}

bool TAxiaXNode::Connected() {
    const auto reader = Reader();
    return reader && reader->Connected();
}

bool TAxiaXNode::Write(const QString& line) {
    bool sent = false;
    lumetra::Guarded("xNode write", [&] {
        const auto reader = Reader();
        sent = reader && Send(*reader, line);
    });
    return sent;
}

void TAxiaXNode::RegisterEventListener(const IConsoleEventListenerPtr& listener) {
    FEvents.Add(listener);
}

void TAxiaXNode::UnRegisterEventListener(const IConsoleEventListenerPtr& listener) {
    FEvents.Remove(listener);
}

std::vector<IConsoleEventListenerPtr> TAxiaXNode::Listeners() const {
    return FEvents.Snapshot();
}

void TAxiaXNode::Notify(uint64_t key, TCall call) {
    // With no listener, nothing is queued at all.
    if (FEvents.Empty())
        return;
    // Only weak references travel: a queued event never keeps the driver
    // alive, and one that arrives after it is gone is dropped.
    const std::weak_ptr<TBasicHardware> weakSelf = weak_from_this();
    FDelivery.PostLatest(key, [weakSelf, call = std::move(call)] {
        ITalvoHardwarePtr device = std::dynamic_pointer_cast<ITalvoHardware>(weakSelf.lock());
        if (!device)
            return;
        // self is never null here: the object is this TAxiaXNode, reached through its own
        // weak_from_this.
        const auto self = std::dynamic_pointer_cast<TAxiaXNode>(device);
        for (const auto& l : self->Listeners())
            // One failing listener does not keep the others from the event.
            lumetra::Guarded("xNode event listener", [&] { call(*l, device); });
        // Should the driver have been released meanwhile, its last reference
        // goes on a later turn of the event loop, not inside its own queue.
        if (device.use_count() <= 2) {
            // When the count is 2 or less, device and self are the only owners; moving both into
            // an empty queued lambda leaves the final release to the event loop.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [d = std::move(device), s = std::move(self)] {},
                Qt::QueuedConnection);
        }
    });
}

void TAxiaXNode::NotifyMeters() {
    if (FEvents.Empty())
        return;
    // One snapshot is shared by every listener of this event.
    const TLivewireSnapshotPtr snapshot = FSmartManager->Snapshot();
    Notify(lumetra::TUiDelivery::Key(kMeterKey, 0),
           [snapshot](IConsoleEventListener& l, const ITalvoHardwarePtr& d) { l.METEREvent(d, snapshot); });
}

void TAxiaXNode::ProcessLine(const QString& line) {
    using TKind = lumetra::axia::TLwrpOutcome::TKind;
    // The applier updates FSmartManager's tables from the line and reports which kind of change it
    // was.
    const lumetra::axia::TLwrpOutcome o = FApplier.Apply(line);
    if (o.kind != TKind::Error)
        FSent.Replied(lumetra::axia::SplitLine(line.trimmed()).verb);
    switch (o.kind) {
    case TKind::Destination: {
        {
            std::lock_guard<std::mutex> g(FGainMutex);
            // Any DST line for a destination counts as the echo of a gain write, so
            // AskUnansweredGains no longer asks for it.
            FGainsUnanswered.erase(o.number);
        }
        const TLivewireSnapshotPtr snapshot = FSmartManager->DestinationSnapshot(o.key);
        Notify(lumetra::TUiDelivery::Key(kSwitchKey, uint32_t(o.number)),
               [key = o.key, snapshot](IConsoleEventListener& l, const ITalvoHardwarePtr& d) {
                   l.SwitcherEvent(d, key, snapshot);
               });
        break;
    }
    case TKind::MetersDone:
        // Clearing the flag lets the next Poll send MTR without waiting for MeterReplyTimeoutMs.
        FWaitingMeters.store(false);
        NotifyMeters();
        break;
    case TKind::Gpi:
        Notify(lumetra::TUiDelivery::Key(kGpiKey, uint32_t(o.number)),
               [index = o.number, port = o.port](IConsoleEventListener& l, const ITalvoHardwarePtr& d) {
                   l.GPIEvent(d, index, port);
               });
        break;
    case TKind::Gpo:
        Notify(lumetra::TUiDelivery::Key(kGpoKey, uint32_t(o.number)),
               [index = o.number, port = o.port](IConsoleEventListener& l, const ITalvoHardwarePtr& d) {
                   l.GPOEvent(d, index, port);
               });
        break;
    case TKind::Error:
        ReportRefusal(o.text, FSent.Refused());
        break;
    case TKind::Refused:
        // Logged once per session; Login clears the flag.
        if (!std::exchange(FRefusalLogged, true))
            qWarning().noquote() << QStringLiteral(
                                        "xNode %1 (%2): %3; such lines are dropped for this session")
                                        .arg(GetUID(), Ip(), o.text);
        break;
    case TKind::Source:
    case TKind::Meter:
    case TKind::Ignored:
        break;
    }
}

void TAxiaXNode::ReportRefusal(const QString& reply, const QString& command) {
    // The second word of the error reply is its code, compared below with PasswordErrorCode.
    const QString code = lumetra::axia::SplitLine(reply).object;
    const QString verb = command.section(QLatin1Char(' '), 0, 0);
    if (verb.compare(QLatin1String("MTR"), Qt::CaseInsensitive) == 0) {
        // A node without meters refuses every request alike: one line says
        // so, and the meters stay as they are until a new session.
        FWaitingMeters.store(false);
        if (!FMetersRefused.exchange(true))
            qWarning().noquote() << QStringLiteral(
                                        "xNode %1 (%2): the node has no meters (\"%3\" in answer to "
                                        "\"MTR\"); they are not asked again until a reconnect")
                                        .arg(GetUID(), Ip(), reply.left(200));
        return;
    }
    if (code == QString::number(PasswordErrorCode)) {
        // The status names the likelier cause: a password that is set but wrong, or none set on a
        // node that wants one.
        const bool hasPassword = HasPassword();
        const QString why = hasPassword ? QStringLiteral("Password refused by the node")
                                        : QStringLiteral("The node wants a password");
        SetStatus(why);
        // Every write is refused alike: logged once until the next start.
        if (!FPasswordRefusalLogged.exchange(true))
            qWarning().noquote() << QStringLiteral("xNode %1 (%2): \"%3\" in answer to \"%4\": %5; the node "
                                                   "takes no changes until the setup's password is right")
                                        .arg(GetUID(), Ip(), reply.left(200), command, why.toLower());
        return;
    }
    // Any other error is logged each time it comes.
    qWarning().noquote() << QStringLiteral("xNode %1 (%2): \"%3\" in answer to \"%4\"")
                                .arg(GetUID(), Ip(), reply.left(200), command);
}

void TAxiaXNode::Poll() {
    RequestMeters();
    AskUnansweredGains();
}

void TAxiaXNode::GainWritten(int destination) {
    std::lock_guard<std::mutex> g(FGainMutex);
    // Stamped with Now; a second write to the same destination restarts its wait.
    FGainsUnanswered[destination] = Now();
}

std::size_t TAxiaXNode::GainsUnanswered() {
    std::lock_guard<std::mutex> g(FGainMutex);
    return FGainsUnanswered.size();
}

void TAxiaXNode::AskUnansweredGains() {
    const auto reader = Reader();
    // Nothing is asked while stopping or offline; the entries then stay until Login clears them
    // for the new session.
    if (!reader || FShuttingDown.load() || !reader->Connected())
        return;
    std::vector<int> due;
    {
        std::lock_guard<std::mutex> g(FGainMutex);
        const qint64 now = Now();
        for (auto it = FGainsUnanswered.begin(); it != FGainsUnanswered.end();) {
            // A write stamped at t is due once now - t reaches GainEchoWaitMs; due entries leave
            // the map, so each is asked for only once.
            if (now - it->second >= GainEchoWaitMs) {
                due.push_back(it->first);
                it = FGainsUnanswered.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Asked once: whatever the node answers is what the switcher shows.
    for (int n : due)
        Send(*reader, QStringLiteral("DST %1").arg(n));
}

void TAxiaXNode::RequestMeters() {
    const auto reader = Reader();
    if (!reader || FShuttingDown.load())
        return;
    // An outstanding request waits for MetersDone; a new MTR goes out only when none is waiting or
    // the last one is older than MeterReplyTimeoutMs.
    if (reader->Connected() && FVuMeters.load() && !FMetersRefused.load()) {
        const qint64 now = Now();
        if (FWaitingMeters.load() && now - FMeterRequestedAtMs.load() < MeterReplyTimeoutMs)
            return;
        FMeterRequestedAtMs.store(now);
        FWaitingMeters.store(true);
        // A failed write clears the flag, so the next poll tries again at once.
        if (!Send(*reader, QStringLiteral("MTR")))
            FWaitingMeters.store(false);
        return;
    }
    // When offline, with meters off or refused, listeners still get the current tables on every
    // poll.
    NotifyMeters();
}

int TAxiaXNode::GainToTenths(float gainDb) {
    // Example: -3.25 dB gives -32.5 tenths, which rounds to -32 (ties to even). NaN or infinity
    // gives 0, and huge values are clamped to the int range.
    const double tenths = double(gainDb) * 10.0;
    if (!std::isfinite(tenths))
        return 0;
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    return int(std::clamp(std::nearbyint(tenths), double(INT_MIN), double(INT_MAX)));
}

bool TAxiaXNode::SetGPO(const QString& hardware_uid, const QString& id, bool status) {
    Q_UNUSED(hardware_uid);
    bool portOk = false;
    bool pinOk = false;
    // Example: id "2-3" with status on gives port 2 and pin 3, and the line "GPO 2 xxLxx".
    const int port = ExtractField(id, QLatin1Char('-'), 1).toInt(&portOk);
    const int pin = ExtractField(id, QLatin1Char('-'), 2).toInt(&pinOk);
    // A pin outside 1..5 has no place in the five-character text: send nothing.
    if (id.count(QLatin1Char('-')) != 1 || !portOk || !pinOk || pin < 1 || pin > TGPIOPort::PinCount)
        return false;
    TGPIOPort known;
    // A port the node has not reported is refused, so nothing is written for it.
    if (!FSmartManager->GetGPO(port, known))
        return false;
    QString pins(TGPIOPort::PinCount, QLatin1Char('x'));
    // On writes L at the pin's place and off writes H; every other place stays 'x'.
    pins[pin - 1] = status ? QLatin1Char('L') : QLatin1Char('H');
    return Write(QStringLiteral("GPO %1 %2").arg(port).arg(pins));
}

bool TAxiaXNode::SetSwitch(const QString& hardware_uid, const QString& id, int lwid, float gain) {
    Q_UNUSED(hardware_uid);
    // The destination number comes from its own key: a stream entry shared
    // with a source carries the source's number.
    TSimpleLivewire destination;
    if (!FSmartManager->GetSimpleLiveWireFromDestination(id, destination))
        return false;
    const QString number = id.mid(kDst.size());
    // The stream address derived from lwid goes in quotes, and the gain goes in tenths of a dB.
    const bool sent = Write(QStringLiteral("DST %1 ADDR:\"%2\" OUGN:%3")
                                .arg(number, TLivewireSmartManager::GetAddressFromLWID(lwid))
                                .arg(GainToTenths(gain)));
    // Only a line that was written is tracked for an echo.
    if (sent)
        GainWritten(number.toInt());
    return sent;
}

bool TAxiaXNode::SetGain(const QString& hardware_uid, const QString& id, float gain) {
    Q_UNUSED(hardware_uid);
    TSimpleLivewire item;
    // Destinations are tried first, so an id found in both tables is treated as a destination.
    if (FSmartManager->GetSimpleLiveWireFromDestination(id, item)) {
        const QString number = id.mid(kDst.size());
        const bool sent = Write(QStringLiteral("DST %1 OUGN:%2").arg(number).arg(GainToTenths(gain)));
        if (sent)
            GainWritten(number.toInt());
        return sent;
    }
    // A source's level is its input gain; OUGN belongs to destinations only.
    if (FSmartManager->GetSimpleLiveWireFromSource(id, item))
        return Write(QStringLiteral("SRC %1 INGN:%2").arg(id.mid(kSrc.size())).arg(GainToTenths(gain)));
    return false;
}

void TAxiaXNode::TriggerEvents() {
    // Replays the current state to every listener directly on the calling thread, not through
    // FDelivery.
    const ITalvoHardwarePtr device = SelfAs<ITalvoHardware>();
    const auto gpis = FSmartManager->GetGPIS();
    const auto gpos = FSmartManager->GetGPOS();
    const auto destinations = FSmartManager->GetDestinations();
    const TLivewireSnapshotPtr snapshot = FSmartManager->Snapshot();
    for (const auto& l : Listeners()) {
        auto guarded = [](auto&& fn) { lumetra::Guarded("xNode event replay", fn); };
        // Pairs, not structured bindings: clang 14 cannot capture those.
        for (const auto& gpi : gpis)
            guarded([&] { l->GPIEvent(device, gpi.first, gpi.second); });
        for (const auto& gpo : gpos)
            guarded([&] { l->GPOEvent(device, gpo.first, gpo.second); });
        for (const auto& d : destinations)
            guarded([&] { l->SwitcherEvent(device, d.id, snapshot); });
    }
}

void TAxiaXNode::AddAllOptions(QJsonArray& list) {
    QJsonArray sources;
    for (const auto& s : FSmartManager->GetSources())
        sources.append(QJsonObject{{"name", QStringLiteral("<src-%1> %2").arg(s.livewireid).arg(s.name)},
                                   {"uid", s.id}});
    QJsonArray destinations;
    for (const auto& d : FSmartManager->GetDestinations())
        destinations.append(QJsonObject{
            {"name", QStringLiteral("<dst-%1> : %2").arg(d.livewireid).arg(d.name)}, {"uid", d.id}});
    auto ports = [](const TGPIOList& all) {
        QJsonArray out;
        // Each port expands to PinCount entries with uid "port-pin", the form SetGPO parses.
        for (const auto& p : all)
            for (int pin = 1; pin <= TGPIOPort::PinCount; ++pin)
                out.append(QJsonObject{{"name", QStringLiteral("Port:%1 Slot:%2").arg(p.first).arg(pin)},
                                       {"uid", QStringLiteral("%1-%2").arg(p.first).arg(pin)}});
        return out;
    };
    QJsonObject options{{"sources", sources},
                        {"destinations", destinations},
                        {"gpi", ports(FSmartManager->GetGPIS())},
                        {"gpo", ports(FSmartManager->GetGPOS())}};
    list.append(QJsonObject{{"uid", GetUID()}, {"name", GetHardwareName()}, {"options", options}});
}

namespace lumetra::axia {
bool RegisterAxiaXNode(IHardwareCentre& centre) {
    // The factory gives each request a fresh driver with its default address.
    return centre.RegisterDriverFactory(TAxiaXNode::KindId, [] { return std::make_shared<TAxiaXNode>(); });
}
} // namespace lumetra::axia
