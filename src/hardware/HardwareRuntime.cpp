/*
 * Owns the console centre and the optional processing and telephony slots, and takes them through
 * reloads, scheduler ticks and shutdown. Each reload reads the inventory once, walks it through
 * every centre present and starts that centre on a thread of its own. Those threads are tracked in
 * a list and joined at a later reload once done, or all at shutdown. FClosed stops reloads and
 * ticks once Shutdown has begun, and the slots, threads and prototypes each have their own mutex.
 */
#include "HardwareRuntime.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QtDebug>

#include "Guarded.h"
#include "HardwareKinds.h"

#include <QtDebug>
#include <UiDispatch.h>
#include <exception>

THardwareRuntime::THardwareRuntime(QString workDir)
    : FWorkDir(std::move(workDir)), FConsoles(TConsoleCenter::Create()) {}

THardwareRuntime::~THardwareRuntime() {
    Shutdown();
}

void THardwareRuntime::SetProcessingCentre(IHardwareCentrePtr centre, Hook beforeWalk) {
    std::lock_guard<std::mutex> g(FSlotsMutex);
    FProcessing = {std::move(centre), std::move(beforeWalk)};
}

void THardwareRuntime::SetTelephonyCentre(IHardwareCentrePtr centre, Hook beforeWalk) {
    std::lock_guard<std::mutex> g(FSlotsMutex);
    FTelephony = {std::move(centre), std::move(beforeWalk)};
}

IHardwareCentrePtr THardwareRuntime::ProcessingCentre() const {
    std::lock_guard<std::mutex> g(FSlotsMutex);
    return FProcessing.centre;
}

IHardwareCentrePtr THardwareRuntime::TelephonyCentre() const {
    std::lock_guard<std::mutex> g(FSlotsMutex);
    return FTelephony.centre;
}

void THardwareRuntime::ReloadInventory(QStringList* problems) {
    // After Shutdown, no new walk or start thread is begun.
    if (FClosed.load())
        return;
    // Threads from earlier reloads that have ended are joined here, so the list does not grow with
    // each reload.
    JoinFinishedStartThreads();
    const QList<TInventoryEntry> entries = lumetra::inventory::Read(FWorkDir, problems);
    // The driver of such a file only shows "Invalid Setup"; the reason goes
    // to the log and the problem panel like a bad layout's.
    const QStringList unusable = lumetra::inventory::UnusableSetupFiles(FWorkDir, entries);
    for (const QString& p : unusable) {
        // Logged only when new since the last reload, but appended to problems every time.
        if (!FUnusableSetups.contains(p))
            qWarning().noquote() << "inventory:" << p;
        if (problems)
            problems->append(p);
    }
    FUnusableSetups = unusable;
    std::vector<Slot> walkOrder;
    {
        std::lock_guard<std::mutex> g(FSlotsMutex);
        // Slots are copied under the lock and used after it is released, so a beforeWalk hook may
        // call ProcessingCentre or TelephonyCentre, which take the same non-recursive mutex.
        walkOrder = {FProcessing, Slot{FConsoles, {}}, FTelephony};
    }
    for (const auto& s : walkOrder) {
        if (!s.centre)
            continue;
        if (s.beforeWalk)
            s.beforeWalk();
        lumetra::inventory::Walk(*s.centre, entries, FWorkDir);
        // Each centre is started as soon as its own walk ends, without waiting for an earlier
        // centre's start.
        StartCentre(s.centre);
    }
}

void THardwareRuntime::StartCentre(const IHardwareCentrePtr& centre) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The thread holds its own copies of the centre pointer and of the flag, so both outlive this
    // call.
    std::thread t([centre, done] {
        try {
            centre->Start();
        } catch (...) {
            lumetra::ReportFailure(QStringLiteral("hardware: centre start"));
        }
        // Set whether Start returned or threw, so a finished thread is always seen as finished.
        done->store(true);
    });
    std::lock_guard<std::mutex> g(FThreadsMutex);
    FStartThreads.push_back({std::move(t), std::move(done)});
}

void THardwareRuntime::JoinFinishedStartThreads() {
    std::list<StartThread> finished;
    {
        std::lock_guard<std::mutex> g(FThreadsMutex);
        for (auto it = FStartThreads.begin(); it != FStartThreads.end();) {
            // Taken before the splice, since splice moves the node into finished and advancing it
            // afterwards would walk the wrong list.
            auto next = std::next(it);
            if (it->done->load())
                finished.splice(finished.end(), FStartThreads, it);
            it = next;
        }
    }
    // Joined outside the lock; each of these threads has already set its flag, its last step.
    for (auto& t : finished)
        t.thread.join();
}

void THardwareRuntime::JoinAllStartThreads() {
    std::list<StartThread> all;
    {
        std::lock_guard<std::mutex> g(FThreadsMutex);
        // Only the swap holds the lock; the joins below may wait for a Start still running.
        all.swap(FStartThreads);
    }
    for (auto& t : all)
        t.thread.join();
}

int THardwareRuntime::PendingStartThreads() {
    std::lock_guard<std::mutex> g(FThreadsMutex);
    return static_cast<int>(FStartThreads.size());
}

void THardwareRuntime::SchedulerTick(const std::function<void()>& tileRefreshOnUi,
                                     const std::atomic<bool>* cancel) {
    // A false result from RunOnUiAndWait ends the tick before any console request.
    if (tileRefreshOnUi && !RunOnUiAndWait(tileRefreshOnUi, cancel))
        return;
    if ((cancel && cancel->load()) || FClosed.load())
        return;
    // Requests go out only while the console centre reports at least one active device.
    if (FConsoles->GetActiveDevices() > 0) {
        FConsoles->RequestAvailableChannels();
        FConsoles->RequestProfiles();
        FConsoles->RequestActiveProfile();
    }
}

void THardwareRuntime::Shutdown() {
    // A second call, such as the destructor after an explicit Shutdown, only joins whatever
    // threads remain.
    if (FClosed.exchange(true)) {
        JoinAllStartThreads();
        return;
    }
    // A start thread still running would otherwise start drivers that are
    // being stopped, or outlive the centre it walks.
    QElapsedTimer took;
    took.start();
    JoinAllStartThreads();
    // restart returns the time since the last start and restarts the timer, so each figure covers
    // one step.
    const qint64 started = took.restart();
    std::vector<IHardwareCentrePtr> order;
    {
        std::lock_guard<std::mutex> g(FSlotsMutex);
        // The reverse of the walk order; names below follows the same indices.
        order = {FTelephony.centre, FConsoles, FProcessing.centre};
    }
    const char* names[] = {"telephony", "consoles", "processing"};
    QStringList spent{QStringLiteral("start threads %1 ms").arg(started)};
    for (size_t i = 0; i < order.size(); ++i) {
        const auto& c = order[i];
        if (!c)
            continue;
        // Closing goes on with the next centre whatever one driver does.
        lumetra::Guarded("hardware: stopping a centre", [&] { c->Stop(); });
        // Clear runs outside the guard, after Stop.
        c->Clear();
        spent << QStringLiteral("%1 %2 ms").arg(QLatin1String(names[i])).arg(took.restart());
    }
    // Which part of a slow close was slow.
    qInfo().noquote() << "closing:" << spent.join(QStringLiteral(", "));
}

THardwarePrototypes& THardwareRuntime::Prototypes() {
    // Kinds whose factory arrived since the last call get their prototype now,
    // so an early schema request does not hide a driver for the whole run.
    std::lock_guard<std::mutex> g(FPrototypesMutex);
    const std::vector<IHardwareCentrePtr> centres = {FConsoles, ProcessingCentre(), TelephonyCentre()};
    for (int kind : lumetra::kinds::PrototypeOrder()) {
        // Kinds that already have a prototype are skipped, so repeated calls only fill gaps.
        if (FPrototypes.GetHardwareFromInternalID(kind))
            continue;
        // Centres are tried consoles first, then processing, then telephony; the first that
        // creates the kind supplies its prototype.
        for (const auto& c : centres)
            if (c)
                if (auto p = c->CreateHardwareFromId(kind)) {
                    FPrototypes.Add(p);
                    break;
                }
    }
    return FPrototypes;
}
