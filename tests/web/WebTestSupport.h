#pragma once
// A fake application behind the real HTTP server, on a loopback address of
// the web tests' own, and a raw client that sends bytes exactly as given.

#include "AppService.h"
#include "TestSupport.h"
#include "WebServer.h"

#include <QByteArray>
#include <QMap>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace lumetra::test {

class FakeApp : public IAppService {
public:
    explicit FakeApp(QString workDir) : FWorkDir(std::move(workDir)) {}

    QString WorkDir() const override { return FWorkDir; }
    QString ProgramVersion() const override { return QStringLiteral("9.8.7.6"); }
    QSize PageArea() const override { return QSize(1080, 1760); }
    bool IsLoading() const override { return loading.load(); }
    void RequestReload() override { ++reloads; }
    void RequestMetadataUpdate() override { ++metadataUpdates; }
    void RequestMessagingUpdate() override { ++messagingUpdates; }
    std::optional<QJsonObject> DeviceList(TDeviceCentre centre) override;
    QJsonArray SchemaList() override;
    QList<TDeviceStatus> DeviceStatus() override;
    QStringList KnownKinds() override;
    QByteArray RenderLayoutPng(const QByteArray& layout, QString* error) override {
        {
            std::lock_guard<std::mutex> lock(renderMutex);
            rendered.append(layout);
        }
        if (render)
            return render(layout, error);
        if (error)
            *error = QStringLiteral("not drawn here");
        return {};
    }

    std::optional<lumetra::TUiStallFigures> UiStalls() const override { return stalls; }

    std::atomic<bool> loading{false};
    QJsonArray schemas; // set before the server starts; empty: two models without parameters
    std::optional<lumetra::TUiStallFigures> stalls; // set before the server starts
    std::atomic<int> reloads{0};
    std::atomic<int> metadataUpdates{0};
    std::atomic<int> messagingUpdates{0};
    // Set before the server starts; the layouts it was asked to draw, in order.
    std::function<QByteArray(const QByteArray&, QString*)> render;
    std::mutex renderMutex;
    QList<QByteArray> rendered;
    QList<QByteArray> renderedSoFar() {
        std::lock_guard<std::mutex> lock(renderMutex);
        return rendered;
    }

private:
    QString FWorkDir;
};

struct RawReply {
    int status = 0; // 0: no status line came back
    QByteArray reason;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool closedByServer = false;
};

// Sends `raw` as is on a fresh connection and reads until the server closes
// it or one full answer (by Content-Length) has arrived.
RawReply SendRaw(const QString& address, int port, const QByteArray& raw, int timeoutMs = 5000);

// A server on its own address and a free port. One temporary root holds the
// working folder "work", the static folder "www" (with index.html) and a
// folder "outside" with a sentinel file no request may read or change.
class ServerFixture {
public:
    using Adjust = std::function<void(ServerFixture&, web::TWebServerOptions&)>;
    // `adjust` changes the server's options once the folders exist.
    explicit ServerFixture(const QString& address, const Adjust& adjust = {});
    ~ServerFixture();

    QTemporaryDir root;
    QString workDir() const { return root.filePath(QStringLiteral("work")); }
    QString wwwDir() const { return root.filePath(QStringLiteral("www")); }
    QString work(const QString& rel) const { return root.filePath(QStringLiteral("work/") + rel); }
    void write(const QString& rel, const QByteArray& data) const;
    QByteArray read(const QString& rel) const;
    std::unique_ptr<FakeApp> app;
    std::unique_ptr<web::TWebServer> server;
    QString address;

    int port() const { return server->Port(); }
    // A GET (or other method) with no body, "Connection: close".
    RawReply request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                     const QByteArray& contentType = {}, const QByteArray& extraHeaders = {}) const;
    static QByteArray sentinelText() { return "sentinel: outside the working folder"; }
    // The root holds only work/, www/ and outside/secret.txt, unchanged.
    bool outsideIntact() const;
    // Files below the working folder, relative, sorted (hidden temporaries too).
    QStringList workFiles() const;
};

QByteArray Multipart(const QByteArray& boundary, const QByteArray& fileName, const QByteArray& content,
                     const QByteArray& fieldName = "file");

// A ZIP archive in memory with the given entries (name -> content), stored
// Deflate-compressed.
QByteArray MakeZip(const QList<QPair<QByteArray, QByteArray>>& entries);

} // namespace lumetra::test
