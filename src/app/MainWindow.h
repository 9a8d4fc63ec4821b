#pragma once
// The program's one window: header, tab strip, the eight pages, the home tab,
// the loading and problem panels, touch input and the dialogs. Drivers,
// threads and routing belong to the runtime it is given.

#include "AppInterfaces.h"

#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <memory>

class TPresetManager;
class TTabStrip;
class TLoadingPanel;
class TProblemPanel;
class TStatusTiles;
class THeaderPicture;
class TReloader;
class TTouchDispatch;
class TDialogs;
class QLabel;
class QStackedWidget;

class TMainWindow : public QWidget, public IAppShell, public IReloadWindow {
    Q_OBJECT
public:
    static constexpr int kPageCount = IPageSet::kPageCount;

    // The runtime outlives the window; the window attaches itself to it.
    explicit TMainWindow(IAppRuntime& runtime, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Re-reads everything; does nothing while closing or while a reload runs.
    void ReloadApp(bool shutdownAll) { Reload(shutdownAll); }

    TDialogs& Dialogs() const { return *FDialogs; }
    TPresetManager* PresetManager() const { return FPresetManager.get(); }
    TTabStrip* Tabs() const { return FTabs; }
    TLoadingPanel* LoadingPanel() const { return FLoading; }
    TProblemPanel* ProblemPanel() const { return FProblemPanel; }
    TStatusTiles* StatusTiles() const { return FTiles; }
    TTouchDispatch& Touch() const { return *FTouch; }
    QWidget* TabItem(int tab) const { return tab >= 0 && tab <= kPageCount ? FTabItems[tab] : nullptr; }
    QLabel* VersionLabel() const { return FVersion; }
    bool IsClosing() const { return FRuntime.IsClosing(); }
    bool EmulateTouch() const { return FEmulateTouch; }
    int ReloadCount() const { return FReloadCount; }
    // What the last reload could not read, as the problem panel shows it.
    QStringList Problems() const;

    // IPageSet
    TPageDefinition* Page(int k) const override {
        return k >= 0 && k < kPageCount ? FPages[k].get() : nullptr;
    }
    int CurrentTab() const override;
    bool IsLoading() const override;
    // IAppShell
    void Reload(bool shutdownAll) override;
    void SetDefaultPreset() override;
    void RefreshStatusTiles() override;
    void SourceListArrived(const IConsoleUnitPtr& device) override;
    IDialogCommands& DialogCommands() override;
    QSize PageArea() const override;
    QImage RenderLayout(const QByteArray& layoutJson, QString* error) override;
    // IReloadWindow
    TTabStrip& TabStrip() override { return *FTabs; }
    TPresetManager& Presets() override { return *FPresetManager; }
    void SetCurrentTab(int tab) override;
    void ShowLoading(const QString& text) override;
    void HideLoading() override;
    void RepaintLoading() override;
    void PlaceWindow(const QRect& r) override;
    QRect ScreenRect() const override;
    void SetEmulateTouch(bool on) override { FEmulateTouch = on; }
    void ShowProblems(const QStringList& problems) override;
    void ReloadFinished() override;
    QObject* Context() override { return this; }

signals:
    void reloadFinished();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void Shutdown();

    IAppRuntime& FRuntime;
    bool bInit = false;
    bool FShutDown = false;
    bool FEmulateTouch = false;
    int FReloadCount = 0;

    THeaderPicture* FHeader = nullptr;
    TTabStrip* FTabs = nullptr;
    QStackedWidget* FStack = nullptr;
    TLoadingPanel* FLoading = nullptr;
    QElapsedTimer FLoadingPainted; // when the loading panel was last painted
    TProblemPanel* FProblemPanel = nullptr;
    TStatusTiles* FTiles = nullptr;
    QLabel* FTitle = nullptr;
    QLabel* FVersion = nullptr;
    std::array<QWidget*, kPageCount + 1> FTabItems{};
    std::array<std::unique_ptr<TPageDefinition>, kPageCount> FPages;
    std::unique_ptr<TPresetManager> FPresetManager;
    TTouchDispatch* FTouch = nullptr;
    std::unique_ptr<TDialogs> FDialogs;
    std::unique_ptr<TReloader> FReloader;
};
