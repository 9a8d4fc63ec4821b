#include "WebServer.h"

#include "AppService.h"
#include "BackupArchive.h"
#include "RestDispatcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSet>
#include <QTemporaryFile>
#include <QUrlQuery>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace lumetra::web {

namespace {
using HR = httplib::Server::HandlerResponse;

QString ToQ(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool IsStateChanging(const std::string& m) {
    return m == "POST" || m == "PUT" || m == "DELETE" || m == "PATCH";
}

// Methods whose body the library reads itself (and hands to the content
// reader handlers); any other body is left unread and the connection closed.
bool ReadsBody(const std::string& m) {
    return m == "POST" || m == "PUT" || m == "PATCH";
}

bool IsChunked(const httplib::Request& req) {
    return QByteArray::fromStdString(req.get_header_value("Transfer-Encoding")).toLower().contains("chunked");
}

// -1: no length given; -2: not a number.
qint64 DeclaredLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length"))
        return -1;
    bool ok = false;
    const qint64 n =
        QByteArray::fromStdString(req.get_header_value("Content-Length")).trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -2;
}

void Answer(httplib::Response& res, const TWebResponse& r) {
    res.status = r.status;
    for (const auto& [k, v] : r.headers)
        res.set_header(k.toStdString(), v.toStdString());
    if (!r.body.isEmpty())
        res.set_content(r.body.constData(), size_t(r.body.size()),
                        r.contentType.isEmpty() ? std::string("application/octet-stream")
                                                : r.contentType.toStdString());
}

void Refuse(httplib::Response& res, int status, const QString& text, bool close) {
    Answer(res, TWebResponse::Status(status, text));
    // The body was not read: the connection cannot carry another request.
    if (close)
        res.set_header("Connection", "close");
}
} // namespace

struct TWebServer::Impl {
    Impl(IAppService& a, TWebServerOptions o) : app(a), dispatcher(a, o), options(std::move(o)) {}

    IAppService& app;
    TRestDispatcher dispatcher;
    const TWebServerOptions options;
    httplib::Server server;
    std::thread listener;
    int port = 0;
    bool started = false;

    std::mutex authMutex;
    QSet<QByteArray> acceptedCredentials; // digests of accepted Authorization values

    bool Authorized(const httplib::Request& req);
    bool SameOrigin(const httplib::Request& req) const;
    HR PreRoute(const httplib::Request& req, httplib::Response& res);
    void WithBody(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    TWebRequest Base(const httplib::Request& req) const;
    void Dispatch(const TWebRequest& r, httplib::Response& res);
};

bool TWebServer::Impl::Authorized(const httplib::Request& req) {
    if (options.passwordHash.isEmpty())
        return true;
    const QByteArray header = QByteArray::fromStdString(req.get_header_value("Authorization"));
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
    if (acceptedCredentials.size() >= 32)
        acceptedCredentials.clear();
    acceptedCredentials.insert(digest);
    return true;
}

bool TWebServer::Impl::SameOrigin(const httplib::Request& req) const {
    // Browsers name the page a request comes from; other clients (playout
    // systems, scripts) send no Origin and are not browsers being abused.
    if (!req.has_header("Origin"))
        return true;
    const QString origin = ToQ(req.get_header_value("Origin")).trimmed();
    const QString host = ToQ(req.get_header_value("Host")).trimmed();
    return !host.isEmpty() && origin.compare(QStringLiteral("http://") + host, Qt::CaseInsensitive) == 0;
}

TWebRequest TWebServer::Impl::Base(const httplib::Request& req) const {
    TWebRequest r;
    r.method = QByteArray::fromStdString(req.method);
    r.path = ToQ(req.path);
    for (const auto& [k, v] : req.params)
        if (!r.params.contains(ToQ(k)))
            r.params.insert(ToQ(k), ToQ(v));
    for (const auto& [k, v] : req.headers) {
        const QByteArray name = QByteArray::fromStdString(k).toLower();
        if (!r.headers.contains(name))
            r.headers.insert(name, QByteArray::fromStdString(v));
    }
    return r;
}

void TWebServer::Impl::Dispatch(const TWebRequest& r, httplib::Response& res) {
    try {
        Answer(res, dispatcher.Handle(r));
    } catch (const std::exception& e) {
        qWarning().noquote() << "web:" << r.method << r.path << "failed:" << e.what();
        Answer(res, TWebResponse::Status(500, QStringLiteral("Internal error")));
    }
}

HR TWebServer::Impl::PreRoute(const httplib::Request& req, httplib::Response& res) {
    const qint64 length = DeclaredLength(req);
    const bool chunked = IsChunked(req);
    const bool hasBody = chunked || length > 0;
    if (req.path.size() > size_t(options.maxPathLength)) {
        Refuse(res, 414, QStringLiteral("Path too long"), hasBody);
        return HR::Handled;
    }
    if (length == -2) {
        Refuse(res, 400, QStringLiteral("Bad Content-Length"), true);
        return HR::Handled;
    }
    const QString path = ToQ(req.path);
    if (path.startsWith(QStringLiteral("/api")) && !Authorized(req)) {
        Refuse(res, 401, QStringLiteral("Password required"), hasBody);
        // The configurator asks for the password in its own dialog: a Basic
        // challenge would make the browser stop the request for its prompt.
        const bool configurator = req.get_header_value("X-Requested-With") == "XMLHttpRequest";
        res.set_header("WWW-Authenticate", configurator ? "Lumetra realm=\"Lumetra\""
                                                        : "Basic realm=\"Lumetra\", charset=\"UTF-8\"");
        return HR::Handled;
    }
    if (IsStateChanging(req.method) && !SameOrigin(req)) {
        Refuse(res, 403, QStringLiteral("Cross-site request refused"), hasBody);
        return HR::Handled;
    }
    const QByteArray method = QByteArray::fromStdString(req.method);
    const auto use = dispatcher.BodyUse(method, path);
    if (!hasBody || !ReadsBody(req.method)) {
        // Nothing to read (a POST without a length has no body, whatever a
        // slow reader would wait for).
        Dispatch(Base(req), res);
        if (hasBody)
            res.set_header("Connection", "close");
        return HR::Handled;
    }
    const qint64 limit =
        use == TRestDispatcher::TBodyUse::Upload ? options.maxUploadBytes : options.maxBodyBytes;
    if (length > limit) {
        Refuse(res, 413, QStringLiteral("Request body larger than %1 bytes").arg(limit), true);
        return HR::Handled;
    }
    if (use == TRestDispatcher::TBodyUse::Upload) {
        // The multipart reader buffers what it cannot parse yet; a declared,
        // uncompressed length keeps that bounded.
        if (chunked || length < 0) {
            Refuse(res, 411, QStringLiteral("Uploads need a Content-Length"), true);
            return HR::Handled;
        }
        const std::string coding = req.get_header_value("Content-Encoding");
        if (!coding.empty() && coding != "identity") {
            Refuse(res, 415, QStringLiteral("Uploads cannot be compressed"), true);
            return HR::Handled;
        }
    }
    return HR::Unhandled;
}

void TWebServer::Impl::WithBody(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    TWebRequest r = Base(req);
    const auto use = dispatcher.BodyUse(r.method, r.path);
    const qint64 limit =
        use == TRestDispatcher::TBodyUse::Upload ? options.maxUploadBytes : options.maxBodyBytes;
    qint64 total = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    auto count = [&](size_t n) {
        total += qint64(n);
        tooLarge = total > limit;
        return !tooLarge;
    };

    bool ok = false;
    if (use == TRestDispatcher::TBodyUse::Upload && req.is_multipart_form_data()) {
        r.multipart = true;
        int part = -1;
        std::shared_ptr<TUpload> upload;
        ok = reader(
            [&](const httplib::MultipartFormData& header) {
                ++part;
                if (part == 0 && !header.filename.empty()) {
                    upload = std::make_shared<TUpload>();
                    upload->fileName = ToQ(header.filename);
                    // Beside its target folders, so that moving it in place
                    // is one rename.
                    upload->file = std::make_shared<QTemporaryFile>(
                        QDir(app.WorkDir()).filePath(QStringLiteral(".upload-XXXXXX")));
                    if (!upload->file->open()) {
                        writeFailed = true;
                        return false;
                    }
                }
                return true;
            },
            [&](const char* data, size_t n) {
                if (!count(n))
                    return false;
                if (part == 0 && upload) {
                    if (upload->file->write(data, qint64(n)) != qint64(n)) {
                        writeFailed = true;
                        return false;
                    }
                    upload->size += qint64(n);
                }
                return true;
            });
        if (ok && upload) {
            upload->file->flush();
            r.upload = upload;
        }
    } else {
        ok = reader([&](const char* data, size_t n) {
            if (!count(n))
                return false;
            r.body.append(data, qsizetype(n));
            return true;
        });
        const QByteArray type = QByteArray::fromStdString(req.get_header_value("Content-Type"));
        if (ok && type.startsWith("application/x-www-form-urlencoded")) {
            const QUrlQuery form(QString::fromUtf8(r.body));
            for (const auto& [k, v] : form.queryItems(QUrl::FullyDecoded))
                if (!r.params.contains(k))
                    r.params.insert(k, v);
        }
    }
    if (tooLarge) {
        Refuse(res, 413, QStringLiteral("Request body larger than %1 bytes").arg(limit), true);
        return;
    }
    if (writeFailed) {
        Refuse(res, 500, QStringLiteral("Couldn't store the upload"), true);
        return;
    }
    if (!ok) {
        Refuse(res, 400,
               r.multipart ? QStringLiteral("Malformed multipart body")
                           : QStringLiteral("Incomplete request body"),
               true);
        return;
    }
    Dispatch(r, res);
}

TWebServer::TWebServer(IAppService& app, TWebServerOptions options)
    : d(std::make_unique<Impl>(app, std::move(options))) {}

TWebServer::~TWebServer() {
    Stop();
}

bool TWebServer::Start(QString* error) {
    if (d->started)
        return d->server.is_running();
    if (const int n = RemoveInterruptedLeftovers(d->app.WorkDir()))
        qInfo("web: removed %d file(s) left by uploads, backups or restores that were cut off", n);
    auto& s = d->server;
    const TWebServerOptions& o = d->options;
    const int threads = qMax(1, o.threads);
    s.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    s.set_read_timeout(o.readTimeoutMs / 1000, (o.readTimeoutMs % 1000) * 1000);
    s.set_write_timeout(o.writeTimeoutMs / 1000, (o.writeTimeoutMs % 1000) * 1000);
    s.set_keep_alive_max_count(size_t(qMax(1, o.keepAliveMaxCount)));
    s.set_keep_alive_timeout(std::clamp(o.keepAliveSeconds, 1, 60));
    // Headers and body leave in separate writes: without this every answer
    // on a kept-alive connection waits for the client's delayed ACK.
    s.set_tcp_nodelay(true);
    s.set_payload_max_length(size_t(qMax(o.maxBodyBytes, o.maxUploadBytes)));
    s.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return d->PreRoute(req, res); });
    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { d->WithBody(req, res, reader); };
    s.Post(".*", withBody);
    s.Put(".*", withBody);
    s.Patch(".*", withBody);
    s.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
            if (ep)
                std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            qWarning().noquote() << "web:" << ToQ(req.path) << "failed:" << e.what();
        } catch (...) {
            qWarning().noquote() << "web:" << ToQ(req.path) << "failed with an unknown exception";
        }
        res.status = 500;
    });

    const std::string host = (o.address.isEmpty() ? QStringLiteral("0.0.0.0") : o.address).toStdString();
    errno = 0;
    int port = o.port;
    bool bound = false;
    if (port == 0) {
        port = s.bind_to_any_port(host);
        bound = port > 0;
    } else {
        bound = s.bind_to_port(host, port);
    }
    if (!bound) {
        if (error)
            *error =
                QStringLiteral("cannot open %1:%2: %3")
                    .arg(QString::fromStdString(host))
                    .arg(o.port)
                    .arg(errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("refused"));
        return false;
    }
    d->port = port;
    d->started = true;
    d->listener = std::thread([this] { d->server.listen_after_bind(); });
    // stop() only acts on a running server: wait until it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!s.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!s.is_running()) {
        if (error)
            *error = QStringLiteral("the HTTP server did not start on %1:%2")
                         .arg(QString::fromStdString(host))
                         .arg(port);
        Stop();
        return false;
    }
    return true;
}

void TWebServer::Stop() {
    if (!d->started)
        return;
    d->server.stop();
    if (d->listener.joinable())
        d->listener.join();
    d->started = false;
}

bool TWebServer::IsRunning() const {
    return d->started && d->server.is_running();
}

int TWebServer::Port() const {
    return d->port;
}

const TWebServerOptions& TWebServer::Options() const {
    return d->options;
}

} // namespace lumetra::web
