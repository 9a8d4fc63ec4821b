/*
 * Runs one bounded HTTP GET at a time over libcurl's multi interface, capping body and header
 * sizes and the connect, total and idle times, and lets another thread cancel it. Handles are
 * created lazily by Prepare, reused by later Get calls and dropped after any failure. Cancel sets
 * a flag that Get checks before starting and on each turn of its poll loop, and it wakes a waiting
 * poll; the flag holds until Resume clears it. The outcome comes back as a Result with a status, a
 * body and a failure kind.
 */
#include "BoundedHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace {

void GlobalInit() {
    static std::once_flag once;
    // libcurl's global setup runs once per process, from the first constructor, before any handle
    // exists.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one exchange gathers, handed to libcurl's callbacks.
struct Gather {
    QByteArray body;
    qint64 headerBytes = 0;
    qint64 maxBody = 0;
    qint64 maxHeader = 0;
    bool tooLarge = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* g = static_cast<Gather*>(user);
    const size_t n = size * count;
    // Example with a 1000-byte cap: 900 bytes held plus a 200-byte chunk is refused, while a chunk
    // that brings the total to exactly 1000 is kept.
    if (g->body.size() + qint64(n) > g->maxBody) {
        // A chunked body announces no length: the cap is kept here, as the
        // bytes arrive. Taking less than offered ends the transfer.
        g->tooLarge = true;
        return 0;
    }
    g->body.append(data, qsizetype(n));
    return n;
}

size_t OnHeader(char*, size_t size, size_t count, void* user) {
    auto* g = static_cast<Gather*>(user);
    const size_t n = size * count;
    // Counted over all header lines received in the exchange, not per line.
    g->headerBytes += qint64(n);
    if (g->headerBytes > g->maxHeader) {
        g->tooLarge = true;
        return 0;
    }
    return n;
}

} // namespace

struct TBoundedHttp::Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

TBoundedHttp::TBoundedHttp(Limits limits) : FLimits(limits) {
    GlobalInit();
}

TBoundedHttp::~TBoundedHttp() {
    Drop();
}

void TBoundedHttp::Cancel() {
    // The flag stays set after this call, so every Get returns Cancelled at once until Resume.
    FCancelled.store(true);
    std::lock_guard<std::mutex> g(FMutex);
    if (FHandles)
        curl_multi_wakeup(FHandles->multi);
}

void TBoundedHttp::Resume() {
    FCancelled.store(false);
}

bool TBoundedHttp::Prepare() {
    std::lock_guard<std::mutex> g(FMutex);
    if (FHandles)
        return true;
    auto* h = new Handles;
    h->multi = curl_multi_init();
    h->easy = curl_easy_init();
    // If either handle fails, both are released and nothing is kept, so the next Get tries again.
    if (!h->multi || !h->easy) {
        if (h->easy)
            curl_easy_cleanup(h->easy);
        if (h->multi)
            curl_multi_cleanup(h->multi);
        delete h;
        return false;
    }
    FHandles = h;
    return true;
}

void TBoundedHttp::Drop() {
    std::lock_guard<std::mutex> g(FMutex);
    if (!FHandles)
        return;
    curl_easy_cleanup(FHandles->easy);
    curl_multi_cleanup(FHandles->multi);
    delete FHandles;
    FHandles = nullptr;
}

TBoundedHttp::Result TBoundedHttp::Get(const QString& url) {
    Result r;
    if (FCancelled.load()) {
        r.failure = Failure::Cancelled;
        r.error = QStringLiteral("cancelled");
        return r;
    }
    if (!Prepare()) {
        r.failure = Failure::Transport;
        r.error = QStringLiteral("the HTTP client could not be set up");
        return r;
    }
    CURL* easy = FHandles->easy;
    CURLM* multi = FHandles->multi;
    Gather gather;
    gather.maxBody = FLimits.maxBodyBytes;
    gather.maxHeader = FLimits.maxHeaderBytes;
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray target = url.toUtf8();
    curl_easy_setopt(easy, CURLOPT_URL, target.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // The device is reached directly, whatever proxy the environment names.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(FLimits.connectTimeoutMs));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(FLimits.exchangeTimeoutMs));
    // A peer that sends nothing for the read time-out ends the exchange
    // (libcurl counts this in whole seconds).
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Example: readTimeoutMs 2500 rounds up to 3 s, and anything up to 1000, zero included, gives
    // 1 s.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (FLimits.readTimeoutMs + 999) / 1000)));
    // Rejects at once an answer whose announced length exceeds the cap; OnBody covers answers that
    // announce none.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(FLimits.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &gather);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &gather);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);

    CURLcode code = CURLE_OK;
    bool cancelled = false;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
    } else {
        int running = 1;
        // Each turn checks the cancel flag, lets libcurl make progress and then waits up to 200 ms
        // for activity or for a wakeup from Cancel.
        while (running > 0) {
            if (FCancelled.load()) {
                cancelled = true;
                break;
            }
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                code = CURLE_FAILED_INIT;
                break;
            }
            if (running > 0)
                curl_multi_poll(multi, nullptr, 0, 200, nullptr);
        }
        int left = 0;
        // The transfer's own result code is read from the finished-transfer messages.
        while (CURLMsg* m = curl_multi_info_read(multi, &left))
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy)
                code = m->data.result;
        long status = 0;
        // The status is read even on failure; it stays 0 if no response line arrived.
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        r.status = int(status);
        // Removed so the same handle can be added again on the next Get.
        curl_multi_remove_handle(multi, easy);
    }
    // The callbacks' data lives on this stack frame only.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);

    // Cancellation wins over every other outcome, then the size caps, then time-outs, then any
    // other transport error.
    if (cancelled) {
        r.failure = Failure::Cancelled;
        r.error = QStringLiteral("cancelled");
    } else if (gather.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.failure = Failure::TooLarge;
        r.error = QStringLiteral("answer larger than %1 bytes").arg(FLimits.maxBodyBytes);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        r.failure = Failure::TimedOut;
        r.error = QStringLiteral("timed out: %1").arg(QString::fromUtf8(errorText));
    } else if (code != CURLE_OK) {
        r.failure = Failure::Transport;
        // Falls back to libcurl's text for the code when the error buffer stayed empty.
        r.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    }
    if (r.failure != Failure::None) {
        // The connection is in an unknown state: the next exchange opens a
        // new one.
        r.body.clear();
        Drop();
        return r;
    }
    r.body = std::move(gather.body);
    return r;
}
