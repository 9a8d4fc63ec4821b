#pragma once
// One TCP connection to one Axia device, kept open for as long as the reader
// runs. Lines are handed to the owner on the reader thread, or on the UI
// thread with the reader waiting; any thread may write a command line.

#include "NamedLock.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

class TAxiaProtocolReader {
public:
    using TOnCommand = std::function<void(TAxiaProtocolReader* sender, const QString& datas)>;
    using TNotifyEvent = std::function<void(TAxiaProtocolReader* sender)>;

    // Created suspended: the owner sets the properties, then calls Start.
    explicit TAxiaProtocolReader(const QString& threadName);
    // Terminates and joins the thread if the owner has not done it yet.
    ~TAxiaProtocolReader();

    TAxiaProtocolReader(const TAxiaProtocolReader&) = delete;
    TAxiaProtocolReader& operator=(const TAxiaProtocolReader&) = delete;

    // Properties: set them before Start.
    void SetHost(const QString& host) { FHost = host; }
    QString Host() const { return FHost; }
    void SetPort(int port) { FPort = port; }
    int Port() const { return FPort; }
    void SetSynchronized(bool v) { FSynchronized = v; }
    bool Synchronized() const { return FSynchronized; }
    void SetOnCommand(TOnCommand cb) { FOnCommand = std::move(cb); }
    void SetOnConnected(TNotifyEvent cb) { FOnConnected = std::move(cb); }
    void SetOnDisconnected(TNotifyEvent cb) { FOnDisconnected = std::move(cb); }

    bool Connected() const { return FConnected.load(std::memory_order_acquire); }
    QString ThreadName() const { return FName; }

    void Start();
    // Asks the loop to end; wakes it from a read or a pause at once.
    void Terminate();
    // Blocks until the reader thread has ended (no-op if never started).
    void WaitFor();

    // Sends data + CR LF. False when there is no connection or the write
    // fails; a failed write leaves the connection to the reader to judge.
    bool WriteCommand(const QString& data);

    // Pause before connection attempt `failures` + 1, after `failures`
    // attempts in a row that came to nothing.
    static int RetryDelayMs(int failures);

private:
    void Execute();
    bool ConnectOnce();
    void Disconnect();
    void SetConnectedState(bool value);
    // Waits up to ms for the socket (or the wake-up) to become readable.
    // Returns 1 readable, 0 time-out, -1 woken for termination or error.
    int WaitReadable(int fd, int ms);
    void PauseMs(int ms);

    const QString FName;
    IReaderWriterLockPtr FLock; // "Socket Writer": guards writes and FSocket
    std::atomic<bool> FConnected{false};
    int FSocket = -1; // the current connection, -1 when none
    int FWakeFd = -1; // eventfd raised by Terminate
    QString FHost;
    int FPort = 0;
    bool FSynchronized = false;
    TOnCommand FOnCommand;
    TNotifyEvent FOnConnected;
    TNotifyEvent FOnDisconnected;
    std::atomic<bool> FTerminated{false};
    std::unique_ptr<QThread> FThread;
    std::atomic<bool> FStarted{false};
    // Released as the thread's last touch of this object; acquired after the
    // join, so the ordering is visible to tools that cannot see inside Qt.
    std::atomic<bool> FExited{false};
};
