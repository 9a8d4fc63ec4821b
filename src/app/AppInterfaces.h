#pragma once
// The narrow faces the parts of the application show each other. The runtime
// (centres, drivers, threads) and the main window (window, pages, touch) know
// one another only through these, and the reload only through the first two.
// Nothing here includes another header of this folder but the options.

#include "AppOptions.h"
#include "AppService.h"
#include "ConsoleInterfaces.h"
#include "PageHost.h"
#include "ProcessingInterfaces.h"
#include "StatusTiles.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QStringList>

class TPageDefinition;
class TTabStrip;
class TPresetManager;
class QObject;

// The eight pages, as the event fan-out and the emulator link walk them.
class IPageSet {
public:
    static constexpr int kPageCount = 8;
    virtual ~IPageSet() = default;
    // Page k+1 belongs to tab k+1 (k = 0..7); null outside that range.
    virtual TPageDefinition* Page(int k) const = 0;
    virtual int CurrentTab() const = 0;
    virtual bool IsLoading() const = 0;
};

// What the reload needs of the window.
class IReloadWindow : public virtual IPageSet {
public:
    virtual TTabStrip& TabStrip() = 0;
    virtual TPresetManager& Presets() = 0;
    virtual void SetCurrentTab(int tab) = 0;
    virtual void ShowLoading(const QString& text) = 0;
    virtual void HideLoading() = 0;
    // Paints the loading panel now, without running the event loop.
    virtual void RepaintLoading() = 0;
    // Frameless, on top, at `r` (already bounded by the caller).
    virtual void PlaceWindow(const QRect& r) = 0;
    virtual QRect ScreenRect() const = 0;
    virtual void SetEmulateTouch(bool on) = 0;
    // Problems found by the last reload, on screen; empty hides them.
    virtual void ShowProblems(const QStringList& problems) = 0;
    virtual void ReloadFinished() = 0;
    // Owner of the reload's deferred work: dropped with the window.
    virtual QObject* Context() = 0;
};

// What the reload needs of the runtime.
class IReloadRuntime {
public:
    virtual ~IReloadRuntime() = default;
    virtual const TAppOptions& Options() const = 0;
    virtual bool IsClosing() const = 0;
    // Reads the inventory and creates, configures and starts the drivers;
    // what went wrong is appended to `problems`.
    virtual void WalkInventory(QStringList& problems) = 0;
    // After the pages are built: emulator keys, channel and meter registration;
    // what went wrong (an emulator port taken) is appended to `problems`.
    virtual void AfterPagesBuilt(const IPageSet& pages, QStringList& problems) = 0;
    virtual void UpdateDocuments(const IPageSet& pages) = 0;
    virtual void TriggerEvents() = 0;
};

// What the runtime asks of the window once it is attached.
class IAppShell : public virtual IPageSet {
public:
    virtual void Reload(bool shutdownAll) = 0;
    virtual void SetDefaultPreset() = 0;
    virtual void RefreshStatusTiles() = 0;
    // Source lists arrive for the open selection dialog.
    virtual void SourceListArrived(const IConsoleUnitPtr& device) = 0;
    virtual IDialogCommands& DialogCommands() = 0;
    // The configurator's canvas: the area below the header and the tab strip.
    virtual QSize PageArea() const = 0;
    // Builds the layout with the real page builder, off screen.
    virtual QImage RenderLayout(const QByteArray& layoutJson, QString* error) = 0;
};

// What the window asks of the runtime.
class IAppRuntime : public IReloadRuntime {
public:
    // The widgets' commands, routed by domain to the centres.
    virtual IPageHost& PageHost() = 0;
    // The processors, for the preset list a processing zone opens.
    virtual IAudioProcessingCenterPtr ProcessingCentre() const { return nullptr; }
    // The window attaches itself once built and detaches before it goes.
    virtual void Attach(IAppShell* shell) = 0;
    // A centre's connection state and device counts for the status tiles;
    // nothing when that centre does not exist.
    virtual std::optional<TCentreHealth> Health(TDeviceCentre) { return std::nullopt; }
    // The first show: the scheduler and the delayed first reload start.
    virtual void StartAfterFirstShow() = 0;
    // The close sequence: threads joined, drivers and emulators stopped.
    // Idempotent.
    virtual void Close() = 0;
};
