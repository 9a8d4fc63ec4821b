#pragma once
// One TCP connection to one Axia device, kept open for as long as the reader
// runs. The connection itself lives on the shared line I/O thread (see
// TLineClient): lines reach the owner on that thread, or, when synchronised,
// queued in order onto the UI thread. Writing only queues the line, so no
// caller (the UI thread least of all) ever waits on a device.

#include "LineClient.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TAxiaProtocolReader {
public:
    using TOnCommand = std::function<void(TAxiaProtocolReader* sender, const QString& datas)>;
    using TNotifyEvent = std::function<void(TAxiaProtocolReader* sender)>;

    // Created idle: the owner sets the properties, then calls Start.
    explicit TAxiaProtocolReader(const QString& threadName);
    // Terminates and waits if the owner has not done it yet.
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
    // Transport settings (time-outs, clock, reactor, retry policy) for tests
    // and special cases; host and port are taken from the properties above.
    TLineClientOptions& NetOptions() { return FNetOptions; }

    bool Connected() const { return FConnected.load(std::memory_order_acquire); }
    QString ThreadName() const { return FName; }

    void Start();
    // Asks the connection to end; returns at once.
    void Terminate();
    // Returns once no handler of this reader runs or will run (a handler in
    // progress finishes first). Terminates first if that was not done.
    void WaitFor();

    // Queues data + CR LF for the device. False when there is no connection
    // (or the device has stopped reading and its queue is full).
    bool WriteCommand(const QString& data);

    // Pause before connection attempt `failures` + 1, after `failures`
    // attempts in a row that came to nothing.
    static int RetryDelayMs(int failures);

    // Diagnostics: connection attempts so far, lines waiting for the UI thread.
    int Attempts() const;
    int QueuedForUi() const;

private:
    struct TUiGate;
    void OnLine(QByteArray&& raw);

    const QString FName;
    QString FHost;
    int FPort = 0;
    bool FSynchronized = false;
    TOnCommand FOnCommand;
    TNotifyEvent FOnConnected;
    TNotifyEvent FOnDisconnected;
    TLineClientOptions FNetOptions;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    // Lines queued to the UI thread check it on arrival: after WaitFor none runs.
    std::shared_ptr<TUiGate> FGate;
    std::unique_ptr<TLineClient> FClient;
    // Published once Start has built the client: writers on other threads
    // (pollers) may ask before then.
    std::atomic<TLineClient*> FLive{nullptr};
};
