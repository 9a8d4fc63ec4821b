#include "AxiaProtocolReader.h"

#include "AxiaLineGrammar.h"
#include "Guarded.h"
#include "UiDispatch.h"

#include <QElapsedTimer>
#include <QStringDecoder>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kConnectTimeoutMs = 1000;
constexpr int kReadSliceMs = 500;
constexpr int kSocketTimeoutMs = 2000;
constexpr int kKeepAliveSeconds = 1;
// A connection that stayed up this long counts as a success and the retry
// pause starts again from zero; shorter ones (a peer that accepts and closes
// at once) keep growing it, so such a peer cannot make the loop spin.
constexpr int kHealthyConnectionMs = 1000;
// A peer that never sends a line end cannot make the buffer grow without end.
constexpr qsizetype kMaxLineBytes = 4 * 1024 * 1024;

QString DecodeLine(const QByteArray& raw) {
    // Lines are ASCII in practice; accept UTF-8 and fall back to Latin-1 for
    // names typed on devices that use an 8-bit code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(raw);
    if (!utf8.hasError())
        return s;
    return QString::fromLatin1(raw);
}

void SetTimeout(int fd, int option, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

} // namespace

TAxiaProtocolReader::TAxiaProtocolReader(const QString& threadName)
    : FName(threadName), FLock(MakeNamedLock(QStringLiteral("Socket Writer"))) {
    FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FThread.reset(QThread::create([this] { Execute(); }));
    FThread->setObjectName(FName);
}

TAxiaProtocolReader::~TAxiaProtocolReader() {
    Terminate();
    WaitFor();
    Disconnect();
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

int TAxiaProtocolReader::RetryDelayMs(int failures) {
    if (failures <= 1)
        return 0;
    int delay = 50;
    for (int i = 2; i < failures && delay < 2000; ++i)
        delay *= 2;
    return std::min(delay, 2000);
}

void TAxiaProtocolReader::Start() {
    if (FStarted.exchange(true))
        return;
    FThread->start(QThread::HighPriority);
}

void TAxiaProtocolReader::Terminate() {
    FTerminated.store(true);
    if (FWakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FWakeFd, &one, sizeof one);
    }
}

void TAxiaProtocolReader::WaitFor() {
    if (!FStarted.load())
        return;
    FThread->wait();
    while (!FExited.load(std::memory_order_acquire))
        QThread::yieldCurrentThread();
}

bool TAxiaProtocolReader::WriteCommand(const QString& data) {
    if (!FLock)
        return false;
    const QByteArray bytes = data.toUtf8() + "\r\n";
    TWriteGuard g(*FLock);
    // The reader swaps connections under this same lock, so the descriptor
    // seen here cannot be closed or reused while the line goes out.
    if (FSocket < 0)
        return false;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(FSocket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

void TAxiaProtocolReader::SetConnectedState(bool value) {
    // Owners log in from OnConnected; the flag only turns true afterwards.
    if (value) {
        if (FOnConnected)
            FOnConnected(this);
    } else {
        if (FOnDisconnected)
            FOnDisconnected(this);
    }
    FConnected.store(value, std::memory_order_release);
}

void TAxiaProtocolReader::Disconnect() {
    {
        TWriteGuard g(*FLock);
        if (FSocket >= 0) {
            ::shutdown(FSocket, SHUT_RDWR);
            ::close(FSocket);
            FSocket = -1;
        }
    }
    FConnected.store(false, std::memory_order_release);
}

int TAxiaProtocolReader::WaitReadable(int fd, int ms) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, ms);
    if (FTerminated.load())
        return -1;
    if (n == 0 || (n < 0 && errno == EINTR))
        return 0;
    if (n < 0)
        return -1;
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

void TAxiaProtocolReader::PauseMs(int ms) {
    if (ms <= 0)
        return;
    QElapsedTimer t;
    t.start();
    while (!FTerminated.load()) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return;
        pollfd wake{FWakeFd, POLLIN, 0};
        ::poll(&wake, 1, int(left));
    }
}

bool TAxiaProtocolReader::ConnectOnce() {
    Disconnect();
    if (FHost.isEmpty() || FPort <= 0 || FPort > 65535)
        return false;
    SetConnectedState(false);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray host = FHost.toUtf8();
    const QByteArray port = QByteArray::number(FPort);
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &list) != 0 || list == nullptr)
        return false;

    int fd = -1;
    for (addrinfo* ai = list; ai != nullptr && fd < 0 && !FTerminated.load(); ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {FWakeFd, POLLIN, 0}};
            if (::poll(fds, 2, kConnectTimeoutMs) > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                int err = 0;
                socklen_t len = sizeof err;
                ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
        }
        if (!ok) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0)
        return false;

    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetTimeout(fd, SO_RCVTIMEO, kSocketTimeoutMs);
    // Bounds how long a writer can hold the lock on a peer that stopped reading.
    SetTimeout(fd, SO_SNDTIMEO, kSocketTimeoutMs);
    const int on = 1;
    const int ka = kKeepAliveSeconds;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &ka, sizeof ka);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &ka, sizeof ka);
    {
        TWriteGuard g(*FLock);
        FSocket = fd;
    }
    try {
        SetConnectedState(true);
    } catch (...) {
        lumetra::ReportFailure(QStringLiteral("%1: connection handler").arg(FName));
        Disconnect();
        return false;
    }
    return true;
}

void TAxiaProtocolReader::Execute() {
    int failures = 0;
    QByteArray buffer;
    char chunk[16384];
    while (!FTerminated.load()) {
        PauseMs(RetryDelayMs(failures));
        if (FTerminated.load())
            break;
        if (!ConnectOnce()) {
            ++failures;
            continue;
        }
        QElapsedTimer up;
        up.start();
        buffer.clear();
        const int fd = FSocket; // only this thread replaces it
        bool alive = true;
        while (alive && !FTerminated.load()) {
            const int r = WaitReadable(fd, kReadSliceMs);
            if (r == 0)
                continue;
            if (r < 0)
                break;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                break;
            buffer.append(chunk, n);
            qsizetype start = 0;
            for (;;) {
                const qsizetype lf = buffer.indexOf('\n', start);
                if (lf < 0)
                    break;
                const QByteArray raw = buffer.mid(start, lf - start);
                start = lf + 1;
                if (!FOnCommand)
                    continue;
                const QString line = lumetra::axia::TrimControl(DecodeLine(raw));
                if (line.isEmpty())
                    continue;
                try {
                    if (FSynchronized)
                        RunOnUiAndWait([this, &line] { FOnCommand(this, line); }, &FTerminated);
                    else
                        FOnCommand(this, line);
                } catch (...) {
                    // A handler that fails leaves the session in an unknown
                    // state: start over with a fresh connection and login.
                    lumetra::ReportFailure(QStringLiteral("%1: line handler").arg(FName));
                    alive = false;
                    break;
                }
                if (FTerminated.load())
                    break;
            }
            buffer.remove(0, start);
            if (buffer.size() > kMaxLineBytes)
                alive = false;
        }
        Disconnect();
        if (up.elapsed() >= kHealthyConnectionMs)
            failures = 0;
        else
            ++failures;
    }
    Disconnect();
    FExited.store(true, std::memory_order_release);
}
