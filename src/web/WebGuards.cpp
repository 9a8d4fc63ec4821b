/*
 * Implements the request guards declared beside it, plus a check of picture type by content.
 * THostPolicy fixes its accepted names in the constructor and matches each Host header's name
 * against them. For a literal address it checks loopback, the address the client reached,
 * configured addresses and the machine's interfaces, whose list is reread at most every five
 * seconds. TAuthThrottle keeps one entry per client address whose failure count sets a doubling
 * wait. TPreviewGate runs one drawing at a time with one request queued behind it, lets identical
 * requests share that one's result, and spaces drawing starts by a fixed gap.
 */
#include "WebGuards.h"

#include <QCryptographicHash>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>
#include <algorithm>
#include <thread>

namespace lumetra::web {

namespace {
TSteadyClock OrSteady(TSteadyClock clock) {
    if (clock)
        return clock;
    return [] { return std::chrono::steady_clock::now(); };
}

// Normalises a name for comparison: " Tablet.. " becomes "tablet", because trimming and
// lower-casing come first and every trailing dot is then dropped.
QString Lower(QString s) {
    s = s.trimmed().toLower();
    // "tablet." names the same host as "tablet".
    while (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

// Interfaces come and go (DHCP, a VPN): the list is read again when an
// address is not found in it, at most this often.
constexpr auto kOwnAddressesRefresh = std::chrono::seconds(5);
// Caps FLoggedRefusals: once 256 names are recorded, FirstRefusalOf reports no further name as
// new, so a stream of invented host names cannot grow the set.
constexpr int kMaxLoggedRefusals = 256;
} // namespace

// Entries of `allowedHosts` go through NameOf like a Host header, so "Tablet:2080" is stored as
// the name "tablet" and "[fe80::1]" as an address. Entries that parse as an address are compared
// only as addresses, the rest only as names.
THostPolicy::THostPolicy(const QStringList& allowedHosts) {
    FNames.insert(QStringLiteral("localhost"));
    const QString host = Lower(QSysInfo::machineHostName());
    if (!host.isEmpty()) {
        FNames.insert(host);
        FNames.insert(host + QStringLiteral(".local"));
    }
    const QString domain = Lower(QHostInfo::localDomainName());
    if (!host.isEmpty() && !domain.isEmpty())
        FNames.insert(host + u'.' + domain);
    for (const QString& extra : allowedHosts) {
        const QString name = NameOf(extra.toUtf8());
        if (name.isEmpty())
            continue;
        QHostAddress a;
        if (a.setAddress(name))
            FExtraAddresses.append(a);
        else
            FNames.insert(name);
    }
}

QString THostPolicy::NameOf(const QByteArray& hostHeader) {
    QString h = QString::fromUtf8(hostHeader).trimmed();
    if (h.startsWith(u'[')) {
        const qsizetype end = h.indexOf(u']');
        return end < 0 ? QString() : Lower(h.mid(1, end - 1));
    }
    // One colon: a port follows. More than one: a bare IPv6 address.
    if (h.count(u':') == 1)
        h = h.left(h.indexOf(u':'));
    return Lower(h);
}

// Runs with FMutex held by Accepts. A miss in the cached list rereads the interfaces only when
// they were never read or the last read is at least five seconds old. A stream of unknown
// addresses therefore costs one interface scan per five seconds, and within that window an address
// that has just appeared is refused.
bool THostPolicy::IsOwnAddress(const QHostAddress& a) {
    const auto same = [&a](const QHostAddress& b) { return a.isEqual(b, QHostAddress::TolerantConversion); };
    if (std::any_of(FOwnAddresses.cbegin(), FOwnAddresses.cend(), same))
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (FOwnRead != std::chrono::steady_clock::time_point{} && now - FOwnRead < kOwnAddressesRefresh)
        return false;
    FOwnRead = now;
    FOwnAddresses = QNetworkInterface::allAddresses();
    return std::any_of(FOwnAddresses.cbegin(), FOwnAddresses.cend(), same);
}

// Loopback and the address the connection actually reached are accepted without the lock. Other
// addresses and all names are checked under FMutex, because IsOwnAddress rewrites its cache. A
// literal address is never looked up among the names.
bool THostPolicy::Accepts(const QByteArray& hostHeader, const QHostAddress& local) {
    if (hostHeader.isNull())
        return true;
    const QString name = NameOf(hostHeader);
    // A header that is present but blank has no name and is refused, unlike an absent one.
    if (name.isEmpty())
        return false;
    QHostAddress a;
    // Scope ids ("fe80::1%eth0") are not part of a Host header.
    if (a.setAddress(name)) {
        if (a.isLoopback() || a.isEqual(local, QHostAddress::TolerantConversion))
            return true;
        std::lock_guard<std::mutex> g(FMutex);
        const auto same = [&a](const QHostAddress& b) {
            return a.isEqual(b, QHostAddress::TolerantConversion);
        };
        return std::any_of(FExtraAddresses.cbegin(), FExtraAddresses.cend(), same) || IsOwnAddress(a);
    }
    std::lock_guard<std::mutex> g(FMutex);
    return FNames.contains(name);
}

bool THostPolicy::FirstRefusalOf(const QString& name) {
    std::lock_guard<std::mutex> g(FMutex);
    if (FLoggedRefusals.contains(name) || FLoggedRefusals.size() >= kMaxLoggedRefusals)
        return false;
    FLoggedRefusals.insert(name);
    return true;
}

TAuthThrottle::TAuthThrottle(TLimits limits, TSteadyClock clock)
    : FLimits(limits), FClock(OrSteady(std::move(clock))) {}

// No entry, or a wait that has run out, means the address may try now. The rest is rounded up, so
// 0.2 ms still left reports 1 ms rather than zero.
std::optional<std::chrono::milliseconds> TAuthThrottle::Wait(const QString& address) {
    std::lock_guard<std::mutex> g(FMutex);
    const auto it = FEntries.constFind(address);
    if (it == FEntries.cend())
        return std::nullopt;
    const auto now = FClock();
    if (now >= it->until)
        return std::nullopt;
    return std::chrono::ceil<std::chrono::milliseconds>(it->until - now);
}

// With the default limits the first three failures cost nothing; the fourth waits 1000 ms, then
// 2000, 4000, 8000 and 16000. The ninth would wait 32000 ms but is capped at 30000. Capping the
// doublings at 30 keeps the shift and the product within 64 bits.
std::pair<int, std::chrono::milliseconds> TAuthThrottle::Failed(const QString& address) {
    std::lock_guard<std::mutex> g(FMutex);
    const auto now = FClock();
    if (!FEntries.contains(address) && FEntries.size() >= FLimits.maxAddresses) {
        // Forget the addresses that may try again anyway; if every one still
        // waits, the oldest failure is forgotten.
        for (auto it = FEntries.begin(); it != FEntries.end();)
            it = it->until <= now ? FEntries.erase(it) : std::next(it);
        if (FEntries.size() >= FLimits.maxAddresses) {
            auto oldest =
                std::min_element(FEntries.begin(), FEntries.end(),
                                 [](const TEntry& a, const TEntry& b) { return a.until < b.until; });
            FEntries.erase(oldest);
        }
    }
    TEntry& e = FEntries[address];
    ++e.failures;
    std::chrono::milliseconds delay{0};
    if (e.failures > FLimits.freeFailures) {
        const int doublings = std::min(e.failures - FLimits.freeFailures - 1, 30);
        const auto grown = FLimits.firstDelay * (qint64(1) << doublings);
        delay = std::min<std::chrono::milliseconds>(grown, FLimits.maxDelay);
        e.until = now + delay;
    }
    return {e.failures, delay};
}

void TAuthThrottle::Succeeded(const QString& address) {
    std::lock_guard<std::mutex> g(FMutex);
    FEntries.remove(address);
}

// perSecond is clamped to 1..1000 and the gap is whole milliseconds: 3 gives 333 ms, 7 gives 142
// ms, 0 or less gives 1000 ms.
TPreviewGate::TPreviewGate(int perSecond, TSteadyClock clock)
    : FGap(std::chrono::milliseconds(1000 / std::clamp(perSecond, 1, 1000))),
      FClock(OrSteady(std::move(clock))) {}

int TPreviewGate::Drawn() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FDrawn;
}

TPreviewGate::TResult TPreviewGate::Draw(const QByteArray& layout,
                                         const std::function<QByteArray(QString*)>& draw) {
    const QByteArray key = QCryptographicHash::hash(layout, QCryptographicHash::Sha256);
    std::unique_lock<std::mutex> lock(FMutex);
    std::shared_ptr<TPending> mine;
    // The single waiting slot is taken: an identical layout joins it, anything else is answered
    // busy at once instead of queueing.
    if (FWaiting) {
        // The same layout already queued: its drawing answers this one too.
        if (FWaiting->key == key && FWaiting->sharers < kMaxSharers) {
            const std::shared_ptr<TPending> shared = FWaiting;
            ++shared->sharers;
            FChanged.wait(lock, [&] { return shared->done; });
            return shared->result;
        }
        TResult busy;
        busy.busy = true;
        return busy;
    }
    if (FDrawing) {
        mine = std::make_shared<TPending>();
        mine->key = key;
        FWaiting = mine;
        FChanged.wait(lock, [&] { return !FDrawing; });
        FWaiting.reset();
    }
    FDrawing = true;
    const auto earliest = FLastStart + FGap;
    // The gap is measured between starts. With a 333 ms gap and the last start at t=1000 ms, a
    // drawing ready at t=1100 ms sleeps 233 ms. FDrawing stays true while it sleeps with the lock
    // released, so arrivals meanwhile queue or are refused.
    if (FLastStart != std::chrono::steady_clock::time_point{} && FClock() < earliest) {
        const auto pause = earliest - FClock();
        lock.unlock();
        std::this_thread::sleep_for(pause);
        lock.lock();
    }
    FLastStart = FClock();
    // The drawing runs without the lock, so Drawn and new arrivals are not held up by it.
    lock.unlock();

    TResult result;
    result.png = draw(&result.error);

    lock.lock();
    FDrawing = false;
    ++FDrawn;
    if (mine) {
        mine->result = result;
        mine->done = true;
    }
    // Wakes both the sharers waiting for done and a request queued for the drawing to end.
    FChanged.notify_all();
    return result;
}

// Only the leading signature bytes are compared, so the first few bytes of a file are enough to
// classify it.
QByteArray PictureTypeOf(const QByteArray& head) {
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (head.startsWith("\xff\xd8\xff"))
        return "image/jpeg";
    return {};
}

} // namespace lumetra::web
