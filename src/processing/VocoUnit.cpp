/*
 * Drives one device through a TTelnetConnection, with the unit as its notifier. On the
 * connection's thread, onDataReceived records a greeting's session and posts LoginSequence to the
 * worker. That sequence logs in, rebuilds the processors from the licence count, reads the
 * presets, asks for and subscribes to each processor's on-air preset, and only then stores
 * FLoggedInSession. Requests later run as worker jobs that first check this login still belongs to
 * the current session. On-air notifications arrive through AsyncEvent on the connection's thread
 * and update processors directly.
 */
#include "VocoUnit.h"

#include "FileLogger.h"
#include "HardwareKinds.h"
#include "JsonPath.h"
#include "ParamBuilder.h"
#include "VocoProtocol.h"

#include <QtDebug>

using namespace lumetra::voco;

VocoProcessingUnit::VocoProcessingUnit(std::weak_ptr<IAudioProcessingCenter> centre, Options options)
    : BasicProcessingUnit(lumetra::kinds::Voco, QStringLiteral("[Telos] VOCO Processing"), std::move(centre)),
      FOptions(std::move(options)), FWorker(QStringLiteral("Voco8")),
      FPresets(std::make_shared<const TAudioPresetMap>()) {
    // The default until a setup file gives a port. LoadFromJSON replaces it only when the file has
    // one.
    SetPort(3003);
}

VocoProcessingUnit::~VocoProcessingUnit() {
    Stop();
}

QJsonObject VocoProcessingUnit::GetModel() {
    // The result is assigned back to group, so the two back() calls lead from the string settings
    // back to the setup group and the chain can go on.
    auto str = [](const IParamPtr& p, const char* id, const char* name, const char* hint, const char* def) {
        return p->id(QString::fromLatin1(id))
            ->name(QString::fromLatin1(name))
            ->hint(QString::fromLatin1(hint))
            ->asString()
            ->SetDefault(QString::fromLatin1(def))
            ->back()
            ->back();
    };
    const IParamBuilderPtr builder = TParamBuilder::CreateNew(QStringLiteral("VOCO"), Description());
    ISetupParamPtr group = builder->AddSetup()->name(QStringLiteral("HARDWARE"))->ident(0);
    group = str(group->AddParam(), "name", "name", "hardware label", "Voco box #1");
    group = str(group->AddParam(), "ip", "ip", "ip address or network name", "127.0.0.1");
    group = group->AddParam()
                ->id(QStringLiteral("port"))
                ->name(QStringLiteral("port"))
                ->hint(QStringLiteral("Port Number"))
                ->asInteger()
                ->SetDefault(3003)
                ->back()
                ->back();
    group = str(group->AddParam(), "user", "user name", "Login", "admin");
    // The factory password is only ever offered as the form's default: the
    // driver logs in with what the setup file holds.
    group = str(group->AddParam(), "password", "password", "Password", "quibe");
    group->back();
    return builder->ToJSON();
}

bool VocoProcessingUnit::LoadFromJSON(const QString& fileName) {
    // The unit is stopped before the new settings are applied, so a running connection never keeps
    // the old host or credentials.
    if (!TBasicHardware::LoadFromJSON(fileName))
        return false;
    Stop();
    const auto setup = lumetra::json::ReadObjectFile(fileName);
    if (!setup)
        return false;
    const QJsonObject& o = *setup;
    SetHardwareName(lumetra::json::String(o, QStringLiteral("name")));
    SetIp(lumetra::json::String(o, QStringLiteral("ip")));
    SetUser(lumetra::json::String(o, QStringLiteral("user")));
    SetPassword(lumetra::json::String(o, QStringLiteral("password")));
    // Without a port in the file, the previous port, 3003 by default, stays.
    if (const auto port = lumetra::json::OptInt(o, QStringLiteral("port")))
        SetPort(*port);
    return ConfigurationIsOk();
}

bool VocoProcessingUnit::ConfigurationIsOk() {
    // An empty password is accepted; an empty user is not.
    return !Ip().isEmpty() && Port() > 0 && Port() <= 65535 && !User().isEmpty();
}

std::shared_ptr<TTelnetConnection> VocoProcessingUnit::Connection() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    // A copy of the pointer keeps the connection alive for the caller even if Stop clears
    // FConnection meanwhile.
    return FConnection;
}

bool VocoProcessingUnit::Start() {
    if (!CheckSetupBeforeStart())
        return false;
    std::lock_guard<std::mutex> g(FLifeMutex);
    // Starting a running unit fails and leaves the connection alone.
    if (FConnection)
        return false;
    SetStatusText(QString());
    const QString host = Ip();
    const int port = Port();
    // The logger is made once and kept across restarts, since Stop does not clear FLog.
    if (!FOptions.logDir.isEmpty() && !FLog) {
        TFileLogger::Options lo;
        lo.baseDir = FOptions.logDir;
        FLog = std::make_shared<TFileLogger>(
            QStringLiteral("logs/") +
                lumetra::processing::SafeLogName(QStringLiteral("tcp-%1-%2").arg(host).arg(port)),
            QString(), true, lo);
    }
    ILineLinkPtr link =
        FOptions.linkFactory
            ? FOptions.linkFactory(host, port, QStringLiteral("telnet ") + host)
            : lumetra::processing::MakeDefaultLineLink(host, port, QStringLiteral("telnet ") + host);
    TTelnetConnection::Options co;
    co.responseTimeoutMs = FOptions.responseTimeoutMs;
    co.log = FLog;
    // Cleared before the connection starts, so nothing recorded on the previous run is matched
    // against the new connection's sessions.
    FLoggedInSession.store(0);
    FGreetedSession.store(0);
    FLoginQueued.store(false);
    // The worker runs before the connection starts, so the login that the first greeting posts has
    // somewhere to go.
    FWorker.Start();
    FConnection = std::make_shared<TTelnetConnection>(std::move(link), this, co);
    FConnection->Start();
    return true;
}

bool VocoProcessingUnit::Stop() {
    std::shared_ptr<TTelnetConnection> c;
    {
        std::lock_guard<std::mutex> g(FLifeMutex);
        // Taken out under the lock, and stopped outside it, so Connection() callers never block on
        // the close.
        c = std::move(FConnection);
    }
    // Closing the connection first makes a waiting exchange give up at once,
    // so joining the worker never waits for the device.
    if (c)
        c->Stop();
    FWorker.Stop();
    FLoggedInSession.store(0);
    FGreetedSession.store(0);
    FLoginQueued.store(false);
    // With the list emptied, the next login creates fresh processor objects instead of reusing the
    // old ones.
    SetProcessors({});
    return true;
}

quint64 VocoProcessingUnit::LoggedInSession() const {
    const auto c = Connection();
    const quint64 session = FLoggedInSession.load();
    // Example: logged in on session 5, and the link reconnects as session 7. Session() is no
    // longer 5, so this gives 0 even before onDisconnected has cleared FLoggedInSession.
    return c && session != 0 && c->Connected() && c->Session() == session ? session : 0;
}

bool VocoProcessingUnit::Connected() {
    return LoggedInSession() != 0;
}

TAudioPresetMap VocoProcessingUnit::getPresetList(int32_t) {
    std::lock_guard<std::mutex> g(FPresetsMutex);
    return *FPresets;
}

bool VocoProcessingUnit::Send(IAudioProcessingCommands& cmd, quint64 session) {
    const auto c = Connection();
    // An answer that came in time can still fail here: interpretResponse judges it, as with a
    // refusal.
    return c && session != 0 && c->WriteCommand(cmd, session) && cmd.interpretResponse();
}

void VocoProcessingUnit::PublishPresets(TAudioPresetMap presets) {
    // Each publish makes a new map, and the pointer is swapped under the lock. Processors get
    // their copies after the lock is released.
    auto list = std::make_shared<const TAudioPresetMap>(std::move(presets));
    {
        std::lock_guard<std::mutex> g(FPresetsMutex);
        FPresets = list;
    }
    // The device has one preset list for all its processors.
    for (const auto& p : *Processors())
        p->SetPresets(*list);
}

bool VocoProcessingUnit::LoadPresets(quint64 session) {
    CmdPresetList cmd;
    if (!Send(cmd, session))
        return false;
    PublishPresets(std::move(cmd.Presets));
    return true;
}

void VocoProcessingUnit::ApplyOnAir(int processor, const QString& uid) {
    const IAudioProcessorPtr p = GetProcessor(processor);
    if (!p)
        return;
    TAudioPreset preset;
    {
        std::lock_guard<std::mutex> g(FPresetsMutex);
        const auto it = FPresets->find(uid);
        // A uid not in the list, for instance before the list has been read, is ignored.
        if (it == FPresets->end())
            return;
        preset = it->second;
    }
    // An unchanged preset reports nothing.
    if (p->getPreset() == preset)
        return;
    p->setPreset(preset);
    ReportChanged({p});
}

void VocoProcessingUnit::LoginSequence() {
    // Cleared first, so a greeting that arrives while this sequence runs queues another login.
    FLoginQueued.store(false);
    const auto c = Connection();
    // The greeting's session: if it has gone meanwhile, the next session's
    // greeting queues a login of its own.
    const quint64 session = FGreetedSession.load();
    if (!c || session == 0 || c->Session() != session)
        return;
    // A failed exchange alone does not end the sequence. Only a changed or dropped session does.
    const auto lost = [&] { return c->Session() != session || !c->Connected(); };
    CmdLogin login(User(), Password());
    // A time-out, a drop or a stale session ends the attempt, and the next session's greeting
    // queues a new one.
    if (!c->WriteCommand(login, session))
        return;
    if (!login.interpretResponse()) {
        const QStringList& response = login.GetResponse();
        const QString answer = response.isEmpty() ? QString() : response.last().trimmed();
        SetStatusText(QStringLiteral("Login refused by %1 (user \"%2\"): %3")
                          .arg(Ip(), User(), answer.isEmpty() ? QStringLiteral("no reason given") : answer));
        qWarning().noquote() << "processing:" << GetUID() << StatusText();
        // The unit stays logged out and does not try again until the next greeting.
        ReportAllChanged();
        return;
    }
    SetStatusText(QString());
    CmdProcessorAvailable lic;
    if (Send(lic, session)) {
        // Example: 70 licence lines give 64 processors.
        const int count = std::min(lic.Count, kMaxProcessors);
        FMaxProc.store(count);
        std::vector<IAudioProcessorPtr> list;
        const auto old = Processors();
        for (int i = 1; i <= count; ++i) {
            IAudioProcessorPtr keep;
            // If several old processors share an index, the last one wins.
            for (const auto& p : *old)
                if (p->getIndex() == i)
                    keep = p;
            // A processor seen before keeps its object and its last preset,
            // so widgets and the web server holding it see it come back.
            list.push_back(
                keep ? keep : std::make_shared<BasicProcessor>(i, QStringLiteral("Processor #%1").arg(i)));
        }
        SetProcessors(std::move(list));
    } else if (lost()) {
        return;
    }
    // When the preset list fails on a live session, the previous list stays published.
    if (!LoadPresets(session) && lost())
        return;
    for (const auto& p : *Processors()) {
        const int n = p->getIndex();
        // Asked first, then subscribed: the subscription's answer takes up an
        // "OK" some devices send after the value.
        QString onAir;
        // After one time-out the question is never asked again while the unit exists: Stop does
        // not reset the flag.
        if (!FOnAirUnanswered.load()) {
            CmdOnAirPreset ask(n);
            bool timedOut = false;
            // A time-out resets the connection, so the lost() check below ends the sequence.
            if (c->WriteCommand(ask, session, &timedOut) && ask.interpretResponse()) {
                onAir = ask.OnAir;
            } else if (timedOut && !FOnAirUnanswered.exchange(true)) {
                // Asked again at every login, it would cost each one the
                // answer time and a new session.
                qWarning().noquote() << "processing:" << GetUID()
                                     << "the device does not tell its preset on air when asked; it is "
                                        "learnt from its change notifications only";
            }
            if (lost())
                return;
        }
        CmdChannelPreset sub(n);
        // The result is not checked: a refused subscription still lets the login complete, with
        // OnAir left empty.
        Send(sub, session);
        if (lost())
            return;
        // The subscription's value comes later than the question's, so it is preferred.
        if (!sub.OnAir.isEmpty())
            onAir = sub.OnAir;
        if (!onAir.isEmpty())
            ApplyOnAir(n, onAir);
    }
    if (lost())
        return;
    // Stored only at the end, so Connected() stays false and setActivePreset refuses while the
    // sequence runs.
    FLoggedInSession.store(session);
    FLoginCount.fetch_add(1);
    ReportAllChanged();
    ReportConnected();
}

bool VocoProcessingUnit::setActivePreset(int32_t processorUID, const QString& presetUID, TCommandDone done) {
    // A quick refusal on the caller's thread. The job checks again, since the session may change
    // before it runs.
    if (!Connected()) {
        Deliver(std::move(done), false, QStringLiteral("%1 is not connected").arg(GetName()));
        return false;
    }
    auto job = [this, processorUID, presetUID, done] {
        const quint64 session = LoggedInSession();
        if (session == 0) {
            Deliver(done, false, QStringLiteral("%1 is not connected").arg(GetName()));
            return;
        }
        CmdSetPreset cmd(processorUID, presetUID);
        if (!Send(cmd, session)) {
            Deliver(done, false, QStringLiteral("%1 did not take the preset").arg(GetName()));
            return;
        }
        const IAudioProcessorPtr p = GetProcessor(processorUID);
        TAudioPreset preset;
        // The device has already answered OK here. An unknown processor, or a preset missing from
        // the local list, still reports failure.
        if (!p || !FindPresetByUID(processorUID, presetUID, preset)) {
            Deliver(done, false, QStringLiteral("unknown preset"));
            return;
        }
        const bool changed = !(p->getPreset() == preset);
        p->setPreset(preset);
        if (changed)
            ReportChanged({p});
        Deliver(done, true, preset.name);
    };
    const auto cancelled = [this, done] {
        Deliver(done, false, QStringLiteral("%1 was stopped").arg(GetName()));
    };
    // cancelled answers done if the worker stops before running the job. A refused Post answers it
    // at once as busy.
    if (!FWorker.Post(job, cancelled)) {
        Deliver(std::move(done), false, QStringLiteral("%1 is busy").arg(GetName()));
        return false;
    }
    return true;
}

bool VocoProcessingUnit::RefreshPresets(int32_t processorUID, TPresetListReady done) {
    (void)processorUID; // the device has one list for all its processors
    if (!Connected()) {
        // Not connected: the list held now is delivered, marked as failed.
        Deliver(std::move(done), false, getPresetList(-1));
        return false;
    }
    auto job = [this, done] {
        const quint64 session = LoggedInSession();
        const bool ok = session != 0 && LoadPresets(session);
        Deliver(done, ok, getPresetList(-1));
    };
    const auto cancelled = [this, done] { Deliver(done, false, getPresetList(-1)); };
    if (!FWorker.Post(job, cancelled)) {
        Deliver(std::move(done), false, getPresetList(-1));
        return false;
    }
    return true;
}

bool VocoProcessingUnit::ProcessorAvailable(int32_t) {
    return FMaxProc.load() > 0 && Connected();
}

void VocoProcessingUnit::onDisconnected() {
    // The exchange reports a loss only once, and only if a login was in effect.
    const bool was = FLoggedInSession.exchange(0) != 0;
    // The zones keep the last presets but must show they may be out of date.
    if (was)
        ReportAllChanged();
}

void VocoProcessingUnit::onDataReceived(const QStringList& lines) {
    // Complete answers other than a greeting are dropped.
    if (!IsGreeting(lines))
        return;
    // Runs on the session's own thread, so this is the greeting's session.
    const auto c = Connection();
    if (!c)
        return;
    FGreetedSession.store(c->Session());
    // A login already queued picks up the newest greeted session.
    if (FLoginQueued.exchange(true))
        return;
    // Clearing the flag on cancel or on a refused Post lets a later greeting queue a login.
    if (!FWorker.Post([this] { LoginSequence(); }, [this] { FLoginQueued.store(false); }))
        FLoginQueued.store(false);
}

TDataType VocoProcessingUnit::evaluateDataType(const QString& line) {
    return line.startsWith(QLatin1Char('!')) ? TDataType::dtAsyncData : TDataType::dtResponseData;
}

bool VocoProcessingUnit::evaluateDataComplete(const QString& line, const IAudioProcessingCommands* pending) {
    if (line.startsWith(QLatin1Char('!')))
        return true;
    // A waiting command knows its own end: a line that ends some other answer
    // (an "OK" left over from an earlier one) must not end it.
    if (pending)
        return pending->checkEOL(line);
    // With no command waiting, "+Welcome ..." does not end the collection but "READY" does, so
    // both greeting lines reach onDataReceived together.
    for (const char* end : {"OK", "*", "READY"})
        if (line.startsWith(QLatin1String(end)))
            return true;
    return false;
}

void VocoProcessingUnit::AsyncEvent(const QStringList& lines) {
    if (lines.isEmpty())
        return;
    int proc = 0;
    QString uid;
    // Only the first line is read: a "!" line is complete by itself, so each asynchronous batch
    // holds one line.
    if (ParseOnAirLine(lines.first(), &proc, &uid))
        ApplyOnAir(proc, uid);
}
