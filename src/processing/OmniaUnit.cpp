/*
 * Drives eight BasicProcessors, one per processing point, from a worker that is started with a
 * full refresh pass and passPeriodMs as its period. Preset refreshes and preset changes asked for
 * from other threads are posted to the same worker, so the HTTP exchanges in this file all run
 * there through FHttp. Exchange turns a command into a URL, runs the bounded GET, hands the body
 * lines to the command and updates the connection state. RefreshPass parses each answer into the
 * processor's list and on-air preset. Stop sets FClosing and cancels FHttp so that a pass in
 * progress ends quickly.
 */
#include "OmniaUnit.h"

#include "FileLogger.h"
#include "HardwareKinds.h"
#include "JsonPath.h"
#include "OmniaProtocol.h"
#include "ParamBuilder.h"

using namespace lumetra::omnia;

Omnia9ProcessingUnit::Omnia9ProcessingUnit(std::weak_ptr<IAudioProcessingCenter> centre, Options options)
    : BasicProcessingUnit(lumetra::kinds::Omnia9, QStringLiteral("[Telos] OMNIA9 Processing"),
                          std::move(centre)),
      FOptions(std::move(options)), FWorker(QStringLiteral("Omnia9_Refresher")),
      FHttp(TBoundedHttp::Limits{FOptions.connectTimeoutMs, FOptions.readTimeoutMs,
                                 FOptions.exchangeTimeoutMs, FOptions.maxAnswerBytes, 64 * 1024}) {
    SetPort(7380);
    std::vector<IAudioProcessorPtr> list;
    for (int i = 0; i < kProcessorCount; ++i)
        list.push_back(std::make_shared<BasicProcessor>(i, QString::fromLatin1(Point(i)->name)));
    SetProcessors(std::move(list));
}

Omnia9ProcessingUnit::~Omnia9ProcessingUnit() {
    Stop();
}

QJsonObject Omnia9ProcessingUnit::GetModel() {
    const IParamBuilderPtr builder = TParamBuilder::CreateNew(QStringLiteral("OMNIA.9"), Description());
    builder->AddSetup()
        ->name(QStringLiteral("HARDWARE"))
        ->ident(0)
        ->AddParam()
        ->id(QStringLiteral("name"))
        ->name(QStringLiteral("name"))
        ->hint(QStringLiteral("hardware label"))
        ->asString()
        ->SetDefault(QStringLiteral("Omnia9 Box #1"))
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
        ->AddParam()
        ->id(QStringLiteral("port"))
        ->name(QStringLiteral("port"))
        ->hint(QStringLiteral("Port Number"))
        ->asInteger()
        ->SetDefault(7380)
        ->back()
        ->back()
        ->back();
    return builder->ToJSON();
}

bool Omnia9ProcessingUnit::LoadFromJSON(const QString& fileName) {
    // The unit is stopped before the new ip and port are read, so that no exchange runs while they
    // change. The unit stays stopped afterwards, and Start must be called again.
    if (!TBasicHardware::LoadFromJSON(fileName))
        return false;
    Stop();
    const auto setup = lumetra::json::ReadObjectFile(fileName);
    if (!setup)
        return false;
    const QJsonObject& o = *setup;
    SetHardwareName(lumetra::json::String(o, QStringLiteral("name")));
    SetIp(lumetra::json::String(o, QStringLiteral("ip")));
    // Without a "port" key the previous port stays: 7380 unless it was set before.
    if (const auto port = lumetra::json::OptInt(o, QStringLiteral("port")))
        SetPort(*port);
    return ConfigurationIsOk();
}

bool Omnia9ProcessingUnit::ConfigurationIsOk() {
    return !Ip().isEmpty() && Port() > 0 && Port() <= 65535;
}

void Omnia9ProcessingUnit::Log(const QString& s) const {
    if (LOG)
        LOG->AddLog(s);
}

bool Omnia9ProcessingUnit::Start() {
    // FLifeMutex serialises Start and Stop. A second Start while the worker runs returns false.
    std::lock_guard<std::mutex> g(FLifeMutex);
    if (FWorker.Running())
        return false;
    if (!CheckSetupBeforeStart())
        return false;
    SetStatusText(QString());
    // FClosing starts out true and is set again by Stop. Exchange refuses every request while it
    // is set, so it must be cleared before the worker starts.
    FClosing.store(false);
    // The logger is made once, on the first Start with a logDir, and is kept across Stop and
    // Start.
    if (!FOptions.logDir.isEmpty() && !LOG) {
        TFileLogger::Options lo;
        lo.baseDir = FOptions.logDir;
        LOG = std::make_shared<TFileLogger>(
            QStringLiteral("logs/") +
                lumetra::processing::SafeLogName(QStringLiteral("%1-%2-%3").arg(GetName(), Ip()).arg(Port())),
            QString(), true, lo);
    }
    Log(QStringLiteral("Starting Omnia9 engine"));
    // This undoes the Cancel from an earlier Stop; otherwise every Get would fail at once as
    // Cancelled.
    FHttp.Resume();
    FWorker.Start([this] { RefreshPass(-1); }, std::chrono::milliseconds(FOptions.passPeriodMs));
    return true;
}

bool Omnia9ProcessingUnit::Stop() {
    std::lock_guard<std::mutex> g(FLifeMutex);
    // This is set before the cancel, so a pass that sits between two exchanges sees it and ends
    // instead of starting the next one.
    FClosing.store(true);
    // Cuts an exchange in progress short instead of waiting out its time-out.
    FHttp.Cancel();
    FWorker.Stop();
    if (LOG)
        Log(QStringLiteral("Stopping Omnia9 engine"));
    // This runs after the worker has stopped, so this false is the final state; it reports only
    // when the unit was connected.
    SetConnected(false);
    return true;
}

void Omnia9ProcessingUnit::SetConnected(bool value) {
    // exchange reads and sets in one step, so two threads cannot both report the same change.
    const bool was = FConnected.exchange(value);
    if (was == value)
        return;
    if (value)
        ReportConnected();
    // Either way the zones redraw: the presets became current, or they stay
    // but may be out of date.
    ReportAllChanged();
}

bool Omnia9ProcessingUnit::Exchange(TBasicProcessingCommand& cmd) {
    if (FClosing.load())
        return false;
    const QString path = cmd.getCommand();
    QString host = Ip();
    // An IPv6 literal goes in brackets in a URL.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const QString url = QStringLiteral("http://%1:%2%3").arg(host).arg(Port()).arg(path);
    Log(QStringLiteral("> %1").arg(url));
    QString error;
    bool ok = false;
    const TBoundedHttp::Result res = FHttp.Get(url);
    // Only a 200 reached without a transport failure counts as success; any other status is a
    // failure even though the device answered.
    if (res.failure == TBoundedHttp::Failure::None && res.status == 200) {
        const QStringList lines = BodyLines(res.body);
        cmd.SetData(lines);
        for (const QString& l : lines)
            Log(QStringLiteral("  < %1").arg(l));
        ok = true;
    } else if (res.failure == TBoundedHttp::Failure::None) {
        // Only the first 4096 bytes are read for the message: status 404 with a first body line x
        // gives "HTTP 404 x".
        const QStringList lines = BodyLines(res.body.left(4096));
        error = QStringLiteral("HTTP %1 %2").arg(res.status).arg(lines.value(0));
    } else {
        error = res.error;
    }
    // Only a non-200 answer can reach this, because transport failures leave failure set. The
    // empty data makes interpretResponse return false, so RefreshPass leaves that processor as it
    // is. The connection state is not touched and no failure is logged.
    if (!ok && res.failure == TBoundedHttp::Failure::None &&
        error.toLower().contains(QLatin1String("does not exist"))) {
        // The point is absent on this model: the device did answer.
        cmd.SetData({});
        if (FOptions.exchangeObserver)
            FOptions.exchangeObserver(path, true, QString());
        return true;
    }
    if (!ok)
        Log(QStringLiteral(" < FAILED %1").arg(error));
    // While closing, the connection state is left alone, so that the false set by Stop is not
    // turned back into true.
    if (!FClosing.load())
        SetConnected(ok);
    if (FOptions.exchangeObserver)
        FOptions.exchangeObserver(path, ok, error);
    return ok;
}

bool Omnia9ProcessingUnit::RefreshPass(int32_t processorUID) {
    // Any negative id selects all eight points; otherwise only the one given.
    const int first = processorUID < 0 ? 0 : processorUID;
    const int last = processorUID < 0 ? kProcessorCount - 1 : processorUID;
    if (first >= kProcessorCount || Centre() == nullptr)
        return false;
    std::vector<IAudioProcessorPtr> changed;
    for (int i = first; i <= last; ++i) {
        if (FClosing.load()) {
            Log(QStringLiteral("Closing while checking "));
            return false;
        }
        CmdChannelPreset cmd(TAudioCommandType::_GET, i);
        // The first failed exchange ends the pass. Processors already updated keep their new data,
        // but ReportChanged is not reached for them in this pass.
        if (!Exchange(cmd))
            return false;
        if (!cmd.interpretResponse())
            continue;
        const IAudioProcessorPtr p = GetProcessor(i);
        if (!p)
            continue;
        // An on-air preset that is not in the list has no uid: its name
        // alone tells that it changed.
        if (!(p->getPreset() == cmd.Answer.onAir))
            changed.push_back(p);
        // The list goes in first: whoever sees the new on-air preset (a zone,
        // the list dialog on another thread) finds it in the list as well.
        p->SetPresets(std::move(cmd.Answer.presets));
        p->setPreset(cmd.Answer.onAir);
    }
    // One report per pass, made even when the list is empty.
    ReportChanged(changed);
    return true;
}

TAudioPresetMap Omnia9ProcessingUnit::getPresetList(int32_t processorUID) {
    const IAudioProcessorPtr p = GetProcessor(processorUID);
    return p ? p->GetPresets() : TAudioPresetMap{};
}

bool Omnia9ProcessingUnit::RefreshPresets(int32_t processorUID, TPresetListReady done) {
    // -1 is accepted here (all points). On rejection done is still answered, with false and the
    // currently stored list.
    if (processorUID < -1 || processorUID >= kProcessorCount || !FWorker.Running()) {
        Deliver(std::move(done), false, getPresetList(processorUID));
        return false;
    }
    // done is captured by both lambdas and answered directly when Post fails, so on each path
    // shown the caller gets exactly one answer.
    auto job = [this, processorUID, done] {
        const bool ok = RefreshPass(processorUID);
        Deliver(done, ok, getPresetList(processorUID));
    };
    const auto cancelled = [this, processorUID, done] { Deliver(done, false, getPresetList(processorUID)); };
    if (!FWorker.Post(job, cancelled)) {
        Deliver(std::move(done), false, getPresetList(processorUID));
        return false;
    }
    return true;
}

bool Omnia9ProcessingUnit::setActivePreset(int32_t processorUID, const QString& presetUID,
                                           TCommandDone done) {
    // Unlike RefreshPresets, -1 is rejected: a preset is set on one point only.
    if (processorUID < 0 || processorUID >= kProcessorCount || !FWorker.Running()) {
        Deliver(std::move(done), false, QStringLiteral("no such processor"));
        return false;
    }
    auto job = [this, processorUID, presetUID, done] {
        // No refresh follows the set; the on-air preset is taken from the stored list instead.
        CmdChannelPreset cmd(TAudioCommandType::_SET, processorUID, presetUID);
        if (!Exchange(cmd)) {
            Deliver(done, false, QStringLiteral("%1 did not take the preset").arg(GetName()));
            return;
        }
        TAudioPreset preset;
        const IAudioProcessorPtr p = GetProcessor(processorUID);
        // When the uid is not in the stored list, the processor is left unchanged and done still
        // reports success, with an empty name.
        if (p && FindPresetByUID(processorUID, presetUID, preset)) {
            const bool changed = !(p->getPreset() == preset);
            p->setPreset(preset);
            if (changed)
                ReportChanged({p});
        }
        Deliver(done, true, preset.name);
    };
    const auto cancelled = [this, done] {
        Deliver(done, false, QStringLiteral("%1 was stopped").arg(GetName()));
    };
    if (!FWorker.Post(job, cancelled)) {
        Deliver(std::move(done), false, QStringLiteral("%1 is busy").arg(GetName()));
        return false;
    }
    return true;
}
