#pragma once
// The hardware side of the main window: the three centres, the inventory walk
// of each reload with its start threads, the scheduler's console requests and
// the closing of the centres.

#include "ConsoleCenter.h"
#include "HardwareInventory.h"
#include "HardwarePrototypes.h"

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class THardwareRuntime {
public:
    using Hook = std::function<void()>;

    explicit THardwareRuntime(QString workDir);
    // Runs Shutdown when the owner has not.
    ~THardwareRuntime();

    THardwareRuntime(const THardwareRuntime&) = delete;
    THardwareRuntime& operator=(const THardwareRuntime&) = delete;

    IConsoleCenterPtr ConsoleCenter() const { return FConsoles; }
    // The console centre's factory table, for the Axia drivers to register
    // into before the first reload, e.g.
    //   Consoles().RegisterDriverFactory(lumetra::kinds::AxiaQor,
    //                                     [] { return std::make_shared<TAxiaQorManager>(); });
    IHardwareCentre& Consoles() { return *FConsoles; }

    // Plug points for the processing and telephony centres. `beforeWalk` runs
    // at the start of each of that centre's walks (the main window re-binds its
    // callbacks there). Set before the first reload.
    void SetProcessingCentre(IHardwareCentrePtr centre, Hook beforeWalk = {});
    void SetTelephonyCentre(IHardwareCentrePtr centre, Hook beforeWalk = {});
    IHardwareCentrePtr ProcessingCentre() const;
    IHardwareCentrePtr TelephonyCentre() const;

    // Reload step: read the inventory, walk it for processing, consoles and
    // telephony in that order, starting each centre on a thread of its own
    // after its walk. UI thread. Exceptions of a driver reach the caller; what
    // the inventory holds that cannot be used is appended to `problems`.
    void ReloadInventory(QStringList* problems = nullptr);

    // One scheduler pass: the tile refresh handed to the UI thread and waited
    // for, then the console requests when a console is connected. Returns
    // without the requests when `cancel` is raised while waiting.
    void SchedulerTick(const std::function<void()>& tileRefreshOnUi, const std::atomic<bool>* cancel);

    // Closing: joins the start threads, then stops and clears telephony,
    // consoles and processing in that order. Idempotent.
    void Shutdown();

    // One never-started prototype per kind that has a factory, for the
    // configurator's schema list (SchemaList / SchemaListText).
    THardwarePrototypes& Prototypes();

    QString WorkDir() const { return FWorkDir; }
    // Start threads launched and not yet joined (for tests and diagnostics).
    int PendingStartThreads();
    // Waits for every start thread launched so far.
    void JoinStartThreads() { JoinAllStartThreads(); }

private:
    struct StartThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    struct Slot {
        IHardwareCentrePtr centre;
        Hook beforeWalk;
    };

    void StartCentre(const IHardwareCentrePtr& centre);
    void JoinFinishedStartThreads();
    void JoinAllStartThreads();

    const QString FWorkDir;
    std::shared_ptr<TConsoleCenter> FConsoles;
    mutable std::mutex FSlotsMutex;
    Slot FProcessing;
    Slot FTelephony;
    std::mutex FThreadsMutex;
    std::list<StartThread> FStartThreads;
    std::atomic<bool> FClosed{false};
    // Setup files found unusable at the last reload (UI thread): each is
    // logged when it first turns up, not at every reload.
    QStringList FUnusableSetups;
    std::mutex FPrototypesMutex;
    THardwarePrototypes FPrototypes;
};
