#pragma once
// Name look-ups off the caller's thread. getaddrinfo cannot be cancelled and
// an unreachable name server holds it for many seconds; the connection waits
// for the answer only as long as it chooses and forgets it afterwards, so a
// stop or a reload never waits on a name server.

#include <QString>
#include <functional>
#include <sys/socket.h>
#include <vector>

struct TNetAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

namespace lumetra::net {

// The addresses of host:port (TCP), empty with `error` set when there are none.
using TResolveFn = std::function<std::vector<TNetAddress>(const QString& host, int port, QString& error)>;

// Blocking look-up through the system resolver.
std::vector<TNetAddress> SystemResolve(const QString& host, int port, QString& error);

// A literal IPv4 or IPv6 address needs no look-up: true and `out` filled.
bool ParseLiteralAddress(const QString& host, int port, TNetAddress& out);

// Runs resolve(host, port) on one of a few shared look-up threads and hands
// the outcome to done() on that thread. The threads are never joined: a
// look-up stuck in the system resolver must not hold up the program's exit.
void ResolveInBackground(TResolveFn resolve, QString host, int port,
                         std::function<void(std::vector<TNetAddress>, QString error)> done);

// Printable form of an address ("127.0.0.1", "::1").
QString AddressText(const TNetAddress& a);

} // namespace lumetra::net
