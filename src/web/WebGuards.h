#pragma once
// What the server checks before a request reaches a route: that it was meant
// for this tablet (Host), that a password guesser is slowed down without
// locking anyone else out, and that previews drawn on the UI thread cannot be
// fired faster than the pages can afford. Each is plain logic with an
// injectable clock, tested without sockets.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumetra::web {

using TSteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// A DNS name an attacker controls can point at the tablet (DNS rebinding):
// the browser then treats the tablet as the attacker's own site. Only names
// that are the tablet's own are served.
class THostPolicy {
public:
    // `allowedHosts`: extra names or addresses from the settings.
    explicit THostPolicy(const QStringList& allowedHosts);

    // `hostHeader` as sent ("tablet:2080", "[::1]:2080"); `local` the address
    // the client reached. An absent header (HTTP/1.0 tools) is accepted: a
    // browser always sends one.
    bool Accepts(const QByteArray& hostHeader, const QHostAddress& local);

    // The name part of a Host header, lower case, without port or brackets.
    static QString NameOf(const QByteArray& hostHeader);

    // True the first time a refused name is seen (bounded), for logging once.
    bool FirstRefusalOf(const QString& name);

private:
    bool IsOwnAddress(const QHostAddress& a);

    std::mutex FMutex;
    QSet<QString> FNames;
    QList<QHostAddress> FExtraAddresses;
    QList<QHostAddress> FOwnAddresses;
    std::chrono::steady_clock::time_point FOwnRead{};
    QSet<QString> FLoggedRefusals;
};

// Failed passwords per client address: a few are free, then each next try
// from that address waits twice as long as the one before, up to a cap. The
// check costs nothing while an address waits, so a guesser neither learns
// anything nor takes the server's time from the engineer.
class TAuthThrottle {
public:
    struct TLimits {
        int freeFailures = 3;
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds maxDelay{30000};
        int maxAddresses = 4096;
    };
    explicit TAuthThrottle(TLimits limits, TSteadyClock clock = {});

    // How long the address must still wait; nothing when it may try now.
    std::optional<std::chrono::milliseconds> Wait(const QString& address);
    // A wrong password: the failures so far and the wait before the next try.
    std::pair<int, std::chrono::milliseconds> Failed(const QString& address);
    void Succeeded(const QString& address);

private:
    struct TEntry {
        int failures = 0;
        std::chrono::steady_clock::time_point until{};
    };
    TLimits FLimits;
    TSteadyClock FClock;
    std::mutex FMutex;
    QHash<QString, TEntry> FEntries;
};

// Previews are drawn by the real page builder on the UI thread. One at a
// time; a request for a layout already waiting shares that drawing; at most
// `perSecond` drawings start in any second; anyone else is told to come back.
class TPreviewGate {
public:
    struct TResult {
        QByteArray png;
        QString error;
        bool busy = false; // refused: another drawing is waiting
    };
    TPreviewGate(int perSecond, TSteadyClock clock = {});

    // Runs `draw` for `layout` under the gate, or shares the result of an
    // identical request already waiting. Blocks the calling server thread
    // (never the UI thread) for at most one drawing and the rate's gap.
    TResult Draw(const QByteArray& layout, const std::function<QByteArray(QString*)>& draw);

    int Drawn() const;

private:
    struct TPending {
        QByteArray key;
        bool done = false;
        int sharers = 0;
        TResult result;
    };
    static constexpr int kMaxSharers = 4;
    const std::chrono::milliseconds FGap;
    TSteadyClock FClock;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    bool FDrawing = false;
    std::shared_ptr<TPending> FWaiting; // the one request queued behind the drawing
    std::chrono::steady_clock::time_point FLastStart{};
    int FDrawn = 0;
};

// The picture type of stored bytes, from their content alone: "image/png",
// "image/jpeg", or empty for anything else.
QByteArray PictureTypeOf(const QByteArray& head);

} // namespace lumetra::web
