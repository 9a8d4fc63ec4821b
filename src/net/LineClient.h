#pragma once
// A line-protocol connection to one device, kept open for as long as it runs:
// resolve (off the caller's thread, bounded), connect, read lines, reconnect
// with a growing pause. Everything runs on a shared I/O thread (TNetReactor):
// the events below are called there, one at a time, never two at once for one
// client.
//
// Send only queues: the bytes go out at once when the socket takes them and
// otherwise from the I/O thread when the peer reads again. A peer that stops
// reading for longer than the send time-out, or lets the queue grow past its
// cap, loses the connection and is dialled again; no caller ever waits on it.

#include "HostResolver.h"
#include "NetClock.h"
#include "TrafficLog.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TNetReactor;
class TLineConnection;

struct TLineClientOptions {
    QString name; // for the log
    QString host;
    int port = 0;
    int connectTimeoutMs = 1000;
    // How long a connection attempt waits for a name look-up.
    int resolveTimeoutMs = 3000;
    // Longest time queued bytes may wait for the peer to read any of them.
    int sendTimeoutMs = 2000;
    qsizetype maxQueuedBytes = 4 * 1024 * 1024;
    qsizetype maxLineBytes = 4 * 1024 * 1024;
    // Appended to every line sent. Some devices take a CR as part of the
    // command, so their drivers send a bare LF.
    QByteArray lineEnd = "\r\n";
    // A connection that lived this long was a success: the pause restarts from zero.
    int healthyConnectionMs = 1000;
    int keepAliveSeconds = 1; // 0: no keep-alive probes
    // Pause before the next attempt after `failures` failed ones in a row.
    std::function<int(int failures)> retryDelayMs;
    INetClockPtr clock;               // default: the steady clock
    TNetReactor* reactor = nullptr;   // default: TNetReactor::Shared()
    lumetra::net::TResolveFn resolve; // default: the system resolver
    // What the traffic log may show of a line; default: lumetra::MaskSecrets.
    lumetra::TTrafficMask trafficMask;
};

struct TLineClientEvents {
    // A connection attempt begins.
    std::function<void()> onAttempt;
    // Connected; Send works from here on. Throwing drops the connection.
    std::function<void()> onConnected;
    // One line without its end; empty lines are not handed out. Throwing
    // drops the connection (the session is in an unknown state).
    std::function<void(QByteArray&& line)> onLine;
    // An established connection ended, with the reason (also logged once).
    std::function<void(const QString& reason)> onDropped;
};

namespace lumetra::net {
// 0, 0, 50, 100, 200 ... 2000 ms: a refused peer is retried at once, then ever
// more calmly, never more than every two seconds.
int DefaultRetryDelayMs(int failures);
} // namespace lumetra::net

class TLineClient {
public:
    TLineClient(TLineClientOptions options, TLineClientEvents events);
    // Stops and waits as WaitStopped does.
    ~TLineClient();
    TLineClient(const TLineClient&) = delete;
    TLineClient& operator=(const TLineClient&) = delete;

    // Begins connecting; an empty host or a port outside 1..65535 never connects.
    void Start();
    // Any thread; returns at once. No event starts after it.
    void Stop();
    // Waits until no event of this client is running (an event in progress
    // finishes first). From inside an event of the I/O thread it returns at
    // once, since waiting there would wait on itself.
    void WaitStopped();

    // Queues line + the line end. False when not connected, or when the queue is
    // over its cap (the connection is then dropped).
    bool Send(const QByteArray& line);
    // Drops the current connection (any thread); the usual pause follows.
    void Reconnect(const QString& reason);

    bool Connected() const;
    // For tests and diagnostics.
    int Attempts() const;
    int Failures() const;
    qsizetype QueuedBytes() const;
    TNetReactor& Reactor() const;

private:
    std::shared_ptr<TLineConnection> FImpl;
};
