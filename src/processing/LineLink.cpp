#include "LineLink.h"

#include "AxiaProtocolReader.h"

#include <mutex>

namespace {

// The Axia reader already keeps a line connection up with a growing pause
// between failed attempts; the processing drivers only need it behind the
// link interface.
class TReaderLineLink final : public ILineLink {
public:
    TReaderLineLink(QString host, int port, QString name)
        : FHost(std::move(host)), FPort(port), FName(std::move(name)) {}
    ~TReaderLineLink() override { Stop(); }

    void Start(Handlers handlers) override {
        std::lock_guard<std::mutex> g(FMutex);
        FHandlers = std::make_shared<Handlers>(std::move(handlers));
        StartLocked();
    }

    void Stop() override {
        std::shared_ptr<TAxiaProtocolReader> r;
        {
            std::lock_guard<std::mutex> g(FMutex);
            r = std::move(FReader);
        }
        Finish(r);
    }

    bool Send(const QString& line) override {
        std::shared_ptr<TAxiaProtocolReader> r;
        {
            std::lock_guard<std::mutex> g(FMutex);
            r = FReader;
        }
        return r && r->Connected() && r->WriteCommand(line);
    }

    bool Connected() const override {
        std::lock_guard<std::mutex> g(FMutex);
        return FReader && FReader->Connected();
    }

    void Reset() override {
        std::shared_ptr<TAxiaProtocolReader> old;
        {
            std::lock_guard<std::mutex> g(FMutex);
            if (!FReader)
                return;
            old = std::move(FReader);
        }
        Finish(old);
        std::lock_guard<std::mutex> g(FMutex);
        if (FHandlers && !FReader)
            StartLocked();
    }

private:
    void StartLocked() {
        auto r = std::make_shared<TAxiaProtocolReader>(FName);
        r->SetHost(FHost);
        r->SetPort(FPort);
        r->SetSynchronized(false);
        const std::shared_ptr<Handlers> h = FHandlers;
        r->SetOnCommand([h](TAxiaProtocolReader*, const QString& line) {
            if (h->onLine)
                h->onLine(line);
        });
        r->SetOnConnected([h](TAxiaProtocolReader*) {
            if (h->onConnected)
                h->onConnected();
        });
        r->SetOnDisconnected([h](TAxiaProtocolReader*) {
            if (h->onDisconnected)
                h->onDisconnected();
        });
        r->Start();
        FReader = std::move(r);
    }

    static void Finish(const std::shared_ptr<TAxiaProtocolReader>& r) {
        if (!r)
            return;
        r->Terminate();
        r->WaitFor();
    }

    const QString FHost;
    const int FPort;
    const QString FName;
    mutable std::mutex FMutex;
    std::shared_ptr<Handlers> FHandlers;
    std::shared_ptr<TAxiaProtocolReader> FReader;
};

} // namespace

namespace lumetra::processing {

ILineLinkPtr MakeDefaultLineLink(const QString& host, int port, const QString& name) {
    return std::make_unique<TReaderLineLink>(host, port, name);
}

} // namespace lumetra::processing
