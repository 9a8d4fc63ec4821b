/*
 * Binds an IPv4 datagram socket and runs a receive thread that polls it together with an eventfd.
 * Each datagram is copied out and passed to the handler with the sender's address and port in host
 * order. RequestStop raises a flag and signals the eventfd, and Close joins the thread before
 * closing either descriptor, so the loop never polls a closed one. Open begins with Close, so an
 * endpoint can be opened again.
 */
#include "UdpEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::net {

namespace {
// Datagrams read per wake-up before the stop request is looked at again.
constexpr int kDrainBatch = 64;
} // namespace

TUdpEndpoint::~TUdpEndpoint() {
    Close();
}

bool TUdpEndpoint::Open(uint32_t bindAddress, uint16_t port, Handler onDatagram, QString* error) {
    Close();
    // The message is built before anything is closed, so errno still belongs to the call that
    // failed; whatever was opened so far is then closed and reset to -1.
    auto fail = [&](const char* what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        if (FFd >= 0)
            ::close(FFd);
        if (FWake >= 0)
            ::close(FWake);
        FFd = FWake = -1;
        return false;
    };
    FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FFd < 0)
        return fail("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(bindAddress);
    a.sin_port = htons(port);
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return fail("bind");
    socklen_t len = sizeof a;
    // With port 0 the kernel picks the port, and getsockname reads it back for LocalPort.
    if (::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        FLocalPort = ntohs(a.sin_port);
    FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWake < 0)
        return fail("eventfd");
    FHandler = std::move(onDatagram);
    // Cleared before the thread starts, so a stop left over from an earlier Close does not end the
    // new loop at once.
    FStopping.store(false);
    FThread = std::thread([this] { ReceiveLoop(); });
    return true;
}

void TUdpEndpoint::RequestStop() {
    FStopping.store(true);
    const uint64_t one = 1;
    if (FWake >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(FWake, &one, sizeof one);
    }
}

void TUdpEndpoint::Close() {
    if (FThread.joinable()) {
        RequestStop();
        FThread.join();
    }
    if (FFd >= 0)
        ::close(FFd);
    if (FWake >= 0)
        ::close(FWake);
    FFd = FWake = -1;
    FHandler = nullptr;
}

bool TUdpEndpoint::SendTo(uint32_t address, uint16_t port, const QByteArray& payload) {
    if (FFd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    const ssize_t n = ::sendto(FFd, payload.constData(), static_cast<size_t>(payload.size()), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&a), sizeof a);
    // True only when the whole payload went out; with MSG_DONTWAIT a full send buffer makes sendto
    // fail instead of wait.
    return n == payload.size();
}

void TUdpEndpoint::ReceiveLoop() {
    // The largest payload a UDP datagram over IPv4 can carry.
    QByteArray buf(65507, Qt::Uninitialized);
    pollfd fds[2] = {{FFd, POLLIN, 0}, {FWake, POLLIN, 0}};
    while (!FStopping.load()) {
        // No timeout: only a datagram or the eventfd wakes it.
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            // Any other poll error ends the receive thread without a report.
            return;
        }
        // A stop signal wins over pending datagrams; the eventfd is left unread because the loop
        // ends here and Close closes it.
        if (fds[1].revents != 0)
            return;
        // Drain a bounded batch, then look at the stop request again: a
        // peer that sends without pause must not hold a Close for as long
        // as it keeps sending.
        for (int k = 0; k < kDrainBatch && !FStopping.load(); ++k) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(FFd, buf.data(), static_cast<size_t>(buf.size()), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                break; // EAGAIN, or an ICMP error reported on the socket: nothing to read
            if (FHandler)
                FHandler(QByteArray(buf.constData(), n), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        }
    }
}

uint32_t TUdpEndpoint::ParseIPv4(const QString& text, bool* ok) {
    in_addr a{};
    // Surrounding whitespace is trimmed, and only dotted-quad IPv4 text is accepted.
    const bool good = ::inet_pton(AF_INET, text.trimmed().toLatin1().constData(), &a) == 1;
    if (ok)
        *ok = good;
    return good ? ntohl(a.s_addr) : 0;
}

// Highest byte first: 0x0A000001 gives 10.0.0.1.
QString TUdpEndpoint::FormatIPv4(uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

} // namespace lumetra::net
