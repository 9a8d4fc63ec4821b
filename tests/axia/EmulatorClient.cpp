/*
 * Keeps one TCP connection to the emulator and collects its CR LF terminated replies into a list
 * that only grows. Drain pulls whatever bytes are ready without blocking and moves complete lines
 * from the buffer into the list. Lines, WaitLines and Exchange each call Drain before they read
 * the list.
 */
#include "EmulatorClient.h"

#include "TestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::test {

EmulatorClient::~EmulatorClient() {
    Close();
}

bool EmulatorClient::Connect(const QString& address, int port) {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.toLatin1().constData(), &sa.sin_addr);
    return ::connect(FFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

void EmulatorClient::Close() {
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

bool EmulatorClient::Send(const QByteArray& line) {
    const QByteArray bytes = line + "\n";
    return ::send(FFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void EmulatorClient::Drain() {
    char chunk[4096];
    for (;;) {
        // With MSG_DONTWAIT, recv returns -1 when nothing is waiting and 0 when the emulator
        // closed; either ends the loop, so Drain never blocks.
        const ssize_t n = ::recv(FFd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0)
            break;
        FBuffer.append(chunk, n);
    }
    // Only complete lines leave the buffer: "A\r\nB" yields "A" and keeps "B" in FBuffer until its
    // CR LF arrives.
    for (qsizetype nl = FBuffer.indexOf("\r\n"); nl >= 0; nl = FBuffer.indexOf("\r\n")) {
        FLines << QString::fromLatin1(FBuffer.left(nl));
        FBuffer.remove(0, nl + 2);
    }
}

QStringList EmulatorClient::Lines() {
    Drain();
    return FLines;
}

QStringList EmulatorClient::WaitLines(int count, int timeoutMs) {
    WaitFor(
        [&] {
            Drain();
            return FLines.size() >= count;
        },
        timeoutMs);
    return FLines;
}

QStringList EmulatorClient::Exchange(const QByteArray& line) {
    // The list is never cleared, so the count taken before sending is where the reply will start.
    const int before = Lines().size();
    Send(line);
    Send("Get AppControl FaderList");
    WaitFor([&] {
        Drain();
        // The GET's fixed answer marks the end; everything after `before` up to it is the reply to
        // `line`.
        return FLines.mid(before).contains(QStringLiteral("INDI AppControl FaderList=[]"));
    });
    QStringList got = FLines.mid(before);
    got.removeAll(QStringLiteral("INDI AppControl FaderList=[]"));
    return got;
}

} // namespace lumetra::test
