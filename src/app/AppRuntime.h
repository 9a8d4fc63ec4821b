#pragma once
// Everything of a run that is not the window: the hardware centres with their
// drivers registered, the widgets' command routers, the console emulators,
// the scheduler and the first-load thread, and the order in which all of it
// stops. Built in main() before the window; a test builds it without one.
// The web layer gets a TRuntimeService over it.

#include "AppInterfaces.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class THardwareRuntime;
class TConsoleFanOut;
class TEmulatorLink;
class TRoutedPageHost;
class tWaiterThread;
class TTelephonyLink;
class TProcessingLink;
class IProcessingCommands;

class TAppRuntime : public QObject, public IAppRuntime {
    Q_OBJECT
public:
    using Hook = std::function<void()>;
    using PageHook = std::function<void(const IPageSet&)>;

    // Registers the Axia console and xNode drivers unless told not to (tests
    // register fakes).
    explicit TAppRuntime(TAppOptions options, bool registerDrivers = true);
    ~TAppRuntime() override;

    // IReloadRuntime
    const TAppOptions& Options() const override { return FOptions; }
    bool IsClosing() const override { return FClosing.load(); }
    void WalkInventory(QStringList& problems) override;
    void AfterPagesBuilt(const IPageSet& pages, QStringList& problems) override;
    void UpdateDocuments(const IPageSet& pages) override;
    void TriggerEvents() override;

    // IAppRuntime
    IPageHost& PageHost() override;
    IAudioProcessingCenterPtr ProcessingCentre() const override;
    std::optional<TCentreHealth> Health(TDeviceCentre centre) override;
    void Attach(IAppShell* shell) override;
    void StartAfterFirstShow() override;
    void Close() override;

    THardwareRuntime& Hardware() const { return *FHardware; }
    IConsoleCenterPtr ConsoleCentre() const;
    TConsoleFanOut& FanOut() const { return *FFanOut; }
    TEmulatorLink& Emulators() const { return *FEmulators; }
    IAppShell* Shell() const { return FShell; }

    TTelephonyLink& Telephony() const { return *FTelephony; }
    TProcessingLink& Processing() const { return *FProcessing; }

    // Plug points, set before the first reload. The processing router takes
    // its widgets' commands; a service stop runs first in the close sequence
    // (the web server stops taking requests).
    void SetProcessingCommands(std::shared_ptr<IProcessingCommands> router);
    void AddServiceStop(Hook stop);
    // The metadata and messaging readers of the document widgets (by default
    // the page library's); each runs on every reload and on the service's
    // update requests.
    void SetDocumentUpdaters(PageHook metadata, PageHook messaging);
    void UpdateMetadata();
    void UpdateMessaging();

    // The scheduler's interval, shortened by tests.
    void SetSchedulerInterval(int ms);
    bool SchedulerRunning() const;
    bool FirstLoadPending() const;

private:
    void RunScheduler();
    void StopFirstLoad();

    const TAppOptions FOptions;
    std::atomic<bool> FClosing{false};
    IAppShell* FShell = nullptr;
    std::unique_ptr<THardwareRuntime> FHardware;
    std::shared_ptr<TConsoleFanOut> FFanOut;
    std::unique_ptr<TEmulatorLink> FEmulators;
    std::unique_ptr<TRoutedPageHost> FPageHost;
    std::unique_ptr<TTelephonyLink> FTelephony;
    std::unique_ptr<TProcessingLink> FProcessing;
    std::vector<Hook> FServiceStops;
    PageHook FUpdateMetadata;
    PageHook FUpdateMessaging;

    std::unique_ptr<tWaiterThread> FScheduler;
    std::atomic<bool> FSchedulerStop{false};
    std::thread FFirstLoad;
    std::mutex FFirstLoadMutex;
    std::condition_variable FFirstLoadWake;
};
