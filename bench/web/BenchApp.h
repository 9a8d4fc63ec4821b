/*
 * Stands in for the application behind the web server in benchmarks: the work folder comes from
 * the constructor, the reload and update requests do nothing, and every other query returns a
 * constant, an empty answer or a single connected device.
 */
#pragma once
// The application behind the HTTP server in the web benchmarks: a working
// folder, one connected console, nothing drawn.

#include "AppService.h"

class BenchApp : public IAppService {
public:
    explicit BenchApp(QString dir) : FDir(std::move(dir)) {}
    QString WorkDir() const override { return FDir; }
    QString ProgramVersion() const override { return QStringLiteral("0.1.0.1"); }
    QSize PageArea() const override { return QSize(1080, 1760); }
    bool IsLoading() const override { return false; }
    void RequestReload() override {}
    void RequestMetadataUpdate() override {}
    void RequestMessagingUpdate() override {}
    std::optional<QJsonObject> DeviceList(TDeviceCentre) override { return QJsonObject{}; }
    QJsonArray SchemaList() override { return {}; }
    QList<TDeviceStatus> DeviceStatus() override {
        return {TDeviceStatus{"desk1", "AXIA.POWERSTATION", "consoles", true, "Connected"}};
    }
    QStringList KnownKinds() override { return {}; }
    // Returns no image and leaves the error text untouched.
    QByteArray RenderLayoutPng(const QByteArray&, QString*) override { return {}; }

private:
    QString FDir;
};
