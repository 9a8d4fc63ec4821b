#pragma once
// A tiny line-oriented TCP peer on a loopback address, standing in for an
// Axia device. It serves one client at a time (a new client replaces the
// previous one), records every line it receives and can answer from a hook.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace lumetra::test {

class LinePeer {
public:
    // Called on the peer's thread for every received line (CR LF removed);
    // whatever it returns is sent back as is.
    using Hook = std::function<QByteArray(const QString& line)>;

    LinePeer() = default;
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    bool Listen(const QString& address, int port);
    void Stop();

    void SetHook(Hook hook);
    // Sends raw bytes to the current client; false when there is none.
    bool Send(const QByteArray& bytes);
    // Closes the current client connection (the listener stays).
    void DropClient();

    QStringList Lines() const;
    void ClearLines();
    int Connections() const { return FConnections.load(); }
    bool HasClient() const;
    // Waits (pumping Qt events) until pred(lines) holds.
    bool WaitForLines(const std::function<bool(const QStringList&)>& pred, int timeoutMs = 5000) const;

private:
    void Run();
    void CloseClientLocked();

    int FListen = -1;
    int FClient = -1;
    int FWake = -1;
    mutable std::mutex FM;
    QStringList FLines;
    Hook FHook;
    std::atomic<int> FConnections{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace lumetra::test
