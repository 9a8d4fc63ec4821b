/*
 * Bytes read from the socket collect in one buffer, which line() splits at each LF, dropping a
 * trailing CR. lines, linesUntil, quiet and waitClosed read into that same buffer, so no read
 * loses data. NextAddressBlock takes addresses from a process-wide atomic counter. SetUp picks the
 * block before startSim starts a console and a stand-alone xNode on it.
 */
#include "SimTestClient.h"

#include <QElapsedTimer>
#include <atomic>

namespace lumetra::sim::test {

bool LineClient::connectTo(const QHostAddress& address, quint16 port, int timeoutMs) {
    FSocket.connectToHost(address, port);
    if (!FSocket.waitForConnected(timeoutMs))
        return false;
    // The handshake ends before the simulator has taken the client on; one
    // round trip makes sure announcements made from now on reach it.
    send(port == 4010 ? "GET mon" : "VER");
    const QByteArray reply = line(timeoutMs);
    return reply.startsWith(port == 4010 ? "INDI mon " : "VER ");
}

void LineClient::send(const QByteArray& line) {
    FSocket.write(line + "\r\n");
    FSocket.waitForBytesWritten(1000);
}

QByteArray LineClient::line(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        const qsizetype lf = FBuffer.indexOf('\n');
        if (lf >= 0) {
            QByteArray l = FBuffer.left(lf);
            FBuffer.remove(0, lf + 1);
            if (l.endsWith('\r'))
                l.chop(1);
            return l;
        }
        const qint64 left = timeoutMs - t.elapsed();
        // The wait can fail while bytes are already waiting, so only a failed wait with nothing
        // available is a timeout.
        if (left <= 0 || (!FSocket.waitForReadyRead(int(left)) && FSocket.bytesAvailable() == 0))
            return "<timeout>";
        FBuffer += FSocket.readAll();
    }
}

QList<QByteArray> LineClient::lines(int count, int timeoutMs) {
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i)
        out.append(line(timeoutMs));
    return out;
}

QList<QByteArray> LineClient::linesUntil(const QByteArray& last, int timeoutMs) {
    QList<QByteArray> out;
    for (;;) {
        out.append(line(timeoutMs));
        // A "<timeout>" also ends the list, so a missing terminator cannot loop forever; the
        // timeout counts for each line, not for the whole list.
        if (out.last() == last || out.last() == "<timeout>")
            return out;
    }
}

bool LineClient::quiet(int ms) {
    // A line already buffered but not yet taken counts as something arrived.
    if (!FBuffer.isEmpty())
        return false;
    if (FSocket.waitForReadyRead(ms) || FSocket.bytesAvailable() > 0) {
        FBuffer += FSocket.readAll();
        return FBuffer.isEmpty();
    }
    return true;
}

bool LineClient::waitClosed(int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // Reading while waiting keeps whatever the peer sent before closing for later line() calls.
    while (FSocket.state() != QAbstractSocket::UnconnectedState && t.elapsed() < timeoutMs) {
        FSocket.waitForReadyRead(50);
        FBuffer += FSocket.readAll();
    }
    return FSocket.state() == QAbstractSocket::UnconnectedState;
}

AddressBlock NextAddressBlock() {
    static std::atomic<int> next{0};
    const int k = next++;
    // 62 blocks of four per third octet, octets 20 to 29.
    const int octet3 = 20 + (k / 62) % 10;
    const int base = 1 + 4 * (k % 62);
    auto a = [&](int last) { return QHostAddress(QStringLiteral("127.0.%1.%2").arg(octet3).arg(last)); };
    return AddressBlock{a(base), a(base + 1), a(base + 2), a(base + 3)};
}

void SimFixture::SetUp() {
    FAddr = NextAddressBlock();
}

void SimFixture::startSim(ConsoleKind kind, bool animate, int speedup) {
    SimConfig c;
    c.consoles.append(ConsoleSpec{FAddr.console, kind});
    c.xnodes.append(FAddr.xnode);
    c.animate = animate;
    c.animateSpeedup = speedup;
    // A fixed seed makes repeated runs start from the same values.
    c.seed = 7;
    QString error;
    ASSERT_TRUE(FHost.start(c, &error)) << error.toStdString();
}

} // namespace lumetra::sim::test
