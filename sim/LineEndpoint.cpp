/*
 * Serves one listening port for a simulated device. Each accepted socket gets a ClientState in
 * FClients, its bytes collect in input and are cut into lines at LF, and each line goes to the
 * line handler. Replies pass through write, which sends bytes at once, keeps them in pendingOut
 * while the endpoint is stalled, or keeps them in heldOut behind a line cut in two. The fault
 * calls change that shared state or close the server, and single-shot timers undo stalls and
 * refusals later. Sockets have no parent, so the endpoint deletes them itself when they leave the
 * map.
 */
#include "LineEndpoint.h"

#include <QPointer>
#include <utility>

namespace lumetra::sim {

LineEndpoint::LineEndpoint(QHostAddress address, quint16 port, QObject* parent)
    : QObject(parent), FAddress(std::move(address)), FPort(port) {
    connect(&FServer, &QTcpServer::newConnection, this, &LineEndpoint::onNewConnection);
    FStallTimer.setSingleShot(true);
    // When the stall ends, each client first receives what it was sent meanwhile, and only then
    // are the bytes it sent meanwhile read, so replies to those reads follow the held-back output.
    connect(&FStallTimer, &QTimer::timeout, this, [this] {
        FStalled = false;
        for (auto& [c, st] : FClients) {
            if (!st.pendingOut.isEmpty()) {
                c->write(st.pendingOut);
                st.pendingOut.clear();
            }
        }
        // The clients are copied first because a line handler may erase clients from FClients
        // while this loop runs; the count check skips any that have gone.
        QList<Client> clients;
        for (auto& [c, st] : FClients)
            clients.append(c);
        for (Client c : clients)
            if (FClients.count(c))
                onReadyRead(c);
    });
    FRefuseTimer.setSingleShot(true);
    connect(&FRefuseTimer, &QTimer::timeout, this, &LineEndpoint::relisten);
}

// Disconnecting from each socket before aborting it keeps its disconnected handler from erasing
// entries while this loop walks the map.
LineEndpoint::~LineEndpoint() {
    FServer.close();
    for (auto& [c, st] : FClients) {
        c->disconnect(this);
        c->abort();
        delete c;
    }
    FClients.clear();
}

bool LineEndpoint::listen(QString* error) {
    if (FServer.listen(FAddress, FPort))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on %1: %2").arg(name(), FServer.errorString());
    return false;
}

QString LineEndpoint::name() const {
    return QStringLiteral("%1:%2").arg(FAddress.toString()).arg(FPort);
}

void LineEndpoint::onNewConnection() {
    while (QTcpSocket* s = FServer.nextPendingConnection()) {
        // Taken out of the server's ownership, so the socket is deleted only by this endpoint:
        // deleteLater when it leaves, or delete in the destructor.
        s->setParent(nullptr);
        FClients.emplace(s, ClientState{});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // erase returns 1 only while the socket is still tracked, so a client that was already
            // dropped and scheduled for deletion is not scheduled a second time.
            if (FClients.erase(s))
                s->deleteLater();
        });
        if (FOnConnect)
            FOnConnect(s);
    }
}

void LineEndpoint::onReadyRead(Client c) {
    if (FStalled)
        return; // the bytes wait in the socket until the stall ends
    auto it = FClients.find(c);
    if (it == FClients.end())
        return;
    it->second.input += c->readAll();
    processInput(c);
}

void LineEndpoint::processInput(Client c) {
    // The handler may drop this client (or all of them): look it up again
    // after every line.
    for (;;) {
        auto it = FClients.find(c);
        if (it == FClients.end() || FStalled)
            return;
        QByteArray& in = it->second.input;
        const qsizetype lf = in.indexOf('\n');
        // The bound holds for a line that arrived whole as much as for one
        // still arriving: a read may well end right after a long line's LF.
        const qsizetype length = lf < 0 ? in.size() : lf;
        // Example: 70000 bytes with no LF yet are over the 65536 limit, so the client is dropped
        // now rather than after its line ends.
        if (length > kMaxLineBytes) {
            FClients.erase(it);
            c->disconnect(this);
            c->abort();
            c->deleteLater();
            return;
        }
        if (lf < 0)
            return;
        QByteArray line = in.left(lf);
        // The line and its LF leave the buffer before the handler runs, so the next turn of the
        // loop starts at the following line.
        in.remove(0, lf + 1);
        // With FKeepCr unset, "VER\r\n" reaches the handler as "VER"; with it set, as "VER\r".
        if (!FKeepCr && line.endsWith('\r'))
            line.chop(1);
        if (FOnLine)
            FOnLine(c, line);
    }
}

void LineEndpoint::write(Client c, const QByteArray& bytes) {
    auto it = FClients.find(c);
    if (it == FClients.end())
        return;
    // While stalled nothing reaches the socket, not even a held second half; the stall timer
    // writes pendingOut in one piece.
    if (FStalled) {
        it->second.pendingOut += bytes;
        return;
    }
    ClientState& st = it->second;
    if (st.holding) {
        st.heldOut += bytes;
        return;
    }
    // Example: with splitGapMs 50 and a write of 40 bytes before its LF, 20 bytes go out now and
    // the rest waits in heldOut, together with every later write, until releaseHeld runs 50 ms
    // later. splitGapMs goes back to -1 either way, so only one write is cut; a write with at most
    // one byte before its LF is not cut.
    if (st.splitGapMs >= 0) {
        const qsizetype lf = bytes.indexOf('\n');
        const qsizetype cut = (lf < 0 ? bytes.size() : lf) / 2;
        const int gap = std::exchange(st.splitGapMs, -1);
        if (cut > 0) {
            st.holding = true;
            st.heldOut = bytes.mid(cut);
            c->write(bytes.left(cut));
            // A socket address can come back for a later client: follow
            // this one, not the address.
            QTimer::singleShot(gap, this, [this, guard = QPointer<QTcpSocket>(c)] {
                if (guard)
                    releaseHeld(guard);
            });
            return;
        }
    }
    // A client that stopped reading is let go rather than buffered for
    // without end, as a device with fixed buffers would.
    if (c->bytesToWrite() > kMaxPendingOutBytes) {
        FClients.erase(it);
        c->disconnect(this);
        c->abort();
        c->deleteLater();
        return;
    }
    c->write(bytes);
}

void LineEndpoint::releaseHeld(Client c) {
    auto it = FClients.find(c);
    // Ignores a client that has gone, or one whose held bytes a previous release already sent.
    if (it == FClients.end() || !it->second.holding)
        return;
    // holding is cleared before the bytes are written, so they take write's normal path (stall,
    // pending limit) instead of being held again.
    it->second.holding = false;
    write(c, std::exchange(it->second.heldOut, QByteArray()));
}

void LineEndpoint::send(Client c, const QList<QByteArray>& lines) {
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    write(c, out);
}

// Targets are collected first because write may drop a client whose output backs up, which erases
// it from FClients; an empty tag reaches every client.
void LineEndpoint::broadcast(const QList<QByteArray>& lines, const QByteArray& tag) {
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    QList<Client> targets;
    for (auto& [c, st] : FClients)
        if (tag.isEmpty() || st.tags.contains(tag))
            targets.append(c);
    for (Client c : targets)
        write(c, out);
}

QList<LineEndpoint::Client> LineEndpoint::clients() const {
    QList<Client> out;
    for (const auto& [c, st] : FClients)
        out.append(c);
    return out;
}

void LineEndpoint::sendRawToAll(const QByteArray& bytes) {
    QList<Client> targets;
    for (auto& [c, st] : FClients)
        targets.append(c);
    for (Client c : targets)
        write(c, bytes);
}

void LineEndpoint::setTag(Client c, const QByteArray& tag, bool on) {
    auto it = FClients.find(c);
    if (it == FClients.end())
        return;
    if (on)
        it->second.tags.insert(tag);
    else
        it->second.tags.remove(tag);
}

bool LineEndpoint::hasTag(Client c, const QByteArray& tag) const {
    auto it = FClients.find(c);
    return it != FClients.end() && it->second.tags.contains(tag);
}

// The map is moved out and emptied before any socket is aborted, so no disconnected handler finds
// its socket still in the map to erase it.
void LineEndpoint::dropAll() {
    auto clients = std::move(FClients);
    FClients.clear();
    for (auto& [c, st] : clients) {
        c->disconnect(this);
        c->abort();
        c->deleteLater();
    }
}

// Closing the server refuses new connections but leaves connected clients as they are; durations
// under 1 ms become 1 ms.
void LineEndpoint::refuseFor(int durationMs) {
    FServer.close();
    FRefuseTimer.start(std::max(1, durationMs));
}

void LineEndpoint::relisten() {
    // The port may still be held for a moment; keep trying rather than
    // leaving the device deaf for good.
    if (!FServer.isListening() && !FServer.listen(FAddress, FPort))
        FRefuseTimer.start(100);
}

// A second call during a stall restarts the timer, so the stall ends durationMs after the latest
// call.
void LineEndpoint::stallFor(int durationMs) {
    FStalled = true;
    FStallTimer.start(std::max(1, durationMs));
}

// Marks only the clients connected now; a client that connects later is not cut, and a negative
// gap becomes 0.
void LineEndpoint::splitNextLine(int gapMs) {
    for (auto& [c, st] : FClients)
        st.splitGapMs = std::max(0, gapMs);
}

// The first half carries no line end and the second half carries CR LF. Example: "GPO 1 hhhhh" (11
// bytes) goes out as "GPO 1" now and " hhhhh\r\n" after gapMs. Both halves go through write, so a
// stall or split still applies to them.
void LineEndpoint::sendHalfLine(const QByteArray& line, int gapMs) {
    const qsizetype half = line.size() / 2;
    sendRawToAll(line.left(half));
    QPointer<LineEndpoint> self(this);
    const QByteArray rest = line.mid(half) + "\r\n";
    QTimer::singleShot(std::max(0, gapMs), this, [self, rest] {
        if (self)
            self->sendRawToAll(rest);
    });
}

} // namespace lumetra::sim
