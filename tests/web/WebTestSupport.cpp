/*
 * Helpers for tests that drive the real web server over TCP. FakeApp answers the server's
 * application calls with fixed data and counts the requests it receives. SendRaw is a minimal HTTP
 * client that sends bytes unchanged and parses one reply. ServerFixture builds a temporary root,
 * starts a TWebServer with a FakeApp on port 0 and stops it on destruction. Multipart and MakeZip
 * build request bodies.
 */
#include "WebTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>
#include <zip.h>

namespace lumetra::test {

std::optional<QJsonObject> FakeApp::DeviceList(TDeviceCentre centre) {
    // Telephony yields no list; Consoles yields one unit "desk1", and any other centre one unit
    // "proc1".
    if (centre == TDeviceCentre::Telephony)
        return std::nullopt; // this fake has no phone centre
    const QString uid = centre == TDeviceCentre::Consoles ? QStringLiteral("desk1") : QStringLiteral("proc1");
    return QJsonObject{{"units", QJsonArray{QJsonObject{{"uid", uid}}}}};
}

QJsonArray FakeApp::SchemaList() {
    // A test that sets `schemas` replaces the two default kinds.
    if (!schemas.isEmpty())
        return schemas;
    return QJsonArray{QJsonObject{{"kind", "AXIA.POWERSTATION"}}, QJsonObject{{"kind", "AXIA.XNODE"}}};
}

QList<TDeviceStatus> FakeApp::DeviceStatus() {
    return {TDeviceStatus{"desk1", "AXIA.POWERSTATION", "consoles", true, "Connected"},
            TDeviceStatus{"node1", "AXIA.XNODE", "consoles", false, "Connecting"}};
}

QStringList FakeApp::KnownKinds() {
    return {"AXIA.POWERSTATION", "AXIA.QOR", "AXIA.XNODE", "VOCO"};
}

RawReply SendRaw(const QString& address, int port, const QByteArray& raw, int timeoutMs) {
    RawReply out;
    QTcpSocket s;
    s.connectToHost(address, quint16(port));
    // A failed connect returns a default RawReply, whose status 0 tells the test nothing came
    // back.
    if (!s.waitForConnected(timeoutMs))
        return out;
    s.write(raw);
    s.waitForBytesWritten(timeoutMs);
    QByteArray data;
    QDeadlineTimer deadline(timeoutMs);
    qsizetype headerEnd = -1;
    qint64 length = -1;
    // The loop ends when the body is complete by Content-Length, when the server has closed and
    // nothing is buffered, or when the deadline passes.
    for (;;) {
        if (headerEnd < 0) {
            // Headers are parsed once, as soon as the blank line arrives; parsing starts at index
            // 1 so the status line is skipped.
            headerEnd = data.indexOf("\r\n\r\n");
            if (headerEnd >= 0) {
                const QList<QByteArray> lines = data.left(headerEnd).split('\n');
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const QByteArray line = lines[i].trimmed();
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0)
                        out.headers.insert(line.left(colon).trimmed().toLower(),
                                           line.mid(colon + 1).trimmed());
                }
                // Without Content-Length, length stays -1, and only a close or the deadline ends
                // the loop.
                length = out.headers.contains("content-length")
                             ? out.headers.value("content-length").toLongLong()
                             : -1;
            }
        }
        // For example, headers ending at 40 with Content-Length 10 need 40 + 4 + 10 = 54 bytes.
        if (headerEnd >= 0 && length >= 0 && data.size() >= headerEnd + 4 + length)
            break;
        if (s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == 0) {
            out.closedByServer = true;
            break;
        }
        if (deadline.hasExpired())
            break;
        // The wait is at least 1 ms, because 0 would not wait and -1 would mean no timeout.
        if (!s.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (s.state() != QAbstractSocket::ConnectedState) {
                out.closedByServer = true;
                // Bytes that arrived just before the close are still collected.
                data += s.readAll();
                break;
            }
            continue;
        }
        data += s.readAll();
    }
    if (headerEnd < 0)
        headerEnd = data.indexOf("\r\n\r\n");
    const QByteArray statusLine = data.left(data.indexOf("\r\n"));
    const QList<QByteArray> parts = statusLine.split(' ');
    if (parts.size() >= 2 && parts[0].startsWith("HTTP/"))
        out.status = parts[1].toInt();
    if (parts.size() >= 3)
        out.reason = statusLine.mid(parts[0].size() + parts[1].size() + 2);
    if (headerEnd >= 0)
        out.body = data.mid(headerEnd + 4, length >= 0 ? length : -1);
    return out;
}

ServerFixture::ServerFixture(const QString& addr, const Adjust& adjust) : address(addr) {
    web::TWebServerOptions options;
    // The folders and files exist before FakeApp and `adjust` run, so `adjust` can point options
    // at them.
    QDir(root.path()).mkpath(QStringLiteral("work"));
    QDir(root.path()).mkpath(QStringLiteral("www/css"));
    QDir(root.path()).mkpath(QStringLiteral("outside"));
    auto put = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    };
    put(root.filePath(QStringLiteral("www/index.html")), "<html><body>Lumetra</body></html>");
    put(root.filePath(QStringLiteral("www/css/app.css")), "body{}");
    put(root.filePath(QStringLiteral("outside/secret.txt")), sentinelText());
    app = std::make_unique<FakeApp>(workDir());
    options.address = address;
    // Port 0 lets the system choose a free port, which port() then reads from the server.
    options.port = 0;
    options.wwwDir = wwwDir();
    if (adjust)
        adjust(*this, options);
    server = std::make_unique<web::TWebServer>(*app, options);
    QString error;
    // A server that fails to start aborts the whole test run.
    if (!server->Start(&error))
        qFatal("web test server did not start: %s", qPrintable(error));
}

ServerFixture::~ServerFixture() {
    // The server is stopped explicitly, before its own unique_ptr and then `app` are destroyed.
    server->Stop();
}

void ServerFixture::write(const QString& rel, const QByteArray& data) const {
    const QString p = work(rel);
    // Missing parent folders below work/ are created first.
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

QByteArray ServerFixture::read(const QString& rel) const {
    QFile f(work(rel));
    // A missing or unreadable file reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

RawReply ServerFixture::request(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                                const QByteArray& contentType, const QByteArray& extraHeaders) const {
    // "Connection: close" makes the server end the connection after its reply, which SendRaw sees
    // as closedByServer.
    QByteArray raw = method + ' ' + target + " HTTP/1.1\r\nHost: " + address.toLatin1() + ':' +
                     QByteArray::number(port()) + "\r\nConnection: close\r\n";
    if (!contentType.isEmpty())
        raw += "Content-Type: " + contentType + "\r\n";
    // A POST always carries Content-Length, even when it is 0.
    if (!body.isEmpty() || method == "POST")
        raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // Each extra header must end with CRLF, since the text goes in as is before the blank line.
    raw += extraHeaders;
    raw += "\r\n" + body;
    return SendRaw(address, port(), raw);
}

bool ServerFixture::outsideIntact() const {
    const QStringList top =
        QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList outside = QDir(root.filePath(QStringLiteral("outside")))
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QFile f(root.filePath(QStringLiteral("outside/secret.txt")));
    const bool same = f.open(QIODevice::ReadOnly) && f.readAll() == sentinelText();
    // Both lists are compared exactly, so any added, hidden or removed entry fails the check.
    return top == QStringList{"outside", "work", "www"} && outside == QStringList{"secret.txt"} && same;
}

QStringList ServerFixture::workFiles() const {
    QStringList out;
    // Hidden files are included, so leftover temporaries show up in the list.
    QDirIterator it(workDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir base(workDir());
    while (it.hasNext())
        out.append(base.relativeFilePath(it.next()));
    out.sort();
    return out;
}

QByteArray Multipart(const QByteArray& boundary, const QByteArray& fileName, const QByteArray& content,
                     const QByteArray& fieldName) {
    QByteArray b = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fieldName + "\"";
    // A null fileName makes a plain form field; an empty but non-null one still gets filename="".
    if (!fileName.isNull())
        b += "; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream";
    b += "\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    return b;
}

QByteArray MakeZip(const QList<QPair<QByteArray, QByteArray>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    // Keeping the buffer makes it outlive zip_close, so the finished archive can be read back from
    // it.
    zip_source_keep(buffer);
    // libzip reads the data only at close: it must live until then.
    std::vector<std::unique_ptr<QByteArray>> keep;
    for (const auto& [name, content] : entries) {
        keep.push_back(std::make_unique<QByteArray>(content));
        zip_source_t* src =
            zip_source_buffer(z, keep.back()->constData(), zip_uint64_t(keep.back()->size()), 0);
        const zip_int64_t i = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_RAW);
        // Each entry is stored Deflate-compressed at the highest level, 9.
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 9);
    }
    zip_close(z);
    QByteArray out;
    zip_stat_t st;
    // The buffer's size after close is the length of the complete archive.
    zip_source_stat(buffer, &st);
    zip_source_open(buffer);
    out.resize(qsizetype(st.size));
    zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&err);
    return out;
}

} // namespace lumetra::test
