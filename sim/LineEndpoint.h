#pragma once
// One listening TCP port of a simulated device: accepts clients, cuts their
// input into lines and writes replies, and can misbehave on demand (drop,
// refuse, stall, garbled or half lines) so that clients can be tested
// against a network that is not polite.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <map>

namespace lumetra::sim {

class LineEndpoint : public QObject {
    Q_OBJECT
public:
    using Client = QTcpSocket*;
    using LineHandler = std::function<void(Client, const QByteArray& line)>;

    LineEndpoint(QHostAddress address, quint16 port, QObject* parent = nullptr);
    ~LineEndpoint() override;

    bool listen(QString* error);
    QString name() const; // "127.0.20.1:93"
    QHostAddress address() const { return FAddress; }
    quint16 port() const { return FPort; }

    void setLineHandler(LineHandler h) { FOnLine = std::move(h); }
    // Lines are handed over with a CR before the LF left on, as a device
    // that ends its commands with LF alone sees them.
    void setKeepCarriageReturn(bool on) { FKeepCr = on; }
    // Called for each new client, before any of its lines (greetings).
    void setConnectHandler(std::function<void(Client)> h) { FOnConnect = std::move(h); }
    // Whether c is still connected (replies scheduled for later check first).
    bool hasClient(Client c) const { return FClients.count(c) != 0; }

    // Writes lines (each followed by CR LF) in one piece, so that a block
    // never interleaves with another client's announcement.
    void send(Client c, const QList<QByteArray>& lines);
    void send(Client c, const QByteArray& line) { send(c, QList<QByteArray>{line}); }
    // To every client, or only to those carrying `tag` (a subscription).
    void broadcast(const QList<QByteArray>& lines, const QByteArray& tag = {});
    void broadcast(const QByteArray& line, const QByteArray& tag = {}) {
        broadcast(QList<QByteArray>{line}, tag);
    }
    void sendRawToAll(const QByteArray& bytes);

    void setTag(Client c, const QByteArray& tag, bool on);
    bool hasTag(Client c, const QByteArray& tag) const;
    int clientCount() const { return int(FClients.size()); }
    QList<Client> clients() const;

    // Faults.
    void dropAll();
    void refuseFor(int durationMs);
    void stallFor(int durationMs);
    void sendHalfLine(const QByteArray& line, int gapMs);
    // The device's own next line to each client goes out cut in the middle,
    // its second half gapMs later; whatever is written meanwhile follows it.
    void splitNextLine(int gapMs);
    bool refusing() const { return !FServer.isListening(); }

    // A line longer than this, ended or not, is never taken: its client is
    // disconnected, so nothing stores or repeats it and the simulator
    // cannot grow without bound.
    static constexpr int kMaxLineBytes = 64 * 1024;
    static constexpr qint64 kMaxPendingOutBytes = 4 * 1024 * 1024;

private:
    struct ClientState {
        QByteArray input;
        QSet<QByteArray> tags;
        QByteArray pendingOut; // held back while stalled
        int splitGapMs = -1;   // >= 0: the next write is cut in two
        bool holding = false;  // the second half of a cut line is due
        QByteArray heldOut;    // that half, and what was written after it
    };
    void onNewConnection();
    void onReadyRead(Client c);
    void processInput(Client c);
    void write(Client c, const QByteArray& bytes);
    void releaseHeld(Client c);
    void relisten();

    QHostAddress FAddress;
    quint16 FPort;
    QTcpServer FServer;
    std::map<Client, ClientState> FClients;
    LineHandler FOnLine;
    std::function<void(Client)> FOnConnect;
    bool FStalled = false;
    bool FKeepCr = false;
    QTimer FStallTimer;
    QTimer FRefuseTimer;
};

} // namespace lumetra::sim
