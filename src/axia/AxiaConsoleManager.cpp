/*
 * Runs one Axia console from four parts: a surface reader on SurfacePort, an LWRP reader on
 * LwrpPort, a meter poll thread and, when an xNode address is set, an internal xNode driver.
 * LoadFromJSON stops the driver and reads the setup; Start builds every part through StartAll, and
 * Stop tears them down through CloseAll. The parts and the shared Livewire tables are published
 * under FLifeMutex and read by copying their shared pointers out. Fader registrations, monitor
 * flags, profiles and the derived ON AIR, PREVIEW and TALKBACK states are kept under FModelMutex.
 * Post delivers events to listeners on the UI thread, while TriggerEvents replays the current
 * state directly.
 */
#include "AxiaConsoleManager.h"

#include "JsonPath.h"

#include "AxiaConsole4010.h"
#include "AxiaUiMailbox.h"
#include "AxiaXNode.h"
#include "Guarded.h"
#include "UiDispatch.h"
#include "WaiterThread.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

using namespace lumetra::axia::console;

TAxiaConsoleManager::TAxiaConsoleManager(uint16_t kindId, const QString& description,
                                         TConsoleType consoleType)
    : TBasicHardware(kindId, description), FConsoleType(consoleType) {
    // The elapsed time of this clock is the base for the meter reply timeout and for the spacing
    // of fader polls.
    FClock.start();
}

TAxiaConsoleManager::~TAxiaConsoleManager() {
    // Joins the readers and the poll thread before the members they use are destroyed.
    Stop();
}

// ---------------------------------------------------------------- setup

void TAxiaConsoleManager::SetAddresses(const QString& engine, const QString& surface, const QString& xnode) {
    // Written under FLifeMutex, the same lock that each getter below takes.
    std::lock_guard<std::mutex> g(FLifeMutex);
    FFusionIP = engine;
    FElementIP = surface;
    FxNodeIP = xnode;
}

QString TAxiaConsoleManager::FusionIP() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return FFusionIP;
}

QString TAxiaConsoleManager::ElementIP() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return FElementIP;
}

QString TAxiaConsoleManager::XNodeIP() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return FxNodeIP;
}

bool TAxiaConsoleManager::LoadFromJSON(const QString& fileName) {
    if (!TBasicHardware::LoadFromJSON(fileName))
        return false;
    // The driver is stopped before the new setup is read, so running readers never see their
    // addresses change. A file that then fails to read leaves the driver stopped. The result says
    // whether the new setup is usable.
    Stop();
    const auto setup = lumetra::json::ReadObjectFile(fileName);
    if (!setup)
        return false;
    ReadSetup(*setup);
    return ConfigurationIsOk();
}

// ---------------------------------------------------------------- life

bool TAxiaConsoleManager::Start() {
    if (!CheckSetupBeforeStart())
        return false;
    std::lock_guard<std::mutex> g(FStartStopMutex);
    // A 4010 reader exists only while the driver runs, so a second Start does nothing and still
    // returns true.
    if (!Reader4010())
        StartAll();
    return true;
}

bool TAxiaConsoleManager::Stop() {
    std::lock_guard<std::mutex> g(FStartStopMutex);
    // CloseAll skips parts that were never created, so a Stop before any Start does nothing.
    CloseAll();
    return true;
}

void TAxiaConsoleManager::StartAll() {
    auto tables = std::make_shared<TLivewireSmartManager>();
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        // Registrations outlive the tables, so a restart marks the same faders as registered in
        // the fresh tables.
        for (int n = 0; n < FaderCount; ++n)
            if (FRegistered[size_t(n)])
                tables->EditConsoleChannel(n, [](TConsoleChannel& c) { c.registered = true; });
    }
    const QString engine = FusionIP();
    const QString surface = ElementIP();
    const QString xnodeIp = XNodeIP();

    auto r4010 = std::make_shared<TAxiaProtocolReader>(QStringLiteral("Fusion4010"));
    r4010->SetHost(surface);
    r4010->SetPort(SurfacePort);
    // The surface reader is unsynchronised; the LWRP reader below is the synchronised one, whose
    // pending hand-over CloseAll relies on giving up.
    r4010->SetSynchronized(false);
    r4010->SetOnCommand([this](TAxiaProtocolReader*, const QString& line) { Process4010Line(line); });
    r4010->SetOnConnected([this](TAxiaProtocolReader* sender) { Login4010(sender); });

    auto r93 = std::make_shared<TAxiaProtocolReader>(QStringLiteral("Fusion93"));
    r93->SetHost(engine);
    r93->SetPort(LwrpPort);
    r93->SetSynchronized(true);
    r93->SetOnCommand([this](TAxiaProtocolReader*, const QString& line) { Process93Line(line); });
    r93->SetOnConnected([this](TAxiaProtocolReader* sender) { Login93(sender); });

    auto ppm = std::make_unique<tWaiterThread>(QStringLiteral("PPM"), QThread::NormalPriority, false);
    // The PPM thread calls RequestMeters once every PollPeriodMs.
    ppm->SetOnWork([this] { RequestMeters(); });
    ppm->SetTimeOut(PollPeriodMs);

    std::shared_ptr<TAxiaXNode> xnode;
    if (!xnodeIp.isEmpty()) {
        xnode = std::make_shared<TAxiaXNode>(xnodeIp);
        xnode->SetHardwareName(GetHardwareName() + QStringLiteral("-xnode"));
        xnode->SetUID(GetUID() + QStringLiteral("-xnode"));
        // The xNode reports back to this driver, which relays the xNode's meter, GPI, GPO and
        // switcher events to its own listeners.
        xnode->RegisterEventListener(SelfAs<IConsoleEventListener>());
        xnode->SetVuMeters(FVuMeters.load());
    }

    // No meter request is pending at the start of a fresh session.
    FWaitMeter.store(false);
    {
        // All parts are published together before any reader starts, so a connect or line callback
        // always finds the tables and readers through the getters.
        std::lock_guard<std::mutex> g(FLifeMutex);
        FSmartManager = tables;
        Fusion4010 = r4010;
        Fusion93 = r93;
        FPPMThread = std::move(ppm);
        FxNode = xnode;
        FPPMThread->Start();
    }
    // Started outside FLifeMutex, because the readers' callbacks reach the parts through getters
    // that take that lock.
    r4010->Start();
    r93->Start();
    if (xnode)
        xnode->Start();
}

void TAxiaConsoleManager::CloseAll() {
    std::shared_ptr<TAxiaProtocolReader> r4010;
    std::shared_ptr<TAxiaProtocolReader> r93;
    std::unique_ptr<tWaiterThread> ppm;
    std::shared_ptr<TAxiaXNode> xnode;
    TLivewireSmartManagerPtr tables;
    {
        std::lock_guard<std::mutex> g(FLifeMutex);
        // Moving the pointers out under the lock makes every getter see null at once, so callbacks
        // that are still running find nothing to write to.
        r4010 = std::move(Fusion4010);
        r93 = std::move(Fusion93);
        ppm = std::move(FPPMThread);
        xnode = std::move(FxNode);
        tables = std::move(FSmartManager);
    }
    // Joined outside FLifeMutex: the threads read the pointers under it.
    if (ppm) {
        // The poll thread goes first, so no meter or fader request is sent to readers that are
        // winding down.
        ppm->CloseWaiter();
        ppm->Wait();
    }
    // Both are told first so that they wind down together; the synchronised
    // one gives up a pending hand-over to the UI thread when told.
    for (const auto& r : {r4010, r93})
        if (r)
            r->Terminate();
    for (const auto& r : {r4010, r93})
        if (r)
            r->WaitFor();
    // The xNode is stopped last, and is then taken off this driver's listeners so it stops
    // reporting here.
    if (xnode) {
        xnode->Stop();
        if (const auto self = SelfAs<IConsoleEventListener>())
            xnode->UnRegisterEventListener(self);
    }
}

std::shared_ptr<TAxiaProtocolReader> TAxiaConsoleManager::Reader4010() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return Fusion4010;
}

std::shared_ptr<TAxiaProtocolReader> TAxiaConsoleManager::Reader93() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return Fusion93;
}

std::shared_ptr<TAxiaXNode> TAxiaConsoleManager::InternalXNode() const {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return FxNode;
}

TLivewireSmartManagerPtr TAxiaConsoleManager::GetSmartManager() {
    std::lock_guard<std::mutex> g(FLifeMutex);
    return FSmartManager;
}

// False until started. After that, one live connection, from either reader or the xNode, counts as
// connected.
bool TAxiaConsoleManager::Connected() {
    const auto r4010 = Reader4010();
    const auto r93 = Reader93();
    if (!r4010 || !r93)
        return false;
    if (r4010->Connected() || r93->Connected())
        return true;
    const auto xnode = InternalXNode();
    return xnode && xnode->Connected();
}

// The internal xNode is the only sub-engine, found by its UID.
ITalvoHardwarePtr TAxiaConsoleManager::GetSubEngine(const QString& uid) {
    const auto xnode = InternalXNode();
    if (xnode && xnode->GetUID() == uid)
        return xnode;
    return nullptr;
}

bool TAxiaConsoleManager::Write4010(const QString& line) {
    const auto reader = Reader4010();
    // False when the driver is not started or when the write fails.
    return reader && reader->WriteCommand(line);
}

bool TAxiaConsoleManager::Write93(const QString& line) {
    const auto reader = Reader93();
    return reader && reader->WriteCommand(line);
}

// Requires a connected surface; once it is connected, the result of the write itself is not
// checked.
bool TAxiaConsoleManager::WriteChannelCommand(const QString& line) {
    const auto reader = Reader4010();
    if (!reader || !reader->Connected())
        return false;
    reader->WriteCommand(line);
    return true;
}

void TAxiaConsoleManager::Login4010(TAxiaProtocolReader* sender) {
    lumetra::Guarded("console 4010 login", [&] {
        // A block cut short by the lost session must not swallow the new one.
        FBuffer.clear();
        // The list tag is reset with the buffer, so a half-read source list does not carry over
        // into the new session.
        FListTag = {};
        // After LOGIN the session asks for the profiles, the active profile, every fader with its
        // sources, and the virtual-mixer status.
        sender->WriteCommand(QStringLiteral("LOGIN"));
        RequestProfiles();
        RequestActiveProfile();
        RequestFaderSources(false, true);
        RequestVMixStatus(false);
    });
}

void TAxiaConsoleManager::Login93(TAxiaProtocolReader* sender) {
    lumetra::Guarded("console 93 login", [&] {
        sender->WriteCommand(QStringLiteral("LOGIN"));
        // A meter request lost with the old session must not hold back polling until the reply
        // timeout.
        FWaitMeter.store(false);
        // The source listing begins with entry 1, which empties the source table before it is
        // refilled.
        sender->WriteCommand(QStringLiteral("SRC"));
    });
}

// ---------------------------------------------------------------- requests

void TAxiaConsoleManager::RequestAvailableChannels() {
    Write93(QStringLiteral("SRC"));
}

void TAxiaConsoleManager::RequestFaderSources(bool fromMemory, bool includeSources) {
    // From memory, the cached faders are replayed as channel events and nothing is sent.
    if (fromMemory) {
        const auto tables = GetSmartManager();
        if (!tables)
            return;
        for (const TConsoleChannel& c : tables->GetConsole())
            NotifyChannelListener(c);
        return;
    }
    const auto reader = Reader4010();
    if (!reader)
        return;
    // The registrations are copied so the model lock is not held across the writes.
    std::array<bool, FaderCount> registered;
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        registered = FRegistered;
    }
    for (int n = 0; n < FaderCount; ++n) {
        // With sources, all FaderCount faders are asked; without, only registered ones. Example:
        // with faders 3 and 7 registered and includeSources false, two requests are sent.
        if (!includeSources && !registered[size_t(n)])
            continue;
        // The first failed write ends the loop.
        if (!reader->WriteCommand(FaderRequest(n, includeSources)))
            break;
    }
}

void TAxiaConsoleManager::RequestConsoleInfo(int channelID) {
    Write4010(ConsoleInfoRequest(channelID));
}

void TAxiaConsoleManager::RequestMeters() {
    // The poller must outlive any single failure.
    lumetra::Guarded("console meter poll", [&] {
        const auto r4010 = Reader4010();
        const auto r93 = Reader93();
        if (!r4010 || !r93)
            return;
        const qint64 now = FClock.elapsed();
        // While LWRP is down or meters are off, listeners still get the current tables on every
        // tick.
        if (!r93->Connected() || !FVuMeters.load()) {
            NotifyMeterListener(GetSmartManager());
        } else if (!FWaitMeter.load() || now - FMeterRequestedAtMs.load() >= MeterReplyTimeoutMs) {
            FMeterRequestedAtMs.store(now);
            FWaitMeter.store(true);
            // A failed write clears the flag at once, so the next tick tries again.
            if (!r93->WriteCommand(QStringLiteral("MTR ICH")))
                FWaitMeter.store(false);
        }
        if (!r4010->Connected())
            return;
        // The PPM period already spaces the polls; this also holds when
        // someone else asks for meters in between.
        qint64 last = FLastFaderPollMs.load();
        // Of two callers in the same period, only the one whose compare-exchange succeeds polls;
        // the other then sees the updated time and returns.
        if (now - last < PollPeriodMs || !FLastFaderPollMs.compare_exchange_strong(last, now))
            return;
        // Only registered faders are polled, without their sources.
        RequestFaderSources(false, false);
    });
}

void TAxiaConsoleManager::SetVuMeters(bool value) {
    FVuMeters.store(value);
    // The setting is passed on to the xNode, if there is one, so both start or stop metering
    // together.
    if (const auto xnode = InternalXNode())
        xnode->SetVuMeters(value);
}

bool TAxiaConsoleManager::SetGPO(const QString& hardware_uid, const QString& id, bool status) {
    const auto xnode = InternalXNode();
    return xnode && xnode->SetGPO(hardware_uid, id, status);
}

// ---------------------------------------------------------------- faders

void TAxiaConsoleManager::SetConsoleSource(int Source, int Index) {
    const auto tables = GetSmartManager();
    // Source is the fader number and Index a position in that fader's cached source list; the
    // command selects the src_id of that entry. If either is out of range, nothing is sent.
    if (!tables || Source < 0 || Source >= FaderCount)
        return;
    const TConsoleChannel c = tables->GetConsoleChannel(Source);
    if (Index < 0 || Index >= c.Sources.size())
        return;
    Write4010(QStringLiteral("SET FaCH#%1 src_id=%2").arg(Source).arg(c.Sources[Index].src_id));
}

bool TAxiaConsoleManager::SetChannelGain(int src_id, float gain) {
    // NaN and infinite gains are refused before any command is built.
    if (!std::isfinite(gain))
        return false;
    return WriteChannelCommand(ChannelGainCommand(src_id, gain));
}

bool TAxiaConsoleManager::SetChannelPGM(int src_id, int pgm_id, bool on) {
    // The command accepts only PGM buses 1 to 4.
    if (pgm_id < 1 || pgm_id > 4)
        return false;
    return WriteChannelCommand(
        QStringLiteral("SET FaCH#%1 Asg_PGM%2=%3").arg(src_id).arg(pgm_id).arg(OnOff(on)));
}

bool TAxiaConsoleManager::SetCHannelPREV(int src_id, bool on) {
    return WriteChannelCommand(QStringLiteral("SET FaCH#%1 Asg_PREV=%2").arg(src_id).arg(OnOff(on)));
}

bool TAxiaConsoleManager::SetChannelStatus(int src_id, bool on) {
    return WriteChannelCommand(QStringLiteral("SET FaCH#%1 ON_State=%2").arg(src_id).arg(OnOff(on)));
}

bool TAxiaConsoleManager::SetCHannelTB(int src_id, bool on) {
    return WriteChannelCommand(QStringLiteral("SET FaCH#%1 talkback=%2").arg(src_id).arg(OnOff(on)));
}

bool TAxiaConsoleManager::setVirtualFader(int src_id, TStatusEvent status, float gain) {
    // Each part is sent on its own, and a failure of the first does not stop the second. A gain at
    // or below -100 leaves the gain alone: seUNCHANGED with -100 sends nothing and returns true.
    bool ok = true;
    if (status != seUNCHANGED)
        ok = SetChannelStatus(src_id, status == seON) && ok;
    if (gain > -100.0f)
        ok = SetChannelGain(src_id, gain) && ok;
    return ok;
}

bool TAxiaConsoleManager::setVirtualFader(int src_id, TVFaderAction action, bool on) {
    if (src_id < 0 || src_id >= FaderCount)
        return false;
    switch (action) {
    case vfaPGM1:
    case vfaPGM2:
    case vfaPGM3:
    case vfaPGM4:
        // The offset from vfaPGM1, plus one, gives the bus number, which SetChannelPGM then checks
        // against 1..4.
        return SetChannelPGM(src_id, int(action - vfaPGM1) + 1, on);
    case vfaTALKBACK:
        return SetCHannelTB(src_id, on);
    case vfaPFL:
        return SetCHannelPREV(src_id, on);
    case vfaOptions:
        // vfaOptions has no command and ends as false.
        break;
    }
    return false;
}

void TAxiaConsoleManager::AddChannelRegistered(int src_id) {
    if (src_id < 0 || src_id >= FaderCount)
        return;
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        // FRegistered survives restarts and seeds the next tables; the current tables, if there
        // are any, are marked as well.
        FRegistered[size_t(src_id)] = true;
    }
    if (const auto tables = GetSmartManager())
        tables->EditConsoleChannel(src_id, [](TConsoleChannel& c) { c.registered = true; });
}

void TAxiaConsoleManager::ClearChannelRegistration() {
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        FRegistered.fill(false);
    }
    // Clears the marks in the running tables as well as in FRegistered, so a restart does not
    // bring them back.
    if (const auto tables = GetSmartManager())
        for (int n = 0; n < FaderCount; ++n)
            tables->EditConsoleChannel(n, [](TConsoleChannel& c) { c.registered = false; });
}

// ---------------------------------------------------------------- states

bool TAxiaConsoleManager::ONAIR() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FONAIR;
}

bool TAxiaConsoleManager::PREVIEW() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FPREVIEW;
}

bool TAxiaConsoleManager::TALKBACK() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FTALKBACK;
}

bool TAxiaConsoleManager::Studio_Mute() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FMonitor.Studio_Mute;
}

bool TAxiaConsoleManager::Studio_Dim() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FMonitor.Studio_Dim;
}

bool TAxiaConsoleManager::ControlRoom_Mute() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FMonitor.ControlRoom_Mute;
}

bool TAxiaConsoleManager::ControlRoom_Dim() const {
    std::lock_guard<std::mutex> g(FModelMutex);
    return FMonitor.ControlRoom_Dim;
}

void TAxiaConsoleManager::SetStudio_Mute(bool value) {
    SetMonitorFlag(&TMonitorState::Studio_Mute, value);
}
void TAxiaConsoleManager::SetStudio_Dim(bool value) {
    SetMonitorFlag(&TMonitorState::Studio_Dim, value);
}
void TAxiaConsoleManager::SetControlRoom_Mute(bool value) {
    SetMonitorFlag(&TMonitorState::ControlRoom_Mute, value);
}
void TAxiaConsoleManager::SetControlRoom_Dim(bool value) {
    SetMonitorFlag(&TMonitorState::ControlRoom_Dim, value);
}

void TAxiaConsoleManager::SetMonitorFlag(bool TMonitorState::*flag, bool value) {
    {
        std::lock_guard<std::mutex> g(FModelMutex);
        // An unchanged flag returns before the recompute, so setting the same value again posts no
        // events.
        if (FMonitor.*flag == value)
            return;
        FMonitor.*flag = value;
    }
    RecomputeDerivedStates();
}

void TAxiaConsoleManager::RecomputeDerivedStates() {
    const auto tables = GetSmartManager();
    bool onairChanged = false;
    bool previewChanged = false;
    bool talkbackChanged = false;
    {
        // The faders are read under the model lock too: two threads
        // recomputing at once must not store an older picture last.
        std::lock_guard<std::mutex> g(FModelMutex);
        bool anyPrev = false;
        bool anyTalk = false;
        if (tables)
            for (const TConsoleChannel& c : tables->GetConsole()) {
                anyPrev = anyPrev || c.Asg_Prev;
                anyTalk = anyTalk || c.TalkBack;
            }
        // ON AIR follows the control-room or studio mute. PREVIEW is set while any fader has
        // Asg_Prev, and TALKBACK while Tt_St or any fader's talkback is on. Example: Studio_Mute
        // turning true with no other flag set moves ON AIR from false to true and posts one
        // faONAIR event.
        const bool onair = FMonitor.ControlRoom_Mute || FMonitor.Studio_Mute;
        const bool talkback = FMonitor.Tt_St || anyTalk;
        // std::exchange stores the new state and returns the old one, so each comparison records
        // whether that state changed.
        onairChanged = std::exchange(FONAIR, onair) != onair;
        previewChanged = std::exchange(FPREVIEW, anyPrev) != anyPrev;
        talkbackChanged = std::exchange(FTALKBACK, talkback) != talkback;
    }
    // Events are posted after the lock is released; listeners read the state again when the event
    // is delivered.
    if (onairChanged)
        NotifyEventListener(faONAIR);
    if (previewChanged)
        NotifyEventListener(faPREVIEW);
    if (talkbackChanged)
        NotifyEventListener(faTALKBACK);
}

// ---------------------------------------------------------------- events

void TAxiaConsoleManager::RegisterEventListener(const IConsoleEventListenerPtr& listener) {
    FEvents.Add(listener);
}

void TAxiaConsoleManager::UnRegisterEventListener(const IConsoleEventListenerPtr& listener) {
    FEvents.Remove(listener);
}

std::vector<IConsoleEventListenerPtr> TAxiaConsoleManager::Listeners() const {
    return FEvents.Snapshot();
}

void TAxiaConsoleManager::Post(TConsoleCall call) {
    // With no listeners, nothing is queued at all.
    if (FEvents.Empty())
        return;
    // Only a weak reference travels: a queued event never keeps the driver
    // alive, and one that arrives after it is gone is dropped.
    const std::weak_ptr<TBasicHardware> weakSelf = weak_from_this();
    // The call runs later on the UI thread through the mailbox, over a snapshot of the listeners
    // taken at delivery.
    TUiMailbox::Instance().Post([weakSelf, call = std::move(call)] {
        std::shared_ptr<TBasicHardware> strong = weakSelf.lock();
        if (!strong)
            return;
        {
            const auto self = std::dynamic_pointer_cast<TAxiaConsoleManager>(strong);
            const IConsoleUnitPtr device = self;
            for (const auto& l : self->Listeners()) {
                // One failing listener does not keep the others from the event.
                lumetra::Guarded("console event listener", [&] { call(*l, *self, device); });
            }
        }
        // Should the driver have been released meanwhile, it goes on a later
        // turn of the event loop, never inside a hand-over one of its own
        // threads may be waiting for.
        if (strong.use_count() == 1)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [s = std::move(strong)] {}, Qt::QueuedConnection);
    });
}

void TAxiaConsoleManager::NotifyEventListener(TFusionAction action) {
    switch (action) {
    case faONAIR:
        // Each event reads the state when it is delivered, not when it was posted, so two quick
        // changes may both deliver the latest value.
        Post([](IConsoleEventListener& l, TAxiaConsoleManager& s, const IConsoleUnitPtr& d) {
            l.ONAIREvent(d, s.ONAIR());
        });
        break;
    case faPREVIEW:
        Post([](IConsoleEventListener& l, TAxiaConsoleManager& s, const IConsoleUnitPtr& d) {
            l.PREVIEWEvent(d, s.PREVIEW());
        });
        break;
    case faTALKBACK:
        Post([](IConsoleEventListener& l, TAxiaConsoleManager& s, const IConsoleUnitPtr& d) {
            l.TALKBACKEvent(d, s.TALKBACK());
        });
        break;
    case faPROFILEChange:
        Post([](IConsoleEventListener& l, TAxiaConsoleManager& s, const IConsoleUnitPtr& d) {
            l.PROFILEEvent(d, s.GetActiveProfile());
        });
        break;
    case faPROFILES:
        Post([](IConsoleEventListener& l, TAxiaConsoleManager& s, const IConsoleUnitPtr& d) {
            l.PROFILESEvent(d, s.ProfileList());
        });
        break;
    case faSOURCES:
        // SOURCES carries an empty list, so listeners learn only that the sources changed.
        Post([](IConsoleEventListener& l, TAxiaConsoleManager&, const IConsoleUnitPtr& d) {
            l.SOURCESEvent(d, QStringList());
        });
        break;
    }
}

void TAxiaConsoleManager::NotifyChannelListener(const TConsoleChannel& channel) {
    // The channel is captured by value, so the event shows the fader as it was when the event was
    // posted.
    Post([channel](IConsoleEventListener& l, TAxiaConsoleManager&, const IConsoleUnitPtr& d) {
        l.ChannelEvent(d, channel);
    });
}

void TAxiaConsoleManager::NotifyVMixListener(const TVMix& vmix) {
    Post([vmix](IConsoleEventListener& l, TAxiaConsoleManager&, const IConsoleUnitPtr& d) {
        l.VirtualMixerEvent(d, vmix);
    });
}

void TAxiaConsoleManager::NotifyMeterListener(const TLivewireSmartManagerPtr& tables) {
    // Capturing the tables pointer keeps those tables alive until the event is delivered, even if
    // the driver has stopped meanwhile.
    Post([tables](IConsoleEventListener& l, TAxiaConsoleManager&, const IConsoleUnitPtr& d) {
        l.METEREvent(d, tables);
    });
}

void TAxiaConsoleManager::RelayMeterEvent(const ITalvoHardwarePtr& device,
                                          const TLivewireSmartManagerPtr& tables) {
    // Only a weak reference to the reporting device is queued, so an event for a device released
    // in the meantime is dropped.
    const std::weak_ptr<ITalvoHardware> weakDevice = device;
    Post([weakDevice, tables](IConsoleEventListener& l, TAxiaConsoleManager&, const IConsoleUnitPtr&) {
        if (const auto dev = weakDevice.lock())
            l.METEREvent(dev, tables);
    });
}

void TAxiaConsoleManager::METEREvent(const ITalvoHardwarePtr& device,
                                     const TLivewireSmartManagerPtr& Meters) {
    // Meter events from the xNode reach this driver's listeners as if they came from the xNode
    // itself.
    RelayMeterEvent(device, Meters);
}

void TAxiaConsoleManager::GPIEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) {
    // As in RelayMeterEvent, the device is held weakly while the index and port are copied.
    const std::weak_ptr<ITalvoHardware> weakDevice = device;
    Post([weakDevice, Index, port](IConsoleEventListener& l, TAxiaConsoleManager&, const IConsoleUnitPtr&) {
        if (const auto dev = weakDevice.lock())
            l.GPIEvent(dev, Index, port);
    });
}

void TAxiaConsoleManager::GPOEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) {
    // Same pattern as GPIEvent, for outputs.
    const std::weak_ptr<ITalvoHardware> weakDevice = device;
    Post([weakDevice, Index, port](IConsoleEventListener& l, TAxiaConsoleManager&, const IConsoleUnitPtr&) {
        if (const auto dev = weakDevice.lock())
            l.GPOEvent(dev, Index, port);
    });
}

void TAxiaConsoleManager::SwitcherEvent(const ITalvoHardwarePtr& device, const QString& src_id,
                                        const TLivewireSmartManagerPtr& manager) {
    // Same pattern as GPIEvent; the switched source id and the manager pointer travel with the
    // event.
    const std::weak_ptr<ITalvoHardware> weakDevice = device;
    Post([weakDevice, src_id, manager](IConsoleEventListener& l, TAxiaConsoleManager&,
                                       const IConsoleUnitPtr&) {
        if (const auto dev = weakDevice.lock())
            l.SwitcherEvent(dev, src_id, manager);
    });
}

void TAxiaConsoleManager::TriggerEvents() {
    // Replays the current state to every listener at once, on the calling thread rather than
    // through the mailbox; nothing happens when SelfAs yields no pointer.
    const IConsoleUnitPtr device = SelfAs<IConsoleUnit>();
    if (!device)
        return;
    bool onair, preview, talkback;
    TProfile active;
    QList<TVMix> vmixes;
    std::array<bool, FaderCount> registered;
    {
        // One snapshot is taken under the model lock, so the replay shows a single consistent
        // state while the listeners are called without the lock.
        std::lock_guard<std::mutex> g(FModelMutex);
        onair = FONAIR;
        preview = FPREVIEW;
        talkback = FTALKBACK;
        active = FActiveProfile;
        vmixes = FVmix.values();
        registered = FRegistered;
    }
    QList<TConsoleChannel> channels;
    if (const auto tables = GetSmartManager()) {
        const auto console = tables->GetConsole();
        // Only registered faders are replayed.
        for (int n = 0; n < FaderCount; ++n)
            if (registered[size_t(n)])
                channels.append(console[size_t(n)]);
    }
    // Each listener call is guarded separately, so a failing call skips only that one event.
    auto guarded = [](auto&& fn) { lumetra::Guarded("console event replay", fn); };
    for (const auto& l : Listeners()) {
        guarded([&] { l->ONAIREvent(device, onair); });
        guarded([&] { l->PREVIEWEvent(device, preview); });
        guarded([&] { l->TALKBACKEvent(device, talkback); });
        guarded([&] { l->PROFILEEvent(device, active); });
        guarded([&] { l->SOURCESEvent(device, QStringList()); });
        for (const TVMix& v : vmixes)
            guarded([&] { l->VirtualMixerEvent(device, v); });
        for (const TConsoleChannel& c : channels)
            guarded([&] { l->ChannelEvent(device, c); });
    }
    // The xNode replays its own state after this driver's.
    if (const auto xnode = InternalXNode())
        xnode->TriggerEvents();
}

void TAxiaConsoleManager::AddAllOptions(QJsonArray& list) {
    const auto tables = GetSmartManager();
    if (!tables)
        return;
    QJsonArray sources;
    // Entries are named after their Livewire id: a source with livewireid 12 and the name "Mic 1"
    // shows as "<src:12> Mic 1", with its table id as the uid.
    for (const auto& s : tables->GetSources())
        sources.append(QJsonObject{{"name", QStringLiteral("<src:%1> %2").arg(s.livewireid).arg(s.name)},
                                   {"uid", s.id}});
    QJsonArray destinations;
    for (const auto& d : tables->GetDestinations())
        destinations.append(QJsonObject{{"name", QStringLiteral("<dst:%1> %2").arg(d.livewireid).arg(d.name)},
                                        {"uid", d.id}});
    QJsonArray channels;
    for (const TConsoleChannel& c : tables->GetConsole())
        if (c.id != 0)
            channels.append(QJsonObject{{"name", QStringLiteral("Channel #%1").arg(c.id)}, {"uid", c.id}});
    const QJsonObject options{{"sources", sources}, {"destinations", destinations}, {"channels", channels}};
    list.append(QJsonObject{{"uid", GetUID()}, {"name", GetHardwareName()}, {"options", options}});
    // The xNode appends its own entry after the console's entry.
    if (const auto xnode = InternalXNode())
        xnode->AddAllOptions(list);
}
