#pragma once
// A TCP server for line protocols, for ports other equipment dials into.
// One I/O thread serves every client of a server: it accepts, reads, frames
// lines and runs the handler. What it takes from the outside is bounded:
// clients per port and per client address, bytes per line, bytes queued for
// a client that does not read, time a client may stay silent. A client over
// a cap can be held for a while before it is closed, so that one that redials
// at once does not turn the port into a busy loop. Running out of descriptors pauses
// accepting instead of spinning, and a reserve descriptor lets the waiting
// peer be told (closed) rather than left hanging.
//
// Replies (I/O thread) and broadcasts (any thread) go through one queue per
// client, whole lines at a time, so they never interleave inside a line.

#include "HostResolver.h"
#include "NetClock.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class TNetReactor;

class TLineServer {
public:
    class Client {
    public:
        // Queues text + CR LF as one line; false when the client is gone.
        bool WriteLine(const QByteArray& text);
        bool Alive() const;
        // The address of this machine that the client reached.
        QString LocalAddress() const { return FLocalAddress; }

    private:
        friend class TLineServer;
        TLineServer* FServer = nullptr;
        quint64 FId = 0;
        QString FLocalAddress;
        QString FTrafficName; // server, port and peer, for the traffic log
        mutable std::mutex FMutex;
        int FFd = -1; // -1 once closed; closed only by the I/O thread, under FMutex
        QByteArray FOut;
        qsizetype FOutOffset = 0;
        qint64 FStallSinceMs = 0;
        bool FCloseAsked = false;
    };
    // Called on the server's I/O thread for each line (without its end); empty
    // lines only with deliverEmptyLines.
    using Handler = std::function<void(Client& client, const QByteArray& line)>;

    struct TOptions {
        QString name = QStringLiteral("line server");
        int maxClients = 64;
        // Places one client address may hold; 0: no limit. One host that
        // opens many connections cannot lock the other hosts out.
        int maxClientsPerAddress = 0;
        // A connection over a cap is held, unread, this long before it is
        // closed (sooner when its peer leaves); 0: closed at once.
        int turnAwayDelayMs = 0;
        // Connections held at once; past this (or a quarter of the process's
        // descriptor limit) further ones are closed at once.
        int maxHeld = 1024;
        // Empty lines reach the handler too (devices that answer them).
        bool deliverEmptyLines = false;
        // A client that sends nothing for this long is closed; 0: never.
        int idleTimeoutMs = 0;
        qsizetype maxLineBytes = 64 * 1024;
        qsizetype maxQueuedBytes = 1024 * 1024;
        // A client whose queued bytes find no reader for this long is closed.
        int sendTimeoutMs = 2000;
        // Pause after the system ran out of descriptors.
        int acceptPauseMs = 250;
        INetClockPtr clock; // default: the steady clock
    };

    TLineServer();
    explicit TLineServer(TOptions options);
    ~TLineServer();
    TLineServer(const TLineServer&) = delete;
    TLineServer& operator=(const TLineServer&) = delete;

    // Before Start.
    void SetOptions(TOptions options) { FOptions = std::move(options); }
    void SetHandler(Handler h) { FHandler = std::move(h); }
    // Binds and listens (address reuse on); throws std::runtime_error with the
    // system's message when the port cannot be opened. Port 0 takes a free one.
    void Start(const QString& address, int port);
    // Stops listening, disconnects every client and joins the I/O thread.
    void Stop();
    bool Listening() const { return FListen >= 0; }
    int Port() const { return FPort; }
    // Raised by Stop before it waits: a handler waiting on the UI thread gives up.
    const std::atomic<bool>& Stopping() const { return FStopping; }

    // Queues the line for every connected client. Returns the number of clients.
    int Broadcast(const QByteArray& text);
    int ClientCount() const;

    // For tests and diagnostics.
    quint64 AcceptCalls() const { return FAcceptCalls.load(); }
    quint64 Turnaways() const { return FTurnaways.load(); }
    // Turned-away connections waiting out their delay.
    int HeldCount() const { return FHeldCount.load(); }
    // Times accepting paused because the system had no descriptor to give.
    quint64 Pauses() const { return FPauses.load(); }
    // Bytes waiting for clients that do not read fast enough.
    qsizetype QueuedBytes() const;
    TNetReactor* Reactor() const { return FReactor.get(); }

    // Longest line accepted by default; a client that sends more is closed.
    static constexpr int kMaxLineBytes = 64 * 1024;

private:
    struct TSession;
    void AcceptReady();
    void PauseAccepting();
    void AddClient(int fd, const TNetAddress& peer, const QString& address);
    void TurnAway(int fd);
    void ReleaseHeld(quint64 id);
    int HeldLimit() const;
    void ClientReady(const std::shared_ptr<TSession>& s, uint32_t events);
    void Flush(const std::shared_ptr<TSession>& s);
    void ArmWrite(quint64 id);
    void CheckSend(quint64 id);
    void CheckIdle(quint64 id);
    void CloseClient(quint64 id, const QString& reason);
    void Teardown();

    TOptions FOptions;
    Handler FHandler;
    int FListen = -1;
    int FPort = 0;
    int FReserve = -1;
    std::atomic<bool> FStopping{false};
    std::atomic<quint64> FAcceptCalls{0};
    std::atomic<quint64> FTurnaways{0};
    std::atomic<quint64> FPauses{0};
    std::atomic<int> FHeldCount{0};
    bool FCapLogged = false;
    bool FExhaustionLogged = false;
    quint64 FNextId = 1;
    std::unique_ptr<TNetReactor> FReactor;
    mutable std::mutex FClientsLock;
    std::map<quint64, std::shared_ptr<TSession>> FClients;
    // I/O thread only: places held per client address, turned-away
    // connections waiting out their delay, addresses already logged.
    struct THeld {
        int fd = -1;
        quint64 timer = 0;
    };
    std::map<QString, int> FPerAddress;
    std::map<quint64, THeld> FHeld;
    std::set<QString> FAddressLogged;
};
