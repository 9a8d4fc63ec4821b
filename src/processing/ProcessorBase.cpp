/*
 * Implements the shared pieces of the processing drivers. BasicProcessor keeps its fields in one
 * immutable State that Update copies, edits and swaps in under a mutex, so Read hands out a
 * snapshot that never changes afterwards. TProcessorWorker runs queued jobs on one thread and runs
 * a periodic job between them; Stop cancels what is still queued. BasicProcessingUnit guards its
 * connection settings and its processor list with one mutex and passes events, connected notices
 * and request outcomes to the UI thread through SafeSync, reaching the centre only through a weak
 * pointer. The free helpers compare, sort and sanitise names.
 */
#include "ProcessorBase.h"

#include "UiDispatch.h"

#include <QtDebug>
#include <algorithm>
#include <exception>

// ---- BasicProcessor -----------------------------------------------------

BasicProcessor::BasicProcessor(int32_t index, QString name) {
    // Built fully before it is published, so FState never points at a partial State.
    auto s = std::make_shared<State>();
    s->index = index;
    s->name = std::move(name);
    FState = std::move(s);
}

// Returns the shared pointer itself; a holder keeps that State alive and unchanged even after
// later updates replace FState.
std::shared_ptr<const BasicProcessor::State> BasicProcessor::Read() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FState;
}

template <typename F> void BasicProcessor::Update(F&& fn) {
    std::lock_guard<std::mutex> g(FMutex);
    // Copy-on-write: the new State starts as a copy of the current one, so fields that fn leaves
    // alone carry over, and the presets map is shared by pointer rather than copied.
    auto next = std::make_shared<State>(*FState);
    fn(*next);
    FState = std::move(next);
}

void BasicProcessor::setIndex(int32_t index) {
    Update([&](State& s) { s.index = index; });
}
int32_t BasicProcessor::getIndex() const {
    return Read()->index;
}
void BasicProcessor::setPreset(const TAudioPreset& preset) {
    Update([&](State& s) { s.preset = preset; });
}
TAudioPreset BasicProcessor::getPreset() const {
    return Read()->preset;
}
QString BasicProcessor::GetName() const {
    return Read()->name;
}
void BasicProcessor::SetName(const QString& value) {
    Update([&](State& s) { s.name = value; });
}
TAudioPresetMap BasicProcessor::GetPresets() const {
    // Dereferencing copies the whole map out, which gives the caller its own list as of this call.
    return *Read()->presets;
}
void BasicProcessor::SetPresets(TAudioPresetMap presets) {
    // Built outside the lock and then shared by every later State until SetPresets replaces it.
    auto list = std::make_shared<const TAudioPresetMap>(std::move(presets));
    Update([&](State& s) { s.presets = list; });
}

// ---- TProcessorWorker ---------------------------------------------------

TProcessorWorker::TProcessorWorker(QString name) : FName(std::move(name)) {}

TProcessorWorker::~TProcessorWorker() {
    Stop();
}

// A second Start while running is ignored, keeping the first periodic job and period.
void TProcessorWorker::Start(Job periodic, std::chrono::milliseconds period) {
    std::lock_guard<std::mutex> g(FMutex);
    if (FRunning)
        return;
    FStop = false;
    FRunning = true;
    FPeriodic = std::move(periodic);
    // A zero or negative period becomes 1 ms, so the periodic job cannot run back to back without
    // any wait.
    FPeriod = std::max(period, std::chrono::milliseconds(1));
    FThread = std::thread([this] { Run(); });
    // Stored under the lock, which Run also takes before doing anything, so a job asking
    // OnWorkerThread already sees it set.
    FThreadId = FThread.get_id();
}

void TProcessorWorker::Stop() {
    // Thread and queue are moved out under the lock, while cancellations and the join happen after
    // it is released, because Run re-locks FMutex after each job and joining while holding it
    // would deadlock.
    std::thread t;
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> g(FMutex);
        FStop = true;
        dropped.swap(FJobs);
        t = std::move(FThread);
    }
    FCv.notify_all();
    // Only entries with a cancelled callback are called, and their run jobs are discarded unrun; a
    // std::exception from one is logged and the rest still run.
    for (const Entry& e : dropped) {
        if (!e.cancelled)
            continue;
        try {
            e.cancelled();
        } catch (const std::exception& ex) {
            qWarning() << "processing:" << FName << "cancelling a request failed:" << ex.what();
        }
    }
    // Not joinable when Start never ran or Stop already ran, as in the destructor's call after an
    // explicit Stop.
    if (t.joinable())
        t.join();
    std::lock_guard<std::mutex> g(FMutex);
    // FRunning stays true until the join finishes, but FStop already makes Post refuse and Running
    // report false.
    FRunning = false;
    FPeriodic = nullptr;
}

bool TProcessorWorker::Post(Job job, Job cancelled) {
    {
        std::lock_guard<std::mutex> g(FMutex);
        // Refused when not started, stopping, or already 32 entries deep; the caller's functions
        // are then neither run nor kept.
        if (!FRunning || FStop || FJobs.size() >= kMaxQueued)
            return false;
        FJobs.push_back(Entry{std::move(job), std::move(cancelled)});
    }
    FCv.notify_all();
    return true;
}

bool TProcessorWorker::Running() const {
    std::lock_guard<std::mutex> g(FMutex);
    // False from the moment Stop begins, even while the thread is still finishing a job.
    return FRunning && !FStop;
}

bool TProcessorWorker::OnWorkerThread() const {
    std::lock_guard<std::mutex> g(FMutex);
    return std::this_thread::get_id() == FThreadId;
}

void TProcessorWorker::Run() {
    using Clock = std::chrono::steady_clock;
    // Starts as due, so the periodic job runs as soon as the thread finds no queued request.
    auto nextPeriodic = Clock::now();
    std::unique_lock<std::mutex> g(FMutex);
    while (!FStop) {
        Job job;
        // Queued requests always come before the periodic job, so a steady stream of posts delays
        // polling.
        if (!FJobs.empty()) {
            job = std::move(FJobs.front().run);
            FJobs.pop_front();
        } else if (FPeriodic && Clock::now() >= nextPeriodic) {
            job = FPeriodic;
            // Scheduled from when this run starts: with a 2000 ms period, a run that takes 2500 ms
            // makes the next one due at once.
            nextPeriodic = Clock::now() + FPeriod;
        } else if (FPeriodic) {
            // Post's notify wakes it early; a spurious wake just goes round the loop and checks
            // again.
            FCv.wait_until(g, nextPeriodic);
            continue;
        } else {
            FCv.wait(g);
            continue;
        }
        // The job runs unlocked so that Post, Running and Stop can take the mutex meanwhile.
        g.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            qWarning() << "processing:" << FName << "request failed:" << e.what();
        }
        g.lock();
    }
}

// ---- BasicProcessingUnit ------------------------------------------------

BasicProcessingUnit::BasicProcessingUnit(uint16_t kindId, QString description,
                                         std::weak_ptr<IAudioProcessingCenter> centre)
    : TBasicHardware(kindId, std::move(description)), Fcenter(std::move(centre)),
      FProcessors(std::make_shared<const std::vector<IAudioProcessorPtr>>()) {}

BasicProcessingUnit::~BasicProcessingUnit() = default;

void BasicProcessingUnit::SetUser(const QString& value) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FUser = value;
}
void BasicProcessingUnit::SetPassword(const QString& value) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FPassword = value;
}
void BasicProcessingUnit::SetIp(const QString& value) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FIp = value;
}
void BasicProcessingUnit::SetPort(int32_t value) {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FPort = value;
}
QString BasicProcessingUnit::Ip() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FIp;
}
int32_t BasicProcessingUnit::Port() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FPort;
}
QString BasicProcessingUnit::User() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FUser;
}
QString BasicProcessingUnit::Password() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FPassword;
}

QString BasicProcessingUnit::StatusText() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FStatusText;
}

// Stored under the lock for StatusText, then passed to SetStatus after the lock is released, so
// FFieldsMutex is not held while TBasicHardware runs.
void BasicProcessingUnit::SetStatusText(const QString& text) {
    {
        std::lock_guard<std::mutex> g(FFieldsMutex);
        FStatusText = text;
    }
    SetStatus(text);
}

std::shared_ptr<const std::vector<IAudioProcessorPtr>> BasicProcessingUnit::Processors() const {
    std::lock_guard<std::mutex> g(FFieldsMutex);
    return FProcessors;
}

void BasicProcessingUnit::SetProcessors(std::vector<IAudioProcessorPtr> processors) {
    // Built before taking the lock so that the locked part is only a pointer swap; readers holding
    // the old list keep it.
    auto list = std::make_shared<const std::vector<IAudioProcessorPtr>>(std::move(processors));
    std::lock_guard<std::mutex> g(FFieldsMutex);
    FProcessors = std::move(list);
}

int32_t BasicProcessingUnit::GetProcessorCount() {
    // Counts the processors in the list, not their highest index.
    return int32_t(Processors()->size());
}

IAudioProcessorPtr BasicProcessingUnit::GetProcessor(int32_t index) {
    // Matches on each processor's own index, not its position in the list; the first match wins,
    // and the result is null when none matches.
    for (const auto& p : *Processors())
        if (p->getIndex() == index)
            return p;
    return nullptr;
}

bool BasicProcessingUnit::FindPresetByName(int32_t processorUID, const QString& name, TAudioPreset& preset) {
    // Scans a copy of the list in uid order; when two names differ only in A-Z case, the one with
    // the lower uid is returned.
    for (const auto& [uid, p] : getPresetList(processorUID))
        if (lumetra::processing::SameNameAsciiCase(p.name, name)) {
            preset = p;
            return true;
        }
    return false;
}

bool BasicProcessingUnit::FindPresetByUID(int32_t processorUID, const QString& presetUID,
                                          TAudioPreset& preset) {
    // Kept as a local copy so the iterator stays valid.
    const TAudioPresetMap list = getPresetList(processorUID);
    const auto it = list.find(presetUID);
    if (it == list.end())
        return false;
    preset = it->second;
    return true;
}

QJsonArray BasicProcessingUnit::GetPresetsJSON(int32_t processorUID) {
    QJsonArray out;
    for (const auto& [uid, p] : getPresetList(processorUID))
        out.append(QJsonObject{{QStringLiteral("uid"), p.uid}, {QStringLiteral("name"), p.name}});
    return out;
}

void BasicProcessingUnit::AddAllOptions(QJsonArray& list) {
    QJsonArray sources;
    for (const auto& p : *Processors())
        sources.append(
            QJsonObject{{QStringLiteral("name"), p->GetName()}, {QStringLiteral("uid"), p->getIndex()}});
    list.append(QJsonObject{{QStringLiteral("uid"), GetUID()},
                            {QStringLiteral("name"), GetName()},
                            {QStringLiteral("options"), QJsonObject{{QStringLiteral("sources"), sources}}}});
}

void BasicProcessingUnit::ReportChanged(const std::vector<IAudioProcessorPtr>& changed) {
    if (changed.empty())
        return;
    // Only a weak pointer goes into the queued call, so a pending event does not keep the centre
    // alive; the handler is fetched when the call runs, so a later SetOnEvent applies.
    std::weak_ptr<IAudioProcessingCenter> centre = Fcenter;
    SafeSync([centre, changed] {
        const auto c = centre.lock();
        if (!c)
            return;
        const TAudioProcessorEvent ev = c->GetOnEvent();
        if (!ev)
            return;
        // A std::exception from one handler call is logged and the remaining processors are still
        // reported.
        for (const auto& p : changed) {
            try {
                ev(p);
            } catch (const std::exception& e) {
                qWarning() << "processing: event handler failed:" << e.what();
            }
        }
    });
}

void BasicProcessingUnit::ReportAllChanged() {
    ReportChanged(*Processors());
}

void BasicProcessingUnit::ReportConnected() {
    std::weak_ptr<IAudioProcessingCenter> centre = Fcenter;
    SafeSync([centre] {
        const auto c = centre.lock();
        if (!c)
            return;
        if (const auto cb = c->GetOnConnected()) {
            try {
                cb();
            } catch (const std::exception& e) {
                qWarning() << "processing: connected handler failed:" << e.what();
            }
        }
    });
}

void BasicProcessingUnit::Deliver(TCommandDone done, bool ok, const QString& message) {
    // Nothing is queued when there is no callback.
    if (done)
        SafeSync([done = std::move(done), ok, message] { done(ok, message); });
}

void BasicProcessingUnit::Deliver(TPresetListReady done, bool ok, TAudioPresetMap presets) {
    if (done)
        SafeSync([done = std::move(done), ok, presets = std::move(presets)] { done(ok, presets); });
}

namespace lumetra::processing {

bool SameNameAsciiCase(const QString& a, const QString& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Compared code unit by code unit, so only a-z are folded: "Rock" equals "ROCK", while "é"
        // and "É" stay different.
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

QString SafeLogName(const QString& text) {
    QString out;
    // Input is cut to 80 code units first; for example "../etc" becomes ".._etc", then "_.._etc"
    // because it starts with a dot.
    for (const QChar c : text.left(80))
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == u' ' || c == u'.' || c == u'-' || c == u'_'
                   ? c
                   : QChar(u'_');
    // The prefix means the result is never empty, "." or "..".
    if (out.isEmpty() || out.startsWith(u'.'))
        out.prepend(u'_');
    return out;
}

bool PresetLess(const TAudioPreset& a, const TAudioPreset& b) {
    // Lower-cased names compared as UTF-16LE bytes: the low byte of each code
    // unit decides before its high byte.
    const QString x = a.name.toLower();
    const QString y = b.name.toLower();
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t cx = x[i].unicode(), cy = y[i].unicode();
        if (cx == cy)
            continue;
        // Example: "a" (0x0061) against "ā" (0x0101): the low bytes 0x61 and 0x01 decide, so "ā"
        // sorts first even though its code unit is larger.
        const uint8_t lx = uint8_t(cx & 0xFF), ly = uint8_t(cy & 0xFF);
        if (lx != ly)
            return lx < ly;
        return uint8_t(cx >> 8) < uint8_t(cy >> 8);
    }
    // With equal common parts, the shorter name sorts first, so a prefix precedes its extensions.
    return x.size() < y.size();
}

std::vector<TAudioPreset> SortedPresets(const TAudioPresetMap& presets) {
    std::vector<TAudioPreset> out;
    out.reserve(presets.size());
    for (const auto& [uid, p] : presets)
        out.push_back(p);
    // stable_sort keeps uid order among names that compare equal, such as names differing only in
    // case.
    std::stable_sort(out.begin(), out.end(), PresetLess);
    return out;
}

} // namespace lumetra::processing
