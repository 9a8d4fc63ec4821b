#pragma once
// The web layer's view of the running program, over the main window. Calls
// come from server threads: window state is read on the UI thread (a waiting
// server thread gives up once the program closes), page work is queued there.

#include "AppService.h"

#include <QPointer>
#include <atomic>

class TMainWindow;

class TWindowService : public IAppService {
public:
    explicit TWindowService(TMainWindow& window);

    QString WorkDir() const override { return FWorkDir; }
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

    // Before the server stops: threads waiting for the UI give up.
    void Close() { FClosing.store(true); }

private:
    QPointer<TMainWindow> FWindow;
    TMainWindow* FRaw;
    const QString FWorkDir;
    std::atomic<bool> FClosing{false};
};
