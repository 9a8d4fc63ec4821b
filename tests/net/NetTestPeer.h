#pragma once
// Blocking socket helpers for the transport tests: a listener on a loopback
// address the test drives step by step, from its own thread.

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumetra::test {

// A TCP listener on a loopback address; Port() tells the port.
class TestListener {
public:
    // port 0: one the system chooses. receiveBuffer > 0: the receive buffer of
    // accepted connections (small ones make a stalled reader fill up fast).
    explicit TestListener(const char* address, int port = 0, int receiveBuffer = 0);
    ~TestListener();
    int Port() const { return FPort; }
    int Fd() const { return FFd; }
    // The next connection, -1 after timeoutMs.
    int Accept(int timeoutMs = 5000);

private:
    int FFd = -1;
    int FPort = 0;
};

// A port on `address` that refuses connections (bound, never listening).
class RefusingPort {
public:
    explicit RefusingPort(const char* address);
    ~RefusingPort();
    int Port() const { return FPort; }

private:
    int FFd = -1;
    int FPort = 0;
};

// Connects (blocking) to address:port; -1 on failure.
int ConnectTo(const char* address, int port);
// Reads whatever arrives within timeoutMs (until the peer closes); closed tells whether it did.
QByteArray ReadFor(int fd, int timeoutMs, bool* closed = nullptr);
bool SendAll(int fd, const QByteArray& bytes);
// Reads until `count` lines (LF-ended, CR removed) arrived or the time ran out.
QList<QByteArray> ReadLines(int fd, int count, int timeoutMs = 5000);
// True when the peer closed (EOF or reset) within timeoutMs; data is discarded.
bool WaitClosed(int fd, int timeoutMs = 5000);
// Descriptors open in this process.
int OpenDescriptors();
// Threads of this process.
int ThreadCount();

} // namespace lumetra::test
