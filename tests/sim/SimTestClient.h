#pragma once
// A plain line client and a fixture that runs the simulator on its own
// thread, each test on loopback addresses of its own.

#include "Simulator.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

namespace lumetra::sim::test {

class LineClient {
public:
    // Connects and waits until the simulator has taken the client on.
    bool connectTo(const QHostAddress& address, quint16 port, int timeoutMs = 3000);
    void send(const QByteArray& line); // adds CR LF
    // The next line without its CR LF, or "<timeout>".
    QByteArray line(int timeoutMs = 3000);
    QList<QByteArray> lines(int count, int timeoutMs = 3000);
    // Lines up to and including the first one equal to `last`.
    QList<QByteArray> linesUntil(const QByteArray& last, int timeoutMs = 3000);
    // True when nothing arrives within the time.
    bool quiet(int ms = 300);
    bool connected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }
    // Waits until the peer closes; true if it did.
    bool waitClosed(int timeoutMs = 3000);
    QTcpSocket& socket() { return FSocket; }

private:
    QTcpSocket FSocket;
    QByteArray FBuffer;
};

// Four consecutive loopback addresses per call, walking through
// 127.0.20.1 .. 127.0.29.254: console, stand-alone xNode, the console's
// internal xNode, control port.
struct AddressBlock {
    QHostAddress console, xnode, internalNode, control;
};
AddressBlock NextAddressBlock();

class SimFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { FHost.stop(); }
    // Starts a console (of `kind`) and a stand-alone xNode.
    void startSim(ConsoleKind kind = ConsoleKind::PowerStation, bool animate = false, int speedup = 1);

    AddressBlock FAddr;
    SimulatorHost FHost;
};

} // namespace lumetra::sim::test
