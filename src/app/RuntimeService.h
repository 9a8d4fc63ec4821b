#pragma once
// The web layer's view of the running program, over the runtime. Calls come
// from server threads: centre queries run where they are called (the centres
// lock for themselves), window work is handed to the UI thread and waited for
// with a time bound, and no server thread ever waits on a closing program.

#include "AppService.h"

class TAppRuntime;

class TRuntimeService : public IAppService {
public:
    // The longest a server thread waits for the UI thread; a render that
    // takes longer is answered with an error and its result dropped.
    static constexpr int kUiWaitMs = 10000;
    static constexpr qint64 kMaxLayoutBytes = 8 * 1024 * 1024;

    explicit TRuntimeService(TAppRuntime& runtime);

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

private:
    TAppRuntime& FRuntime;
    const lumetra::TUiStallMonitor* FStalls = nullptr;
    int FUiWaitMs = kUiWaitMs;
};
