#pragma once
// A scripted TCP peer on a loopback address for the processing drivers'
// tests: each accepted connection runs a script on the peer's own thread,
// which reads raw lines (a CR before the LF is kept, as a device that ends
// commands with LF alone sees it), writes what it likes, as slowly or for as
// long as it likes, and hangs up when it wants. Connections are served one
// after the other.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace lumetra::test {

class FakeConnection {
public:
    // The next line without its LF (a CR stays); false when the client went
    // away, the peer is stopping or nothing came within timeoutMs.
    bool ReadLine(QByteArray* line, int timeoutMs = 10000);
    // Everything up to and including `marker`.
    bool ReadUntil(const QByteArray& marker, QByteArray* out, int timeoutMs = 10000);
    // Writes all of it, waiting while the client does not read; false when
    // the client went away or the peer is stopping.
    bool Send(const QByteArray& bytes);
    bool Stopping() const;
    // Which connection this is, from 1.
    int Number() const { return FNumber; }

private:
    friend class FakePeer;
    FakeConnection(int fd, int number, const std::atomic<bool>* stop)
        : FFd(fd), FNumber(number), FStop(stop) {}
    int FFd;
    int FNumber;
    const std::atomic<bool>* FStop;
    QByteArray FBuffer;
};

class FakePeer {
public:
    using Script = std::function<void(FakeConnection& c)>;

    FakePeer() = default;
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    // Port 0: any free port (see Port()).
    bool Listen(const QString& address, int port, Script script);
    int Port() const { return FPort; }
    void Stop();
    int Connections() const { return FConnections.load(); }

private:
    void Run();

    Script FScript;
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FConnections{0};
    std::thread FThread;
};

} // namespace lumetra::test
