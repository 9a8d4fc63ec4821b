#include "LineLink.h"

#include "LineClient.h"
#include "LineFramer.h"

#include <mutex>

namespace {

// A telnet-style session needs no more than the shared line client: one
// connection kept up with a growing pause between failed attempts, sends
// queued without waiting, lines cut and decoded on the I/O thread.
class TNetLineLink final : public ILineLink {
public:
    TNetLineLink(QString host, int port, QString name)
        : FHost(std::move(host)), FPort(port), FName(std::move(name)) {}
    ~TNetLineLink() override { Stop(); }

    void Start(Handlers handlers) override {
        std::lock_guard<std::mutex> g(FMutex);
        if (FClient)
            return;
        const auto h = std::make_shared<Handlers>(std::move(handlers));
        TLineClientOptions o;
        o.name = FName;
        o.host = FHost;
        o.port = FPort;
        // A preset list is a few hundred short lines; nothing a processor
        // sends comes near this.
        o.maxLineBytes = 64 * 1024;
        // The Voco's transport ends a command with LF alone: a CR would
        // become part of it ("LOGIN admin,secret\r" is refused).
        o.lineEnd = "\n";
        TLineClientEvents e;
        e.onLine = [h](QByteArray&& line) {
            if (h->onLine)
                h->onLine(lumetra::net::DecodeLine(line));
        };
        e.onConnected = [h] {
            if (h->onConnected)
                h->onConnected();
        };
        e.onDropped = [h](const QString&) {
            if (h->onDisconnected)
                h->onDisconnected();
        };
        FClient = std::make_unique<TLineClient>(std::move(o), std::move(e));
        FClient->Start();
    }

    void Stop() override {
        std::unique_ptr<TLineClient> client;
        {
            std::lock_guard<std::mutex> g(FMutex);
            client = std::move(FClient);
        }
        if (client) {
            client->Stop();
            client->WaitStopped();
        }
    }

    bool Send(const QString& line) override {
        std::lock_guard<std::mutex> g(FMutex);
        return FClient && FClient->Send(line.toUtf8());
    }

    bool Connected() const override {
        std::lock_guard<std::mutex> g(FMutex);
        return FClient && FClient->Connected();
    }

    void Reset() override {
        std::lock_guard<std::mutex> g(FMutex);
        if (FClient)
            FClient->Reconnect(QStringLiteral("the session was reset"));
    }

private:
    const QString FHost;
    const int FPort;
    const QString FName;
    mutable std::mutex FMutex;
    std::unique_ptr<TLineClient> FClient;
};

} // namespace

namespace lumetra::processing {

ILineLinkPtr MakeDefaultLineLink(const QString& host, int port, const QString& name) {
    return std::make_unique<TNetLineLink>(host, port, name);
}

} // namespace lumetra::processing
