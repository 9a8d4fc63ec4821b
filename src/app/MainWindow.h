#pragma once
// The program's one window. It owns everything that lives for the whole run
// and rebuilds the pages from the configuration files on every reload.

#include "ConsoleInterfaces.h"
#include "PageHost.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStackedWidget>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TPageDefinition;
class TPresetManager;
class TFlowPanel;
class THeaderPicture;
class TTabStrip;
class TLoadingPanel;
class TReloader;
class tWaiterThread;
class QLabel;
class THardwareRuntime;
class TTelephonyLink;
class TConsoleFanOut;
class TTouchDispatch;
class TEmulatorLink;
class TDialogs;
class TProcessingLink;
class TStatusTiles;

struct TAppOptions {
    QString workDir;
    int httpPort = 2080;
    // Empty: every interface.
    QString httpAddress;
    QString emulatorAddress = QStringLiteral("0.0.0.0");
    int emulatorPort = 4010;
    int lwrpPort = 93;
    // Delay between the first show and the first reload.
    int firstLoadDelayMs = 1000;
    // The size the window takes when the application file asks for the whole
    // screen; empty means the real screen. Screenshots use the tablet's size.
    QSize fullScreenSizeOverride;
};

class TMainWindow : public QWidget, public IPageHost {
    Q_OBJECT
public:
    static constexpr int kPageCount = 8;

    explicit TMainWindow(TAppOptions options, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // Re-reads everything; does nothing while closing or while a reload runs.
    void ReloadApp(bool shutdownAll);
    // Returns to the home preset and home tab.
    void SetDefaultPreset();

    QString WorkDir() const override { return FOptions.workDir; }

    // Handlers the page widgets reach (they find the bound device in its centre
    // and do nothing when it is missing or lacks the needed interface).
    void OnVFaderChange(const QString& uid, int channel, TStatusEvent status, float gain) override;
    void OnVFaderAction(const QString& uid, int channel, TVFaderAction action, bool on) override;
    void OnVMixChange(const QString& uid, const QString& sub, const QString& in, TStatusEvent status,
                      float gain) override;
    void OnGPOManualEvent(const QString& uid, const QString& gpo, bool state) override;
    void OnSwitchSelectionManualEvent(const QString& uid, const QString& key, int lwid, float gain) override;
    void OnManualGainAdjustment(const QString& uid, const QString& key, float gain) override;
    IConsoleCenterPtr ConsoleCentre() const override;
    IPhoneLineCommands* PhoneLines() const override;
    TTelephonyLink& Telephony() const { return *FTelephony; }
    void KeyButtonEvent(int moduleId, int buttonId, TButtonStatus status) override;
    void SourceSelection(const QString& consoleUid, int channel) override;
    void ProfilesSelection(const QString& consoleUid) override;
    void PresetSelection(QWidget* processingZone) override;
    TDialogs& Dialogs() const { return *FDialogs; }

    THardwareRuntime& Hardware() const { return *FHardware; }
    TConsoleFanOut& FanOut() const { return *FFanOut; }
    TTouchDispatch& Touch() const { return *FTouch; }
    TEmulatorLink& Emulators() const { return *FEmulators; }
    TProcessingLink& Processing() const { return *FProcessing; }
    const TAppOptions& Options() const { return FOptions; }
    QString FilePath(const QString& relative) const;

    bool IsLoading() const;
    bool IsClosing() const { return bClose; }
    bool EmulateTouch() const { return FEmulateTouch; }
    int ReloadCount() const { return FReloadCount; }

    TPresetManager* PresetManager() const { return FPresetManager.get(); }
    TStatusTiles* StatusTiles() const { return FStatusTiles; }
    TTabStrip* Tabs() const { return FTabs; }
    TLoadingPanel* LoadingPanel() const { return FLoading; }
    // Page k+1 belongs to tab k+1 (k = 0..7).
    TPageDefinition* Page(int k) const;
    QWidget* TabItem(int tab) const;
    int CurrentTab() const;
    void SetCurrentTab(int tab);
    QLabel* VersionLabel() const { return FVersion; }
    QRect ClientRectOnScreen() const;

signals:
    void reloadFinished();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent*) override;
    void closeEvent(QCloseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    friend class TReloader;
    void BuildHomeTab(QWidget* home);
    void RunScheduler();
    void RefreshStatusTiles();
    void Shutdown();
    void ApplyWindowRect(const QRect& r);
    void Repaint();

    TAppOptions FOptions;
    bool bInit = false;
    bool bClose = false;
    bool FShutDown = false;
    bool FEmulateTouch = false;
    int FReloadCount = 0;

    THeaderPicture* FHeader = nullptr;
    TTabStrip* FTabs = nullptr;
    QStackedWidget* FStack = nullptr;
    TLoadingPanel* FLoading = nullptr;
    QElapsedTimer FLoadingPainted; // when Repaint() last painted the panel
    QLabel* FTitle = nullptr;
    QLabel* FVersion = nullptr;
    TFlowPanel* FPresetFlow = nullptr;
    TStatusTiles* FStatusTiles = nullptr;
    std::array<QWidget*, kPageCount + 1> FTabItems{};
    std::array<std::unique_ptr<TPageDefinition>, kPageCount> FPages;
    std::unique_ptr<TPresetManager> FPresetManager;
    std::unique_ptr<TReloader> FReloader;
    std::unique_ptr<THardwareRuntime> FHardware;
    std::shared_ptr<TConsoleFanOut> FFanOut;
    TTouchDispatch* FTouch = nullptr;
    std::unique_ptr<TEmulatorLink> FEmulators;
    std::unique_ptr<TDialogs> FDialogs;
    std::unique_ptr<TProcessingLink> FProcessing;
    std::unique_ptr<TTelephonyLink> FTelephony;

    std::unique_ptr<tWaiterThread> FScheduler;
    std::atomic<bool> FStopping{false};
    std::thread FFirstLoad;
    std::mutex FFirstLoadMutex;
    std::condition_variable FFirstLoadCv;
};
