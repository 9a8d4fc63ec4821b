#pragma once
// The web layer's view of the running program, over the runtime. Calls come
// from server threads: centre queries run where they are called (the centres
// lock for themselves), window work is handed to the UI thread and waited for
// with a time bound, and no server thread ever waits on a closing program.

#include "AppService.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class TAppRuntime;

class TRuntimeService : public IAppService {
public:
    // The longest a server thread waits for the UI thread; a render that
    // takes longer is answered with an error and its result dropped.
    static constexpr int kUiWaitMs = 10000;
    static constexpr qint64 kMaxLayoutBytes = 8 * 1024 * 1024;
    // Reload requests that come in a burst (an engineer saving every few
    // keystrokes, a script posting fifty setups) share one reload: it runs
    // once no request came for `kReloadSettleMs`, and never later than
    // `kReloadMaxDelayMs` after the first. The reload reads the files when it
    // runs, so the last content saved is always what the tablet shows.
    static constexpr int kReloadSettleMs = 250;
    static constexpr int kReloadMaxDelayMs = 1000;

    explicit TRuntimeService(TAppRuntime& runtime);
    ~TRuntimeService() override;
    TRuntimeService(const TRuntimeService&) = delete;
    TRuntimeService& operator=(const TRuntimeService&) = delete;

    QString WorkDir() const override;
    QString ProgramVersion() const override;
    QSize PageArea() const override;
    bool IsLoading() const override;

    void RequestReload() override;
    void RequestMetadataUpdate() override;
    void RequestMessagingUpdate() override;

    std::optional<QJsonObject> DeviceList(TDeviceCentre centre) override;
    QJsonArray SchemaList() override;
    QList<TDeviceStatus> DeviceStatus() override;
    QStringList KnownKinds() override;

    QByteArray RenderLayoutPng(const QByteArray& layoutJson, QString* error) override;
    std::optional<lumetra::TUiStallFigures> UiStalls() const override;

    // The program's watch over its UI thread; it outlives the service.
    void SetStallMonitor(const lumetra::TUiStallMonitor* monitor) { FStalls = monitor; }

    // Tests shorten the wait to show a stuck UI thread is given up on.
    void SetUiWaitMs(int ms) { FUiWaitMs = ms; }
    // A reload is waiting to run (UI thread only).
    bool ReloadPending() const;

private:
    void ScheduleReload();

    TAppRuntime& FRuntime;
    // UI thread only.
    // Owned by the runtime, so it never outlives the window it reloads; the
    // service deletes it first when it goes earlier.
    QPointer<QTimer> FReloadTimer;
    QElapsedTimer FFirstReloadRequest;
    const lumetra::TUiStallMonitor* FStalls = nullptr;
    int FUiWaitMs = kUiWaitMs;
};
