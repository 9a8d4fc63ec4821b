#pragma once
// The reload of the main window: re-reads the application file, walks the
// hardware, rebuilds the tabs of the active preset and brings every widget up
// to date. Also the return to the home preset and the hardware side of the
// scheduler and of closing.

#include <QJsonObject>

class TMainWindow;

class TReloader {
public:
    explicit TReloader(TMainWindow& w);
    ~TReloader();

    void Reload(bool shutdownAll);
    void SetDefaultPreset();
    // Scheduler thread: the periodic requests to the consoles.
    void SchedulerRequests();
    // Closing: network services first, then the hardware centres.
    void StopServices();
    void StopHardware();

private:
    void ApplyApplicationFile();
    void ApplyPosition(const QJsonObject& root);
    void BuildTabs(const QJsonObject* preset);
    void WalkInventory();
    void RefreshEmulators();
    void RegisterConsoleWidgets();
    void UpdateDocuments();
    void TriggerEvents();
    void SwitchToHomeTab(int tab);

    TMainWindow& W;
};
