#pragma once
// A TCP server for line protocols: one thread accepts, one thread per client
// reads lines and runs the handler. Replies (client thread) and broadcasts
// (any thread) are whole lines written under the client's own write lock, so
// they never interleave inside a line.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

class TLineServer {
public:
    class Client;
    // Called on the client's thread for each line (LF and a trailing CR removed).
    using Handler = std::function<void(Client& client, const QByteArray& line)>;

    class Client {
    public:
        // Writes text + CR LF as one line; false when the client is gone.
        bool WriteLine(const QByteArray& text);
        bool Alive() const { return !FBroken.load(); }

    private:
        friend class TLineServer;
        int FFd = -1;
        std::mutex FWriteLock;
        std::atomic<bool> FBroken{false};
        std::atomic<bool> FDone{false};
        std::thread FThread;
    };

    TLineServer() = default;
    ~TLineServer();
    TLineServer(const TLineServer&) = delete;
    TLineServer& operator=(const TLineServer&) = delete;

    void SetHandler(Handler h) { FHandler = std::move(h); }
    // Binds and listens (address reuse on); throws std::runtime_error with the
    // system's message when the port cannot be opened.
    void Start(const QString& address, int port);
    // Stops listening, disconnects every client and joins every thread.
    void Stop();
    bool Listening() const { return FListen >= 0; }
    // Raised by Stop before it joins: a handler waiting on the UI thread gives up.
    const std::atomic<bool>& Stopping() const { return FStopping; }

    // Writes the line to every connected client; a failing client is skipped.
    // Returns the number of clients written to.
    int Broadcast(const QByteArray& text);
    int ClientCount() const;

    // Longest line accepted; a client that sends more without a line end is dropped.
    static constexpr int kMaxLineBytes = 64 * 1024;

private:
    void AcceptLoop();
    void ClientLoop(Client* c);
    void ReapFinished();

    Handler FHandler;
    int FListen = -1;
    int FWake = -1;
    std::atomic<bool> FStopping{false};
    std::thread FAccept;
    mutable std::mutex FClientsLock;
    std::list<std::unique_ptr<Client>> FClients;
};
