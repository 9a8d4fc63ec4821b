/*
 * Builds and stops everything of a run apart from the window. The constructor creates the hardware
 * centres, optionally registers the Axia drivers, and wires the fan-out, emulators, page host,
 * telephony and processing links. The lambdas that reach pages read FShell when they run, so they
 * find nothing before Attach or after Attach(nullptr). StartAfterFirstShow starts the scheduler
 * and a thread that waits firstLoadDelayMs and then runs the first reload through SafeSync. Close
 * runs once and stops things in a fixed order: pages detached, first-load thread joined, service
 * stops, scheduler, hardware, emulators.
 */
#include "AppRuntime.h"

#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "CommandRouters.h"
#include "ConsoleFanOut.h"
#include "DocumentUpdates.h"
#include "EmulatorLink.h"
#include "Guarded.h"
#include "HardwareRuntime.h"
#include "PageDefinition.h"
#include "PhoneInterfaces.h"
#include "ProcessingInterfaces.h"
#include "ProcessingLink.h"
#include "StatusTiles.h"
#include "TelephonyLink.h"
#include "UiDispatch.h"
#include "WaiterThread.h"
#include "WidgetContracts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtDebug>

namespace {
// An empty workDir becomes the process's current directory, so the mkpath calls and every path
// built from FOptions have a base.
TAppOptions WithWorkDir(TAppOptions o) {
    if (o.workDir.isEmpty())
        o.workDir = QDir::currentPath();
    return o;
}
} // namespace

// FOptions is declared before FHardware, so it is already set when THardwareRuntime is built from
// FOptions.workDir.
TAppRuntime::TAppRuntime(TAppOptions options, bool registerDrivers)
    : FOptions(WithWorkDir(std::move(options))),
      FHardware(std::make_unique<THardwareRuntime>(FOptions.workDir)) {
    // Creates images, setup and layouts under the work folder. mkpath also succeeds when a folder
    // already exists.
    for (const char* dir : {"images", "setup", "layouts"})
        QDir(FOptions.workDir).mkpath(QString::fromLatin1(dir));
    if (registerDrivers) {
        lumetra::axia::RegisterAxiaXNode(FHardware->Consoles());
        lumetra::axia::RegisterAxiaConsoles(FHardware->Consoles());
    }
    FFanOut = std::make_shared<TConsoleFanOut>();
    FHardware->ConsoleCenter()->RegisterEventListener(FFanOut);
    FEmulators = std::make_unique<TEmulatorLink>(FOptions);
    // The key lambda dereferences FEmulators only when a key event arrives, forwarding module,
    // button and status to the emulator link.
    FPageHost = std::make_unique<TRoutedPageHost>(FOptions.workDir, FHardware->ConsoleCenter(),
                                                  [this](int module, int button, TButtonStatus status) {
                                                      FEmulators->KeyButtonEvent(module, button, status);
                                                  });
    // Phone-line changes reach the phone widgets of the attached window's
    // pages; the dial pad is the window's, through the dialog router.
    FTelephony = std::make_unique<TTelephonyLink>(
        *FHardware,
        [this] {
            // Collects the phone widgets of every page when called. With no shell attached the
            // list is empty, so phone-line changes reach no widget.
            QList<QWidget*> phones;
            if (FShell != nullptr)
                for (int k = 0; k < IPageSet::kPageCount; ++k)
                    if (TPageDefinition* page = FShell->Page(k))
                        phones += page->List(TWidgetList::Phones);
            return phones;
        },
        FPageHost->Dialogs());
    // The telephony router exists only once FTelephony is built, so this must follow that
    // construction.
    FPageHost->SetPhoneCommands(FTelephony->Router());
    // Every processing zone shows its processor's preset on air.
    TProcessingLink::Hooks processingHooks;
    processingHooks.pages = [this] {
        QList<TPageDefinition*> pages;
        if (FShell != nullptr)
            for (int k = 0; k < IPageSet::kPageCount; ++k)
                if (TPageDefinition* page = FShell->Page(k))
                    pages.append(page);
        return pages;
    };
    // Lets the processing link see that Close has begun.
    processingHooks.closing = [this] { return IsClosing(); };
    FProcessing = std::make_unique<TProcessingLink>(*FHardware, FOptions.workDir, std::move(processingHooks));

    // The now-playing zones and the tickers read their files on every reload
    // and whenever the web layer has written a new one.
    auto pagesOf = [](const IPageSet& set) {
        QList<TPageDefinition*> pages;
        for (int k = 0; k < IPageSet::kPageCount; ++k)
            if (TPageDefinition* page = set.Page(k))
                pages.append(page);
        return pages;
    };
    // Default updaters over the page library, replaceable through SetDocumentUpdaters. pagesOf
    // skips null slots: if only pages 0 and 3 exist, the list holds two.
    FUpdateMetadata = [this, pagesOf](const IPageSet& set) {
        lumetra::documents::UpdateMetadata(FOptions.workDir, pagesOf(set));
    };
    FUpdateMessaging = [this, pagesOf](const IPageSet& set) {
        lumetra::documents::UpdateMessaging(FOptions.workDir, pagesOf(set));
    };

    // The scheduler calls RunScheduler every 4000 ms by default. Only StartAfterFirstShow starts
    // it, and SetSchedulerInterval can shorten the interval.
    FScheduler = std::make_unique<tWaiterThread>(QStringLiteral("Scheduler"), QThread::NormalPriority, false);
    FScheduler->SetTimeOut(4000);
    FScheduler->SetOnWork([this] { RunScheduler(); });
}

// Close returns at once if it has already run, so an earlier explicit Close is not repeated.
TAppRuntime::~TAppRuntime() {
    Close();
}

IConsoleCenterPtr TAppRuntime::ConsoleCentre() const {
    return FHardware->ConsoleCenter();
}

IPageHost& TAppRuntime::PageHost() {
    return *FPageHost;
}

IAudioProcessingCenterPtr TAppRuntime::ProcessingCentre() const {
    return FProcessing->Centre();
}

std::optional<TCentreHealth> TAppRuntime::Health(TDeviceCentre centre) {
    return CentreHealth(*FHardware, centre);
}

// Attach(nullptr) detaches the fan-out, the emulators and the dialog target. The source-list
// callback checks FShell when it fires, so it does nothing once detached.
void TAppRuntime::Attach(IAppShell* shell) {
    FShell = shell;
    FFanOut->AttachPages(shell);
    FEmulators->AttachPages(shell);
    FPageHost->AttachDialogs(shell ? &shell->DialogCommands() : nullptr);
    FFanOut->OnSourceEvent = [this](const IConsoleUnitPtr& device) {
        if (FShell)
            FShell->SourceListArrived(device);
    };
}

void TAppRuntime::SetProcessingCommands(std::shared_ptr<IProcessingCommands> router) {
    FPageHost->SetProcessingCommands(std::move(router));
}

void TAppRuntime::AddServiceStop(Hook stop) {
    FServiceStops.push_back(std::move(stop));
}

void TAppRuntime::SetDocumentUpdaters(PageHook metadata, PageHook messaging) {
    FUpdateMetadata = std::move(metadata);
    FUpdateMessaging = std::move(messaging);
}

// Skipped while closing, with no shell attached, or when no updater is set.
void TAppRuntime::UpdateMetadata() {
    if (!IsClosing() && FShell && FUpdateMetadata)
        FUpdateMetadata(*FShell);
}

void TAppRuntime::UpdateMessaging() {
    if (!IsClosing() && FShell && FUpdateMessaging)
        FUpdateMessaging(*FShell);
}

void TAppRuntime::WalkInventory(QStringList& problems) {
    FHardware->ReloadInventory(&problems);
}

// The emulators are refreshed first and their errors appended. Channel registrations are then
// cleared and rebuilt from the Axia widgets of every page. A widget that is both a meter and a
// channel gets both treatments.
void TAppRuntime::AfterPagesBuilt(const IPageSet& pages, QStringList& problems) {
    FEmulators->AfterReload();
    problems << FEmulators->Errors();
    const IConsoleCenterPtr centre = ConsoleCentre();
    centre->ClearChannelRegistration();
    for (int k = 0; k < IPageSet::kPageCount; ++k) {
        TPageDefinition* page = pages.Page(k);
        if (page == nullptr)
            continue;
        for (QWidget* w : page->List(TWidgetList::Axia)) {
            // One widget's binding never costs the others theirs.
            lumetra::Guarded("reload: widget binding", [&] {
                if (auto* meter = dynamic_cast<ITalvoBroadCastAxiaEventMETER*>(w)) {
                    if (auto unit = std::dynamic_pointer_cast<IMeterDeviceUnit>(
                            centre->GetDeviceFromUID(meter->GetConsoleId())))
                        unit->SetVuMeters(true);
                }
                if (auto* channel = dynamic_cast<ITalvoBroadCastAxiaEventChannel*>(w))
                    centre->AddChannelRegistered(channel->GetConsoleId(), channel->GetSrc_Id());
            });
        }
    }
}

// Unlike UpdateMetadata, this runs on the given pages whether or not a shell is attached or
// closing has begun. Afterwards the processing zones are refreshed.
void TAppRuntime::UpdateDocuments(const IPageSet& pages) {
    if (FUpdateMetadata)
        FUpdateMetadata(pages);
    if (FUpdateMessaging)
        FUpdateMessaging(pages);
    FProcessing->UpdateProcessings();
}

void TAppRuntime::TriggerEvents() {
    ConsoleCentre()->TriggerEvents();
    FTelephony->TriggerEvents();
}

void TAppRuntime::SetSchedulerInterval(int ms) {
    FScheduler->SetTimeOut(ms);
}

bool TAppRuntime::SchedulerRunning() const {
    return FScheduler && FScheduler->IsStarted() && !FScheduler->IsFinished();
}

// joinable stays true after the thread body ends, until StopFirstLoad joins it, so this means
// started and not yet joined.
bool TAppRuntime::FirstLoadPending() const {
    return FFirstLoad.joinable();
}

// Runs at most once per run: ignored while closing or when the first-load thread already exists.
void TAppRuntime::StartAfterFirstShow() {
    if (IsClosing() || FFirstLoad.joinable())
        return;
    const int delay = FOptions.firstLoadDelayMs;
    FFirstLoad = std::thread([this, delay] {
        std::unique_lock<std::mutex> lk(FFirstLoadMutex);
        // The predicate makes wait_for return true once IsClosing holds, and then the thread
        // leaves without reloading. After the full delay it reloads with shutdownAll set and
        // applies the default preset.
        if (FFirstLoadWake.wait_for(lk, std::chrono::milliseconds(delay), [this] { return IsClosing(); }))
            return;
        SafeSync(this, [this] {
            if (FShell == nullptr)
                return;
            FShell->Reload(true);
            FShell->SetDefaultPreset();
        });
    });
    // The scheduler starts now, without waiting for the first-load delay.
    FScheduler->Start();
}

void TAppRuntime::RunScheduler() {
    // A console that throws must not end the scheduler for the rest of the run.
    lumetra::Guarded("scheduler tick", [this] {
        // FSchedulerStop is passed in so a running tick can see that Close has asked it to stop.
        FHardware->SchedulerTick(
            [this] {
                if (FShell)
                    FShell->RefreshStatusTiles();
            },
            &FSchedulerStop);
    });
}

void TAppRuntime::StopFirstLoad() {
    { std::lock_guard<std::mutex> g(FFirstLoadMutex); }
    FFirstLoadWake.notify_all();
    if (FFirstLoad.joinable())
        FFirstLoad.join();
}

void TAppRuntime::Close() {
    // exchange returns the previous value, so every call after the first, the destructor's
    // included, returns here.
    if (FClosing.exchange(true))
        return;
    QElapsedTimer took;
    took.start();
    // Nothing queued from now on reaches a widget: events arriving while the
    // drivers stop find no pages.
    FFanOut->AttachPages(nullptr);
    StopFirstLoad();
    for (const Hook& stop : FServiceStops)
        lumetra::Guarded("closing: service stop", stop);
    // The stop flag is set before CloseWaiter, so a tick in progress can see it before the thread
    // is joined.
    FSchedulerStop.store(true);
    if (FScheduler) {
        FScheduler->CloseWaiter();
        FScheduler.reset(); // joins
    }
    qInfo("closing: services and scheduler stopped");
    // Runs only after the scheduler thread is joined, so no tick reaches drivers that are shutting
    // down.
    FHardware->Shutdown(); // telephony, consoles, processing
    qInfo("closing: drivers stopped");
    FEmulators->Deactivate();
    qInfo("closing: done in %lld ms", static_cast<long long>(took.elapsed()));
}
