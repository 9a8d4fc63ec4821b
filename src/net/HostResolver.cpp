/*
 * Turns host names or literal addresses into TCP socket addresses, and runs blocking look-ups on a
 * small pool of detached threads. ResolveInBackground queues a job under the queue's mutex and
 * starts a thread only when none is idle and fewer than kLookupThreads exist. Each thread takes
 * jobs in arrival order and calls done() itself, so done() must hand its result on.
 */
#include "HostResolver.h"

#include "Guarded.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <thread>

namespace lumetra::net {

namespace {

// Few threads: look-ups are rare (one per connection attempt to a named
// host, and a connection never has two outstanding).
constexpr int kLookupThreads = 2;

// threads counts started look-up threads, which never end; idle counts those blocked waiting for a
// job, so a new job starts no thread while one is free.
struct TLookupQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    int threads = 0;
    int idle = 0;
};

// Deliberately never destroyed: detached look-up threads may still use it
// while the program exits.
TLookupQueue& Queue() {
    static TLookupQueue* q = new TLookupQueue;
    return *q;
}

void LookupThread(TLookupQueue& q) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> g(q.m);
            ++q.idle;
            q.cv.wait(g, [&] { return !q.jobs.empty(); });
            --q.idle;
            job = std::move(q.jobs.front());
            q.jobs.pop_front();
        }
        Guarded("name look-up", job);
    }
}

} // namespace

bool ParseLiteralAddress(const QString& host, int port, TNetAddress& out) {
    // Trims the host and clears out first, so a false result leaves a zeroed address; IPv4 is
    // tried before IPv6.
    const QByteArray h = host.trimmed().toLatin1();
    out = TNetAddress{};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
    if (::inet_pton(AF_INET, h.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // The port is cut to 16 bits; the line client only starts with ports 1 to 65535.
        v4->sin_port = htons(uint16_t(port));
        out.length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (::inet_pton(AF_INET6, h.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(uint16_t(port));
        out.length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

std::vector<TNetAddress> SystemResolve(const QString& host, int port, QString& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const QByteArray h = host.toUtf8();
    const QByteArray p = QByteArray::number(port);
    const int rc = ::getaddrinfo(h.constData(), p.constData(), &hints, &list);
    std::vector<TNetAddress> out;
    if (rc != 0) {
        error = QString::fromLocal8Bit(::gai_strerror(rc));
        return out;
    }
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        // Entries too large for TNetAddress are skipped; the rest keep the resolver's order, which
        // the line client tries in turn.
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TNetAddress a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        out.push_back(a);
    }
    ::freeaddrinfo(list);
    // The resolver can succeed yet leave nothing after the size filter, so an empty result always
    // comes with an error.
    if (out.empty())
        error = QStringLiteral("no address");
    return out;
}

void ResolveInBackground(TResolveFn resolve, QString host, int port,
                         std::function<void(std::vector<TNetAddress>, QString error)> done) {
    TLookupQueue& q = Queue();
    std::lock_guard<std::mutex> g(q.m);
    q.jobs.push_back([resolve = std::move(resolve), host = std::move(host), port, done = std::move(done)] {
        QString error;
        std::vector<TNetAddress> list = resolve(host, port, error);
        done(std::move(list), error);
    });
    if (q.idle == 0 && q.threads < kLookupThreads) {
        ++q.threads;
        std::thread([&q] { LookupThread(q); }).detach();
    }
    q.cv.notify_one();
}

QString AddressText(const TNetAddress& a) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.storage.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr, text, sizeof text);
    else if (a.storage.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_addr, text,
                    sizeof text);
    // An unknown family leaves the zeroed buffer, which gives an empty string.
    return QString::fromLatin1(text);
}

} // namespace lumetra::net
