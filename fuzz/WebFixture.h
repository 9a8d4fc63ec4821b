#pragma once
// The real HTTP server on a loopback port of its own, behind an application
// that has no devices and draws nothing, and a client that sends bytes
// exactly as given and reads the answer to the end.
#include "AppService.h"
#include "FuzzSupport.h"
#include "WebServer.h"
#include "WebSettings.h"

#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::fuzz {

class NoDevicesApp : public IAppService {
public:
    QString WorkDir() const override { return lumetra::fuzz::WorkDir(); }
    QString ProgramVersion() const override { return QStringLiteral("0.0.0.1"); }
    QSize PageArea() const override { return QSize(1080, 1760); }
    bool IsLoading() const override { return false; }
    void RequestReload() override {}
    void RequestMetadataUpdate() override {}
    void RequestMessagingUpdate() override {}
    std::optional<QJsonObject> DeviceList(TDeviceCentre) override { return QJsonObject(); }
    QJsonArray SchemaList() override { return {}; }
    QList<TDeviceStatus> DeviceStatus() override { return {}; }
    QStringList KnownKinds() override { return {QStringLiteral("AXIA.XNODE")}; }
    QByteArray RenderLayoutPng(const QByteArray&, QString* error) override {
        if (error)
            *error = QStringLiteral("not drawn here");
        return {};
    }
};

inline void WriteWorkFile(const QString& rel, const QByteArray& bytes) {
    QFile f(QDir(WorkDir()).filePath(rel));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// A small configuration the routes find, put back every so often: saves
// and restores are what the requests do, and the folder must not grow over
// a long run.
inline void ResetWorkDir() {
    QDir dir(WorkDir());
    for (const char* sub : {"setup", "layouts", "images", ".versions"}) {
        QDir(dir.filePath(QLatin1String(sub))).removeRecursively();
        dir.mkpath(QLatin1String(sub));
    }
    WriteWorkFile(QStringLiteral("setup/application.json"),
                  R"({"position":{"fullscreen":true},"presets":[{"lib":"Morning","tab1":"main.json"}]})");
    WriteWorkFile(QStringLiteral("setup/inventory.json"),
                  R"({"hardware":[{"uid":"node","kind":"AXIA.XNODE"}]})");
    WriteWorkFile(QStringLiteral("setup/node.json"), R"({"name":"Node","ip":"127.0.0.1"})");
    WriteWorkFile(QStringLiteral("layouts/main.json"), R"({"theme":"None","items":[]})");
}

class WebFixture {
public:
    WebFixture() {
        ResetWorkDir();
        web::TWebServerOptions o;
        o.address = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.threads = 2;
        o.readTimeoutMs = 1000;
        o.writeTimeoutMs = 1000;
        // Nothing a request does may reach outside this process.
        o.rebootCommand = {};
        o.maxBodyBytes = 1024 * 1024;
        o.maxUploadBytes = 4 * 1024 * 1024;
        o.restore.maxTotalBytes = 16 * 1024 * 1024;
        o.restore.maxEntryBytes = 4 * 1024 * 1024;
        o.restore.maxEntries = 200;
        FServer = std::make_unique<web::TWebServer>(FApp, o);
        QString error;
        if (!FServer->Start(&error)) {
            fprintf(stderr, "web server: %s\n", qPrintable(error));
            std::abort();
        }
    }

    // The whole answer; the request is cut off after `request` (the write
    // side is shut), so the server never waits for more.
    QByteArray Exchange(QByteArrayView request) {
        if (++FRuns % 500 == 0)
            ResetWorkDir();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            std::abort();
        // Thousands of connections a second leave as many in TIME-WAIT; from
        // one source address the ephemeral ports would run out within a
        // minute. Each run speaks from another loopback address.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F010000u | quint32(1 + FRuns % 65000));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
            std::abort();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(FServer->Port()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            // An interrupted connect goes on by itself; wait for its outcome.
            pollfd p{fd, POLLOUT, 0};
            int err = errno == EINTR ? 0 : errno;
            socklen_t len = sizeof err;
            while (err == 0 && ::poll(&p, 1, 8000) < 0 && errno == EINTR) {
            }
            if (err != 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                fprintf(stderr, "web server: cannot connect: %s\n", strerror(err));
                std::abort();
            }
        }
        for (qsizetype at = 0; at < request.size();) {
            const ssize_t n = ::send(fd, request.data() + at, size_t(request.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break; // the server may answer and close before reading all
            at += n;
        }
        ::shutdown(fd, SHUT_WR);
        QByteArray answer;
        char buf[16384];
        // Far beyond any answer: a server that stalls is a finding.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&p, 1, int(std::max<qint64>(0, left.count())));
            // libFuzzer's time-out alarm interrupts the wait now and then.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                fprintf(stderr, "web server: no answer within 8 s\n");
                std::abort();
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (answer.size() < 64 * 1024)
                answer.append(buf, n);
        }
        ::close(fd);
        return answer;
    }

private:
    NoDevicesApp FApp;
    std::unique_ptr<web::TWebServer> FServer;
    quint64 FRuns = 0;
};

} // namespace lumetra::fuzz
