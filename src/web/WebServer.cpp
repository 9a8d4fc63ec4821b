/*
 * Serves the configurator over HTTP on libmicrohttpd: the library's two polling threads read each
 * request and call back into Impl, which checks the head, gathers the body and hands the route to
 * a pool of worker threads. A request's TRequestState steps through New, Reading, Working and
 * Answered. Begin checks the head, Receive takes each body chunk, and Finish answers a failure or
 * calls RunRoute, which suspends the connection and queues a job that dispatches, publishes the
 * answer and resumes it. Connection notifications keep per-connection records under connMutex,
 * which Begin reads for its limits and a sweeper thread uses to cut slow requests. Stop answers
 * queued jobs with 503 and joins workers and sweeper before stopping the library.
 */
#include "WebServer.h"

#include "AppService.h"
#include "BackupArchive.h"
#include "RestDispatcher.h"
#include "WebGuards.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QSet>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <QtDebug>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <microhttpd.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumetra::web {

namespace {
using Clock = std::chrono::steady_clock;

// The configurator loads only its own files; stored pictures and answers
// can neither run script nor be framed by another site.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// Routes waiting for a thread beyond this are answered 503 at once.
constexpr size_t kMaxQueuedJobs = 256;
// The multipart reader's window: a part header longer than this is refused.
constexpr size_t kMultipartBuffer = 16 * 1024;
// How often connections are checked against their total time.
constexpr auto kSweepEvery = std::chrono::milliseconds(200);
// Bounds loggedCrowded and loggedSlow, so each kind of warning names at most 256 addresses over
// the server's life.
constexpr int kMaxLoggedAddresses = 256;
// What is still read of a body after it was found too large or malformed,
// so that short ones get their status; longer ones are cut.
constexpr qint64 kDropAfterFailure = 64 * 1024;

// GET, HEAD and OPTIONS are not listed, so they pass the cross-site check unless their path is a
// costly one.
bool IsStateChanging(const QByteArray& m) {
    return m == "POST" || m == "PUT" || m == "DELETE" || m == "PATCH";
}

QString AddressText(const sockaddr* sa) {
    if (!sa)
        return {};
    QHostAddress a(sa);
    bool mapped = false;
    const quint32 v4 = a.toIPv4Address(&mapped);
    if (mapped)
        a = QHostAddress(v4);
    return a.toString();
}

// The address of this end of the socket, which Accepts compares with a literal Host. An invalid
// descriptor or a failed getsockname gives a null address.
QHostAddress LocalAddressOf(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&ss));
}

// Free callback for the heap copy that Send hands the library; it runs when the library is done
// with the response.
void FreeBytes(void* cls) {
    delete static_cast<QByteArray*>(cls);
}

// A request's state across the library's calls: its head, then its body
// arriving, then the route's answer coming back from a worker.
struct TRequestState {
    enum class Phase { New, Reading, Working, Answered };
    // Atomic because a worker stores Answered while the connection's polling thread reads the
    // phase after the resume.
    std::atomic<Phase> phase{Phase::New};
    MHD_Connection* connection = nullptr;
    TWebRequest request;
    TRestDispatcher::TBodyUse use = TRestDispatcher::TBodyUse::Ignored;
    qint64 limit = 0;
    qint64 received = 0;
    // Recorded while the body arrives and answered only in Finish, once the body has ended;
    // writeFailed lets Receive tell a failed file write from a parser error.
    enum class Failure { None, TooLarge, Malformed, WriteFailed } failed = Failure::None;
    qint64 dropAllowance = kDropAfterFailure;
    bool writeFailed = false;
    bool formBody = false;
    // Created in Begin for multipart uploads; destroyed in Finish or, when the request ends before
    // that, by the destructor.
    MHD_PostProcessor* multipart = nullptr;
    // The multipart reader's view of the parts.
    int part = -1;
    bool partHasData = false;
    QByteArray partKey;
    QByteArray partFile;
    std::shared_ptr<TUpload> upload;
    QString workDir;

    // Written by a worker, read by the connection's loop after the resume.
    std::mutex answerMutex;
    TWebResponse answer;

    ~TRequestState() {
        if (multipart)
            MHD_destroy_post_processor(multipart);
    }
};

// What is known of an open connection, for the limits that span requests.
struct TConnection {
    int fd = -1;
    QString address;
    enum class Stage { Head, Body, Working } stage = Stage::Head;
    Clock::time_point since = Clock::now();
    // Set when the sweeper shuts the socket, so each connection is cut and logged once.
    bool cut = false;
    // The current request's path or query held "%00": decoded, it would cut
    // a name short unseen.
    bool nulInTarget = false;
};
} // namespace

struct TWebServer::Impl {
    // Members are initialised in declaration order, so dispatcher and hosts receive the value
    // Bounded returned for options, not the caller's. Moving options below them would hand them an
    // unconstructed member.
    Impl(IAppService& a, TWebServerOptions o)
        : app(a), options(Bounded(std::move(o))), dispatcher(a, options), hosts(options.allowedHosts),
          throttle(TAuthThrottle::TLimits{}) {}

    IAppService& app;
    const TWebServerOptions options;
    TRestDispatcher dispatcher;
    THostPolicy hosts;
    TAuthThrottle throttle;
    MHD_Daemon* daemon = nullptr;
    int port = 0;

    // Routes run here, never on the connections' loops.
    std::mutex jobsMutex;
    std::condition_variable jobsChanged;
    // Each job is told whether to run its route or, at a stop, only answer.
    std::deque<std::function<void(bool)>> jobs;
    bool stopping = false;
    std::vector<std::thread> workers;

    // Open connections, for the per-address numbers and total times.
    std::mutex connMutex;
    std::unordered_map<MHD_Connection*, TConnection> connections;
    // Open connections per client address text, counted up on connect and down on close; an
    // address is removed when its count reaches zero.
    QHash<QString, int> perAddress;
    QSet<QString> loggedCrowded;
    QSet<QString> loggedSlow;
    std::mutex sweepMutex;
    bool sweepStop = false;
    std::condition_variable sweepWake;
    std::thread sweeper;

    std::mutex authMutex;
    QSet<QByteArray> acceptedCredentials; // digests of accepted Authorization values

    std::mutex logMutex;
    // Keyed by the format pointer, not its text: each distinct format the library uses has its own
    // minute.
    std::unordered_map<const char*, Clock::time_point> libraryLogged;

    static size_t OnUnescape(void* cls, MHD_Connection* c, char* text);
    bool TakeNulInTarget(MHD_Connection* c);
    static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char* version, const char* data, size_t* size, void** state);
    static void OnCompleted(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode);
    static void OnConnection(void* cls, MHD_Connection* c, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    static MHD_Result OnPart(void* cls, MHD_ValueKind, const char* key, const char* filename,
                             const char* contentType, const char* encoding, const char* data, uint64_t off,
                             size_t size);
    static void OnLibraryLog(void* cls, const char* format, va_list ap);

    MHD_Result Begin(TRequestState& s, const char* url, const char* method, const char* version);
    MHD_Result Receive(TRequestState& s, const char* data, size_t* size);
    MHD_Result Finish(TRequestState& s);
    MHD_Result Send(MHD_Connection* c, const TWebResponse& r, bool close);
    MHD_Result Refuse(MHD_Connection* c, int status, const QString& text, bool close,
                      const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Suspends the connection and runs the route on a worker; false when the
    // server is stopping or too busy (nothing was suspended then).
    bool RunRoute(TRequestState& s);
    void Work();
    void Sweep();
    void SetStage(MHD_Connection* c, TConnection::Stage stage);
    bool Authorized(const QByteArray& header);
    TWebResponse Dispatch(const TWebRequest& r);
};

namespace {
// Null when the header is absent and empty when it is present but blank; the Host and Origin
// checks treat these two differently.
QByteArray Header(MHD_Connection* c, const char* name) {
    const char* v = MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
    return v ? QByteArray(v) : QByteArray();
}

struct THeaderScan {
    int count = 0;
    int contentLengths = 0;
    QByteArray firstLength;
    bool lengthsDiffer = false;
    int transferEncodings = 0;
    bool badName = false;
    TWebRequest* request = nullptr;
};

// Every line counts toward maxHeaderCount, but only the first value of each lower-cased name is
// kept, for at most 256 names. A repeated Content-Length with the same value is tolerated; a
// different one marks the request.
MHD_Result ScanHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& scan = *static_cast<THeaderScan*>(cls);
    ++scan.count;
    const QByteArray name = QByteArray(key).toLower();
    // "Content-Length :" and folded names are how two parsers come to
    // disagree on where a request ends.
    for (char ch : name)
        if (ch <= ' ' || ch == 0x7f)
            scan.badName = true;
    if (name == "content-length") {
        const QByteArray v = QByteArray(value ? value : "").trimmed();
        if (scan.contentLengths++ == 0)
            scan.firstLength = v;
        else if (v != scan.firstLength)
            scan.lengthsDiffer = true;
    } else if (name == "transfer-encoding") {
        ++scan.transferEncodings;
    }
    if (scan.request && !scan.request->headers.contains(name) && scan.request->headers.size() < 256)
        scan.request->headers.insert(name, QByteArray(value ? value : ""));
    return MHD_YES;
}

// The first value of each query name wins, for at most 256 names.
MHD_Result ScanArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& r = *static_cast<TWebRequest*>(cls);
    const QString k = QString::fromUtf8(key ? key : "");
    if (!r.params.contains(k) && r.params.size() < 256)
        r.params.insert(k, QString::fromUtf8(value ? value : ""));
    return MHD_YES;
}

// -1: no length given; -2: not a number.
qint64 DeclaredLength(const QByteArray& v) {
    if (v.isNull())
        return -1;
    bool ok = false;
    const qint64 n = v.trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -2;
}
} // namespace

// The body is copied to the heap and owned by the library through FreeBytes; when the response
// cannot be created, the copy is freed here. Destroying the response after queueing releases only
// this function's hold on it.
MHD_Result TWebServer::Impl::Send(MHD_Connection* c, const TWebResponse& r, bool close) {
    auto* bytes = new QByteArray(r.body);
    MHD_Response* res = MHD_create_response_from_buffer_with_free_callback_cls(
        size_t(bytes->size()), bytes->data(), &FreeBytes, bytes);
    if (!res) {
        delete bytes;
        return MHD_NO;
    }
    // An empty body without a type gets no Content-Type; a body without a type is labelled
    // application/octet-stream, which with nosniff keeps the browser from guessing.
    if (!r.body.isEmpty() || !r.contentType.isEmpty())
        MHD_add_response_header(res, "Content-Type",
                                r.contentType.isEmpty() ? "application/octet-stream"
                                                        : r.contentType.constData());
    // The route's own headers go first, then the fixed protective headers are added to every
    // answer.
    for (const auto& [k, v] : r.headers)
        MHD_add_response_header(res, k.constData(), v.constData());
    MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(res, "X-Frame-Options", "DENY");
    MHD_add_response_header(res, "Content-Security-Policy", kContentSecurityPolicy);
    MHD_add_response_header(res, "Referrer-Policy", "same-origin");
    // The body was not read: the connection cannot carry another request.
    if (close)
        MHD_add_response_header(res, "Connection", "close");
    const MHD_Result ok = MHD_queue_response(c, unsigned(r.status), res);
    MHD_destroy_response(res);
    return ok;
}

MHD_Result TWebServer::Impl::Refuse(MHD_Connection* c, int status, const QString& text, bool close,
                                    const QList<QPair<QByteArray, QByteArray>>& headers) {
    TWebResponse r = TWebResponse::Status(status, text);
    r.headers = headers;
    return Send(c, r, close);
}

// An empty passwordHash lets every request through. Only the part after the first colon is
// checked, so "admin:secret" and ":secret" pass alike when the password is secret.
bool TWebServer::Impl::Authorized(const QByteArray& header) {
    if (options.passwordHash.isEmpty())
        return true;
    if (!header.startsWith("Basic ") || header.size() > 1024)
        return false;
    // Deriving the key is slow on purpose; a credential once accepted is
    // remembered by its digest only.
    const QByteArray digest = QCryptographicHash::hash(header, QCryptographicHash::Sha256);
    {
        std::lock_guard<std::mutex> g(authMutex);
        if (acceptedCredentials.contains(digest))
            return true;
    }
    const QByteArray decoded = QByteArray::fromBase64(header.mid(6).trimmed());
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0)
        return false;
    if (!VerifyPassword(QString::fromUtf8(decoded.mid(colon + 1)), options.passwordHash))
        return false;
    std::lock_guard<std::mutex> g(authMutex);
    // The cache is emptied whole when it holds 32 digests, so the 33rd accepted credential makes
    // every earlier one go through the slow check again.
    if (acceptedCredentials.size() >= 32)
        acceptedCredentials.clear();
    acceptedCredentials.insert(digest);
    return true;
}

// A route's exception becomes a logged 500 instead of escaping the worker, so the job still
// publishes an answer and resumes its connection.
TWebResponse TWebServer::Impl::Dispatch(const TWebRequest& r) {
    try {
        return dispatcher.Handle(r);
    } catch (const std::exception& e) {
        qWarning().noquote() << "web:" << r.method << r.path << "failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "web:" << r.method << r.path << "failed with an unknown exception";
    }
    return TWebResponse::Status(500, QStringLiteral("Internal error"));
}

// A connection without a record is ignored. Resetting since makes each stage's time-out count from
// that stage's start.
void TWebServer::Impl::SetStage(MHD_Connection* c, TConnection::Stage stage) {
    std::lock_guard<std::mutex> g(connMutex);
    const auto it = connections.find(c);
    if (it == connections.end())
        return;
    it->second.stage = stage;
    it->second.since = Clock::now();
}

// The raw target is checked before MHD_http_unescape decodes it in place, where "%00" would become
// a NUL byte that ends the C string early. The flag waits on the connection's record until Begin
// takes it.
size_t TWebServer::Impl::OnUnescape(void* cls, MHD_Connection* c, char* text) {
    auto& self = *static_cast<Impl*>(cls);
    if (std::strstr(text, "%00")) {
        std::lock_guard<std::mutex> g(self.connMutex);
        if (const auto it = self.connections.find(c); it != self.connections.end())
            it->second.nulInTarget = true;
    }
    return MHD_http_unescape(text);
}

bool TWebServer::Impl::TakeNulInTarget(MHD_Connection* c) {
    std::lock_guard<std::mutex> g(connMutex);
    const auto it = connections.find(c);
    if (it == connections.end())
        return false;
    // Cleared on reading, so the next request on a kept-alive connection starts without it.
    return std::exchange(it->second.nulInTarget, false);
}

// The library calls this several times for one request: first with no state, then once per body
// chunk, then with size zero at the body's end, and again after a resume. The phase decides which
// step runs; the state is freed in OnCompleted.
MHD_Result TWebServer::Impl::OnRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                       const char* version, const char* data, size_t* size, void** state) {
    auto& self = *static_cast<Impl*>(cls);
    if (!*state) {
        auto* fresh = new TRequestState;
        fresh->connection = c;
        *state = fresh;
    }
    auto& s = *static_cast<TRequestState*>(*state);
    switch (s.phase.load()) {
    case TRequestState::Phase::New:
        return self.Begin(s, url, method, version);
    case TRequestState::Phase::Reading:
        // Size zero while Reading means the body has ended, or that there was none.
        if (*size > 0)
            return self.Receive(s, data, size);
        return self.Finish(s);
    case TRequestState::Phase::Working:
        // Woken before the answer is there: nothing to do yet.
        *size = 0;
        return MHD_YES;
    case TRequestState::Phase::Answered: {
        TWebResponse answer;
        {
            std::lock_guard<std::mutex> g(s.answerMutex);
            answer = std::move(s.answer);
        }
        return self.Send(c, answer, false);
    }
    }
    return MHD_NO;
}

// Checks run in this order, each refused with the connection closed: connection counts 503, line
// length 414, NUL in target 400, header count 431, framing 400, host 421, password 429 or 401,
// cross-site 403, then body limits 413, 415 and 411.
MHD_Result TWebServer::Impl::Begin(TRequestState& s, const char* url, const char* method,
                                   const char* version) {
    MHD_Connection* c = s.connection;
    TWebRequest r;
    r.method = QByteArray(method ? method : "");
    r.path = QString::fromUtf8(url ? url : "");
    THeaderScan scan;
    scan.request = &r;
    MHD_get_connection_values(c, MHD_HEADER_KIND, &ScanHeader, &scan);
    MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &ScanArgument, &r);

    const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    const QString client = info ? AddressText(info->client_addr) : QString();
    const auto* fdInfo = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    const int fd = fdInfo ? int(fdInfo->connect_fd) : -1;

    const qint64 length = DeclaredLength(r.Header("content-length"));
    const bool chunked = scan.transferEncodings > 0;
    const bool hasBody = chunked || length > 0;

    // Too many connections: this one is told to come back, and closed.
    {
        int mine = 0;
        size_t all = 0;
        {
            std::lock_guard<std::mutex> g(connMutex);
            mine = perAddress.value(client);
            all = connections.size();
        }
        // Both counts include this connection, added when it opened: with maxConnectionsPerAddress
        // 4, requests on a fifth connection from one address get 503.
        if (mine > options.maxConnectionsPerAddress || all > size_t(options.maxConnections))
            return Refuse(c, 503, QStringLiteral("Too many connections; try again shortly"), true,
                          {{"Retry-After", "5"}});
    }
    // The 4 covers the two spaces and the line end: "GET /api/x HTTP/1.1" counts 3 + 6 + 8 + 4 =
    // 21 bytes.
    const qsizetype lineBytes =
        r.method.size() + qsizetype(strlen(url ? url : "")) + qsizetype(strlen(version ? version : "")) + 4;
    if (lineBytes > options.maxRequestLineBytes || r.path.size() > options.maxPathLength)
        return Refuse(c, 414, QStringLiteral("Request line too long"), true);
    if (TakeNulInTarget(c))
        return Refuse(c, 400, QStringLiteral("The request target holds a NUL character"), true);
    if (scan.count > options.maxHeaderCount)
        return Refuse(c, 431, QStringLiteral("More than %1 header lines").arg(options.maxHeaderCount), true);
    // Forms in which this server and a proxy in front of it could read a
    // different end of the request.
    if (scan.badName || scan.lengthsDiffer || scan.transferEncodings > 1 ||
        (chunked && scan.contentLengths > 0) || length == -2 ||
        (chunked && r.Header("transfer-encoding").trimmed().toLower() != QByteArrayLiteral("chunked")))
        return Refuse(c, 400, QStringLiteral("Malformed request framing"), true);

    // Taken from the library directly so that an absent header stays null, which Accepts lets
    // through.
    const QByteArray host = Header(c, "Host");
    if (!hosts.Accepts(host, LocalAddressOf(fd))) {
        const QString name = THostPolicy::NameOf(host).left(200);
        if (hosts.FirstRefusalOf(name))
            qWarning().noquote() << "web: refused requests for the host name" << name << "from" << client
                                 << "(not one of this tablet's names; add it to \"allowedHosts\" in web.json "
                                    "if it is)";
        return Refuse(c, 421, QStringLiteral("This server does not answer for that host name"), true);
    }

    const bool api = r.path.startsWith(QStringLiteral("/api"));
    if (api && !options.passwordHash.isEmpty()) {
        // A waiting address is refused before its credentials are read, so even the right password
        // gets 429 until the wait ends. A wait of 1500 ms is reported as 2 s, and anything under a
        // second as 1 s.
        if (const auto wait = throttle.Wait(client)) {
            const qint64 seconds = std::max<qint64>(1, (wait->count() + 999) / 1000);
            return Refuse(c, 429, QStringLiteral("Too many wrong passwords; try again in %1 s").arg(seconds),
                          true, {{"Retry-After", QByteArray::number(seconds)}});
        }
        const QByteArray credentials = r.Header("authorization");
        if (!Authorized(credentials)) {
            // A request without Authorization gets 401 but costs no failure, so loading the page
            // does not use up the free tries.
            if (!credentials.isEmpty()) {
                const auto [failures, delay] = throttle.Failed(client);
                qWarning().noquote() << "web: wrong password from" << client << "(" << failures
                                     << "in a row; next try accepted in" << delay.count() << "ms)";
            }
            // The configurator asks for the password in its own dialog: a
            // Basic challenge would make the browser stop the request for its
            // prompt.
            const bool configurator = r.Header("x-requested-with") == "XMLHttpRequest";
            return Refuse(c, 401, QStringLiteral("Password required"), true,
                          {{"WWW-Authenticate",
                            configurator ? QByteArray("Lumetra realm=\"Lumetra\"")
                                         : QByteArray("Basic realm=\"Lumetra\", charset=\"UTF-8\"")}});
        }
        // Any accepted password clears the address's failures.
        throttle.Succeeded(client);
    }

    // A page of another site may make the browser send requests here: those
    // that change something, and those that cost the tablet work (previews,
    // backups), are refused when the browser says where they come from.
    const QByteArray origin = r.Header("origin");
    const QByteArray fetchSite = r.Header("sec-fetch-site").trimmed().toLower();
    // Behind a TLS proxy the configurator's own origin is https.
    const auto sameAs = [&](const char* scheme) {
        return origin.trimmed().compare(QByteArray(scheme) + host.trimmed(), Qt::CaseInsensitive) == 0;
    };
    const bool foreignOrigin =
        !origin.isNull() && (host.isNull() || !(sameAs("http://") || sameAs("https://")));
    // "same-site" is refused as well, so another port or subdomain of the same site counts as
    // foreign.
    const bool crossSite = fetchSite == "cross-site" || fetchSite == "same-site";
    const bool costly =
        r.path.startsWith(QStringLiteral("/api/preview")) || r.path.startsWith(QStringLiteral("/api/backup"));
    if ((IsStateChanging(r.method) || costly) && (foreignOrigin || crossSite))
        return Refuse(c, 403, QStringLiteral("Cross-site request refused"), true);

    s.workDir = app.WorkDir();
    s.use = dispatcher.BodyUse(r.method, r.path);
    // The limit follows the route's body use, so only upload routes get maxUploadBytes.
    s.limit = s.use == TRestDispatcher::TBodyUse::Upload ? options.maxUploadBytes : options.maxBodyBytes;
    if (hasBody) {
        // A declared length over the limit is refused before any body byte is read; chunked bodies
        // are limited in Receive instead.
        if (length > s.limit)
            return Refuse(c, 413, QStringLiteral("Request body larger than %1 bytes").arg(s.limit), true);
        const QByteArray coding = r.Header("content-encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity")
            return Refuse(c, 415, QStringLiteral("Request bodies cannot be compressed"), true);
        if (s.use == TRestDispatcher::TBodyUse::Upload) {
            // A declared length keeps an upload's reading bounded from the
            // start.
            if (chunked || length < 0)
                return Refuse(c, 411, QStringLiteral("Uploads need a Content-Length"), true);
            const QByteArray type = r.Header("content-type").trimmed().toLower();
            // An upload with another content type gets no multipart reader and is kept in memory
            // in request.body, still bounded by maxUploadBytes.
            if (type.startsWith("multipart/form-data")) {
                r.multipart = true;
                s.multipart = MHD_create_post_processor(c, kMultipartBuffer, &OnPart, &s);
                if (!s.multipart)
                    return Refuse(c, 400, QStringLiteral("Malformed multipart body"), true);
            }
        } else {
            s.formBody =
                r.Header("content-type").trimmed().toLower().startsWith("application/x-www-form-urlencoded");
        }
        // Only requests with a body enter the Body stage; the others keep counting against the
        // head time-out until RunRoute.
        SetStage(c, TConnection::Stage::Body);
    }
    s.request = std::move(r);
    s.phase = TRequestState::Phase::Reading;
    return MHD_YES;
}

// The reader calls this once per piece of a field's value, with the offset into that value. A new
// part is recognised by offset zero after data or a changed field or file name: a second field
// "note" at offset 0 becomes part 1 and is ignored. Part 0 without a file name stores nothing.
// MHD_NO makes MHD_post_process fail, which Receive records.
MHD_Result TWebServer::Impl::OnPart(void* cls, MHD_ValueKind, const char* key, const char* filename,
                                    const char*, const char*, const char* data, uint64_t off, size_t size) {
    auto& s = *static_cast<TRequestState*>(cls);
    const QByteArray k(key ? key : "");
    const QByteArray f(filename ? filename : "");
    // Only the first part counts; the reader names each part's field and
    // file and restarts its offset at zero.
    const bool newPart = s.part < 0 || (off == 0 && (s.partHasData || k != s.partKey || f != s.partFile));
    if (newPart) {
        ++s.part;
        s.partHasData = false;
        s.partKey = k;
        s.partFile = f;
        if (s.part == 0 && filename) {
            s.upload = std::make_shared<TUpload>();
            s.upload->fileName = QString::fromUtf8(f);
            // Beside its target folders, so that moving it in place is one
            // rename.
            s.upload->file =
                std::make_shared<QTemporaryFile>(QDir(s.workDir).filePath(QStringLiteral(".upload-XXXXXX")));
            if (!s.upload->file->open()) {
                s.writeFailed = true;
                return MHD_NO;
            }
        }
    }
    if (size > 0)
        s.partHasData = true;
    if (s.part == 0 && s.upload && size > 0) {
        if (s.upload->file->write(data, qint64(size)) != qint64(size)) {
            s.writeFailed = true;
            return MHD_NO;
        }
        s.upload->size += qint64(size);
    }
    return MHD_YES;
}

// Setting *size to zero tells the library every byte was taken. After a failure the next 64 KiB
// are read and dropped; once more arrives, MHD_NO drops the connection and the client gets no
// status.
MHD_Result TWebServer::Impl::Receive(TRequestState& s, const char* data, size_t* size) {
    const size_t n = *size;
    *size = 0;
    if (s.failed != TRequestState::Failure::None) {
        // The library lets an answer go out only once the body has ended: a
        // little more is read and dropped for it, then the connection is cut.
        s.dropAllowance -= qint64(n);
        return s.dropAllowance >= 0 ? MHD_YES : MHD_NO;
    }
    s.received += qint64(n);
    // Counts every byte received, so a chunked body that never declared a length is stopped at the
    // same limit.
    if (s.received > s.limit) {
        s.failed = TRequestState::Failure::TooLarge;
        return MHD_YES;
    }
    if (s.multipart) {
        if (MHD_post_process(s.multipart, data, n) != MHD_YES)
            s.failed =
                s.writeFailed ? TRequestState::Failure::WriteFailed : TRequestState::Failure::Malformed;
        return MHD_YES;
    }
    if (s.use == TRestDispatcher::TBodyUse::Ignored)
        return MHD_YES; // read so that the connection stays usable, never kept
    s.request.body.append(data, qsizetype(n));
    return MHD_YES;
}

MHD_Result TWebServer::Impl::Finish(TRequestState& s) {
    if (s.failed != TRequestState::Failure::None)
        s.upload.reset();
    switch (s.failed) {
    case TRequestState::Failure::None:
        break;
    case TRequestState::Failure::TooLarge:
        return Refuse(s.connection, 413, QStringLiteral("Request body larger than %1 bytes").arg(s.limit),
                      true);
    case TRequestState::Failure::Malformed:
        return Refuse(s.connection, 400, QStringLiteral("Malformed multipart body"), true);
    case TRequestState::Failure::WriteFailed:
        return Refuse(s.connection, 500, QStringLiteral("Couldn't store the upload"), true);
    }
    if (s.multipart) {
        MHD_destroy_post_processor(s.multipart);
        s.multipart = nullptr;
        if (s.upload) {
            // Flushed so that bytes held in the file object's buffer reach the file before a route
            // reads or renames it by name.
            s.upload->file->flush();
            s.request.upload = s.upload;
        }
    }
    if (s.formBody) {
        // Body fields are added only where the query has no parameter of that name, so the URL's
        // value wins; the raw body stays in request.body.
        const QUrlQuery form(QString::fromUtf8(s.request.body));
        for (const auto& [k, v] : form.queryItems(QUrl::FullyDecoded))
            if (!s.request.params.contains(k))
                s.request.params.insert(k, v);
    }
    if (!RunRoute(s))
        return Refuse(s.connection, 503, QStringLiteral("The server is busy or closing"), true,
                      {{"Retry-After", "2"}});
    return MHD_YES;
}

bool TWebServer::Impl::RunRoute(TRequestState& s) {
    // The check, the phase change, the suspension and the queueing all happen under jobsMutex, so
    // Stop cannot set stopping between the check and the queueing, and every queued job is then
    // answered. The Working stage keeps the sweeper off the connection while the route runs.
    std::unique_lock<std::mutex> lock(jobsMutex);
    if (stopping || jobs.size() >= kMaxQueuedJobs)
        return false;
    s.phase = TRequestState::Phase::Working;
    SetStage(s.connection, TConnection::Stage::Working);
    MHD_suspend_connection(s.connection);
    TRequestState* state = &s;
    jobs.emplace_back([this, state](bool run) {
        TWebResponse answer = run ? Dispatch(state->request)
                                  : TWebResponse::Status(503, QStringLiteral("The server is closing"));
        // An upload the route did not move in place is gone before the
        // client hears the answer.
        state->request.upload.reset();
        state->upload.reset();
        // Nothing of the state is touched once the answer is published: the
        // connection's loop may finish and free it from then on.
        MHD_Connection* connection = state->connection;
        {
            std::lock_guard<std::mutex> g(state->answerMutex);
            state->answer = std::move(answer);
        }
        // Stored after the answer, so the polling thread that sees Answered finds it; the resume
        // comes last.
        state->phase = TRequestState::Phase::Answered;
        MHD_resume_connection(connection);
    });
    jobsChanged.notify_one();
    return true;
}

// A worker leaves only when stopping is set and the queue is empty. Jobs still queued at a stop
// each run with run false, answer 503 and resume their connection; a job taken earlier runs its
// route to the end.
void TWebServer::Impl::Work() {
    for (;;) {
        std::function<void(bool)> job;
        bool run = true;
        {
            std::unique_lock<std::mutex> lock(jobsMutex);
            jobsChanged.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return;
            job = std::move(jobs.front());
            jobs.pop_front();
            run = !stopping;
        }
        job(run);
    }
}

// wait_for returns true only when sweepStop was set; a time-out means a scan. Connections in the
// Working stage are never cut here, so a route's own time is not limited. With a head time-out of
// 10000 ms, a head started 10.1 s ago is cut at the next scan, at most 200 ms later.
void TWebServer::Impl::Sweep() {
    std::unique_lock<std::mutex> lock(sweepMutex);
    for (;;) {
        if (sweepWake.wait_for(lock, kSweepEvery, [this] { return sweepStop; }))
            break;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> g(connMutex);
        for (auto& [c, conn] : connections) {
            if (conn.cut || conn.stage == TConnection::Stage::Working)
                continue;
            const bool head = conn.stage == TConnection::Stage::Head;
            const auto allowed =
                std::chrono::milliseconds(head ? options.headTimeoutMs : options.bodyTimeoutMs);
            if (now - conn.since < allowed)
                continue;
            // The library's own time-out is renewed by every byte; a client
            // that trickles is cut here. The library sees the end of the
            // stream and closes the connection itself.
            conn.cut = true;
            ::shutdown(conn.fd, SHUT_RDWR);
            if (loggedSlow.size() < kMaxLoggedAddresses && !loggedSlow.contains(conn.address)) {
                loggedSlow.insert(conn.address);
                qWarning().noquote() << "web: closed a connection from" << conn.address
                                     << "that took more than" << allowed.count() << "ms for a request"
                                     << (head ? "head" : "body") << "(said once per address)";
            }
        }
    }
}

// Called after every request, refused ones included; freeing the state here lets the next request
// on the connection start from New.
void TWebServer::Impl::OnCompleted(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode) {
    auto& self = *static_cast<Impl*>(cls);
    delete static_cast<TRequestState*>(*state);
    *state = nullptr;
    // A kept-alive connection now waits for its next request head.
    self.SetStage(c, TConnection::Stage::Head);
}

void TWebServer::Impl::OnConnection(void* cls, MHD_Connection* c, void**,
                                    MHD_ConnectionNotificationCode code) {
    auto& self = *static_cast<Impl*>(cls);
    std::lock_guard<std::mutex> g(self.connMutex);
    // Connections are counted even above the limit; the refusal comes from Begin, so such a client
    // gets a 503 instead of a bare close. Any other notification code is taken as the end of the
    // connection.
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        TConnection conn;
        const auto* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        conn.address = info ? AddressText(info->client_addr) : QString();
        const auto* fdInfo = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        conn.fd = fdInfo ? int(fdInfo->connect_fd) : -1;
        const int n = ++self.perAddress[conn.address];
        if (n > self.options.maxConnectionsPerAddress && self.loggedCrowded.size() < kMaxLoggedAddresses &&
            !self.loggedCrowded.contains(conn.address)) {
            self.loggedCrowded.insert(conn.address);
            qWarning().noquote()
                << "web:" << conn.address << "holds more than" << self.options.maxConnectionsPerAddress
                << "connections; further requests from it are answered 503 (said once per address)";
        }
        self.connections.emplace(c, std::move(conn));
        return;
    }
    const auto it = self.connections.find(c);
    if (it == self.connections.end())
        return;
    if (--self.perAddress[it->second.address] <= 0)
        self.perAddress.remove(it->second.address);
    self.connections.erase(it);
}

// The va_list is read only when the message is printed; messages longer than 511 characters are
// cut by vsnprintf.
void TWebServer::Impl::OnLibraryLog(void* cls, const char* format, va_list ap) {
    auto& self = *static_cast<Impl*>(cls);
    // The library says the same thing for every connection it turns away:
    // each message once a minute at most.
    {
        std::lock_guard<std::mutex> g(self.logMutex);
        const auto now = Clock::now();
        auto& last = self.libraryLogged[format];
        if (last != Clock::time_point{} && now - last < std::chrono::minutes(1))
            return;
        last = now;
    }
    char line[512];
    std::vsnprintf(line, sizeof line, format, ap);
    qWarning().noquote() << "web:" << QString::fromLocal8Bit(line).trimmed();
}

TWebServer::TWebServer(IAppService& app, TWebServerOptions options)
    : d(std::make_unique<Impl>(app, std::move(options))) {}

TWebServer::~TWebServer() {
    Stop();
}

// Returns true at once while already running. Leftovers of interrupted uploads, backups and
// restores are removed before any request can arrive. An empty address listens on every IPv4
// interface; an IPv6 literal selects an IPv6 socket.
bool TWebServer::Start(QString* error) {
    if (d->daemon)
        return true;
    if (const int n = RemoveInterruptedLeftovers(d->app.WorkDir()))
        qInfo("web: removed %d file(s) left by uploads, backups or restores that were cut off", n);
    const TWebServerOptions& o = d->options;

    const QString addressText = o.address.isEmpty() ? QStringLiteral("0.0.0.0") : o.address;
    QHostAddress address;
    if (!address.setAddress(addressText)) {
        if (error)
            *error = QStringLiteral("cannot open %1:%2: not an IP address").arg(addressText).arg(o.port);
        return false;
    }
    sockaddr_storage bind{};
    unsigned flags =
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&bind);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(quint16(o.port));
        const Q_IPV6ADDR raw = address.toIPv6Address();
        std::memcpy(&a6->sin6_addr, &raw, sizeof raw);
        flags |= MHD_USE_IPv6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&bind);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(quint16(o.port));
        a4->sin_addr.s_addr = htonl(address.toIPv4Address());
    }

    {
        // Cleared so that a server started again after Stop accepts routes once more.
        std::lock_guard<std::mutex> g(d->jobsMutex);
        d->stopping = false;
    }
    {
        std::lock_guard<std::mutex> g(d->sweepMutex);
        d->sweepStop = false;
    }
    // Cleared so that a failure that sets no errno reads "refused" rather than an older error.
    errno = 0;
    // The logger comes first, so that what the library says about the other
    // options reaches the program's log.
    const auto fn = [](auto* f) { return reinterpret_cast<intptr_t>(f); };
    // The library admits more connections than the server's own limits, up to twice
    // maxConnectionsPerAddress per address, so those above Begin's limits still get a 503 with
    // Retry-After; only those beyond the library's limits are turned away by the library itself.
    // readTimeoutMs is rounded down to whole seconds, at least 1: 2500 gives 2 s.
    MHD_OptionItem items[] = {
        {MHD_OPTION_EXTERNAL_LOGGER, fn(&Impl::OnLibraryLog), d.get()},
        {MHD_OPTION_SOCK_ADDR, 0, &bind},
        {MHD_OPTION_THREAD_POOL_SIZE, 2, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, o.maxConnections + o.maxConnectionsPerAddress, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, 2 * o.maxConnectionsPerAddress, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, o.maxHeaderBytes, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, std::max(1, o.readTimeoutMs / 1000), nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, 511, nullptr},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_UNESCAPE_CALLBACK, fn(&Impl::OnUnescape), d.get()},
        {MHD_OPTION_NOTIFY_COMPLETED, fn(&Impl::OnCompleted), d.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, fn(&Impl::OnConnection), d.get()},
        {MHD_OPTION_END, 0, nullptr},
    };
    d->daemon = MHD_start_daemon(flags, quint16(o.port), nullptr, nullptr, &Impl::OnRequest, d.get(),
                                 MHD_OPTION_ARRAY, items, MHD_OPTION_END);
    if (!d->daemon) {
        const int err = errno;
        if (error)
            *error = QStringLiteral("cannot open %1:%2: %3")
                         .arg(addressText)
                         .arg(o.port)
                         .arg(err ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("refused"));
        return false;
    }
    const auto* info = MHD_get_daemon_info(d->daemon, MHD_DAEMON_INFO_BIND_PORT);
    // With port 0 the system picks a free port, which is read back here.
    d->port = info ? int(info->port) : o.port;
    // Between 1 and 64 worker threads run routes, apart from the library's two polling threads.
    const int threads = std::clamp(o.threads, 1, 64);
    for (int i = 0; i < threads; ++i)
        d->workers.emplace_back([this] { d->Work(); });
    d->sweeper = std::thread([this] { d->Sweep(); });
    return true;
}

// Workers are joined first, so every queued job has answered and resumed its connection, and
// routes already running have finished. The sweeper stops next, and only then is the library
// stopped.
void TWebServer::Stop() {
    if (!d->daemon)
        return;
    {
        // Requests already handed to a route still get their answer; those
        // queued get a 503, so that every suspended connection is resumed
        // before the library is stopped.
        std::lock_guard<std::mutex> g(d->jobsMutex);
        d->stopping = true;
    }
    {
        std::lock_guard<std::mutex> g(d->sweepMutex);
        d->sweepStop = true;
    }
    d->jobsChanged.notify_all();
    d->sweepWake.notify_all();
    for (auto& t : d->workers)
        if (t.joinable())
            t.join();
    d->workers.clear();
    if (d->sweeper.joinable())
        d->sweeper.join();
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
}

bool TWebServer::IsRunning() const {
    return d->daemon != nullptr;
}

// The port actually bound; 0 before the first successful Start.
int TWebServer::Port() const {
    return d->port;
}

const TWebServerOptions& TWebServer::Options() const {
    return d->options;
}

} // namespace lumetra::web
