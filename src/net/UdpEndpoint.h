#pragma once
// A UDP socket bound to one local port, with a receive thread of its own.
// Datagrams are handed to a callback on that thread; sending never blocks
// (a datagram the kernel cannot take at once is dropped, as UDP may).
// IPv4, addresses in host byte order.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace lumetra::net {

class TUdpEndpoint {
public:
    // (payload, sender address, sender port), on the receive thread.
    using Handler = std::function<void(const QByteArray&, uint32_t, uint16_t)>;

    TUdpEndpoint() = default;
    ~TUdpEndpoint();
    TUdpEndpoint(const TUdpEndpoint&) = delete;
    TUdpEndpoint& operator=(const TUdpEndpoint&) = delete;

    // Binds `bindAddress`:`port` (port 0 picks a free one) and starts the
    // receive thread. False, with the system's message, when it cannot.
    bool Open(uint32_t bindAddress, uint16_t port, Handler onDatagram, QString* error);
    // Asks the receive thread to end without waiting for it: it reads no
    // further datagram once the handler in progress returns. Any thread.
    void RequestStop();
    // Stops and joins the receive thread, closes the socket. Idempotent; not
    // to be called from the handler.
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    uint16_t LocalPort() const { return FLocalPort; }

    // Any thread. False when the datagram was not sent.
    bool SendTo(uint32_t address, uint16_t port, const QByteArray& payload);

    static uint32_t ParseIPv4(const QString& text, bool* ok);
    static QString FormatIPv4(uint32_t address);

private:
    void ReceiveLoop();

    int FFd = -1;
    int FWake = -1; // eventfd that ends the receive loop
    uint16_t FLocalPort = 0;
    Handler FHandler;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

} // namespace lumetra::net
