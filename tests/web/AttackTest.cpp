// Attacks from the studio network, each as it was found with standard tools:
// smuggled requests behind refused ones, DNS rebinding, framing tricks,
// memory and connection exhaustion, password guessing, stored script. After
// each, the reboot command (here: a marker file) must not have run, the
// working folder must be as it was, and the server must still answer.

#include "RegularFile.h"
#include "WebGuards.h"
#include "WebSettings.h"
#include "WebTestSupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using lumetra::test::Multipart;
using lumetra::test::RawReply;
using lumetra::test::SendRaw;
using lumetra::test::ServerFixture;
using Options = lumetra::web::TWebServerOptions;

namespace {
const QString kAddress = QStringLiteral("127.0.119.2");

// Every answer of every connection, in order, until the server closes the
// connection (or the time is up): smuggling shows as a second answer.
struct Exchange {
    QList<int> statuses;
    bool closed = false;
    QByteArray raw;
};

Exchange Talk(const QString& address, int port, const QByteArray& bytes, int timeoutMs = 5000,
              const QString& from = {}) {
    Exchange out;
    QTcpSocket s;
    if (!from.isEmpty())
        s.bind(QHostAddress(from));
    s.connectToHost(address, quint16(port));
    if (!s.waitForConnected(timeoutMs))
        return out;
    s.write(bytes);
    s.waitForBytesWritten(timeoutMs);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!s.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (s.state() != QAbstractSocket::ConnectedState) {
                out.closed = true;
                break;
            }
            continue;
        }
        out.raw += s.readAll();
    }
    out.raw += s.readAll();
    // Answer after answer: status line, headers, then as many bytes as the
    // length says.
    qsizetype at = 0;
    while (out.raw.mid(at, 7) == "HTTP/1.") {
        out.statuses.append(out.raw.mid(at + 9, 3).toInt());
        const qsizetype end = out.raw.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        qint64 length = 0;
        for (const QByteArray& line : out.raw.mid(at, end - at).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        at = end + 4 + length;
    }
    return out;
}

QByteArray Png(int w = 4, int h = 4) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

qint64 ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

int OpenDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

class Attacks : public ::testing::Test {
protected:
    void SetUp() override {
        fx = std::make_unique<ServerFixture>(kAddress, [](ServerFixture& f, Options& o) {
            o.rebootCommand = {QStringLiteral("touch"), f.work(QStringLiteral("rebooted"))};
            o.maxBodyBytes = 64 * 1024;
            o.maxUploadBytes = 1024 * 1024;
        });
        fx->write("layouts/studio.json", R"({"name":"studio","items":[]})");
        host = kAddress.toLatin1() + ":" + QByteArray::number(fx->port());
    }
    bool Rebooted() const { return QFileInfo::exists(fx->work(QStringLiteral("rebooted"))); }

    std::unique_ptr<ServerFixture> fx;
    QByteArray host;
};
} // namespace

// A refused request is answered and its connection closed without reading
// its body: a request hidden in that body is never taken for the next one.
TEST_F(Attacks, NothingHiddenBehindARefusedRequestRuns) {
    const QByteArray smuggled =
        "POST /api/reboot HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        const char* what;
        QByteArray head;
        int status;
    };
    const QByteArray h = "Host: " + host + "\r\n";
    const std::vector<Case> cases = {
        {"cross-site origin", "POST /api/layouts HTTP/1.1\r\n" + h + "Origin: http://evil.example\r\n", 403},
        {"null origin", "POST /api/config HTTP/1.1\r\n" + h + "Origin: null\r\n", 403},
        {"cross-site by fetch metadata",
         "POST /api/config HTTP/1.1\r\n" + h + "Sec-Fetch-Site: cross-site\r\n", 403},
        {"body over the limit", "POST /api/config HTTP/1.1\r\n" + h + "X-Big: 1\r\n", 413},
        {"foreign host", "POST /api/config HTTP/1.1\r\nHost: rebind.attacker.example\r\n", 421},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 length = c.status == 413 ? 10 * 1024 * 1024 : smuggled.size();
        const QByteArray head =
            c.head + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
        const Exchange e = Talk(kAddress, fx->port(), head + smuggled);
        ASSERT_EQ(e.statuses, QList<int>{c.status}) << e.raw.left(400).toStdString();
        EXPECT_TRUE(e.closed);
        EXPECT_TRUE(e.raw.contains("Connection: close")) << e.raw.left(400).toStdString();
    }
    EXPECT_FALSE(Rebooted());
    EXPECT_EQ(fx->app->reloads.load(), 0);
}

// DNS rebinding: a name the attacker controls, pointed at the tablet. Every
// route refuses it, however consistent its Origin.
TEST_F(Attacks, ANameThatIsNotTheTabletsIsNotServed) {
    const QByteArray foreign = "rebind.attacker.example:" + QByteArray::number(fx->port());
    const std::vector<QByteArray> requests = {
        "POST /api/reboot HTTP/1.1\r\nHost: " + foreign + "\r\nOrigin: http://" + foreign +
            "\r\nContent-Length: 0\r\n\r\n",
        "GET /api/backup HTTP/1.1\r\nHost: " + foreign + "\r\n\r\n",
        "GET /api/config HTTP/1.1\r\nHost: " + foreign + "\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: " + foreign + "\r\n\r\n",
    };
    for (const QByteArray& raw : requests) {
        SCOPED_TRACE(raw.left(raw.indexOf('\r')).toStdString());
        EXPECT_EQ(SendRaw(kAddress, fx->port(), raw).status, 421);
    }
    EXPECT_FALSE(Rebooted());
    // Its own names and addresses are served.
    for (const QByteArray& own :
         {host, QByteArray("localhost:2080"), QByteArray("127.0.0.1"), QByteArray("[::1]:80")}) {
        SCOPED_TRACE(own.toStdString());
        EXPECT_EQ(
            SendRaw(kAddress, fx->port(), "GET /api/status HTTP/1.1\r\nHost: " + own + "\r\n\r\n").status,
            200);
    }
}

// Forms in which a proxy and this server could disagree on where a request
// ends are refused and the connection closed; honest pipelining is served.
TEST_F(Attacks, AmbiguousFramingIsRefusedAndPipeliningAnswered) {
    const QByteArray h = "Host: " + host + "\r\n";
    const QByteArray body = R"({"lines":["x"]})";
    const QByteArray n = QByteArray::number(body.size());
    struct Case {
        const char* what;
        QByteArray raw;
    };
    const std::vector<Case> cases = {
        {"length and chunked", "POST /api/messaging HTTP/1.1\r\n" + h + "Content-Length: " + n +
                                   "\r\nTransfer-Encoding: chunked\r\n\r\n" + body},
        {"two lengths", "POST /api/messaging HTTP/1.1\r\n" + h + "Content-Length: " + n +
                            "\r\nContent-Length: 3\r\n\r\n" + body},
        {"space before the colon",
         "POST /api/messaging HTTP/1.1\r\n" + h + "Content-Length : " + n + "\r\n\r\n" + body},
        {"unknown transfer coding",
         "POST /api/messaging HTTP/1.1\r\n" + h + "Transfer-Encoding: gzip, chunked\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange e = Talk(kAddress, fx->port(), c.raw + "GET /api/status HTTP/1.1\r\n" + h + "\r\n");
        ASSERT_FALSE(e.statuses.isEmpty()) << e.raw.toStdString();
        EXPECT_EQ(e.statuses.first(), 400) << e.raw.left(400).toStdString();
        EXPECT_EQ(e.statuses.size(), 1) << "the connection was kept after the refusal";
        EXPECT_TRUE(e.closed);
    }
    EXPECT_EQ(fx->app->messagingUpdates.load(), 0);

    // Bare LF line ends are read exactly as CRLF ones (as nginx reads them):
    // one request, then the next, nothing in between.
    const Exchange lf = Talk(kAddress, fx->port(),
                             "POST /api/messaging HTTP/1.1\n" + h.chopped(2) +
                                 "\nContent-Type: application/json\n" + "Content-Length: " + n + "\n\n" +
                                 body + "GET /api/status HTTP/1.1\r\n" + h + "Connection: close\r\n\r\n");
    EXPECT_EQ(lf.statuses, (QList<int>{200, 200})) << lf.raw.left(600).toStdString();
    EXPECT_EQ(fx->app->messagingUpdates.load(), 1);

    const QByteArray two = "GET /api/status HTTP/1.1\r\n" + h + "\r\nGET /index.html HTTP/1.1\r\n" + h +
                           "Connection: close\r\n\r\n";
    const Exchange e = Talk(kAddress, fx->port(), two);
    EXPECT_EQ(e.statuses, (QList<int>{200, 200})) << e.raw.left(600).toStdString();
}

// What one request may make the server hold is bounded: headers, ranges and
// multipart part headers.
TEST_F(Attacks, OneRequestCannotMakeTheServerHoldMuch) {
    const QByteArray h = "Host: " + host + "\r\n";
    const int before = OpenDescriptors();
    const qint64 residentBefore = ResidentKb();
    {
        SCOPED_TRACE("many headers, four at once");
        QByteArray raw = "GET /api/status HTTP/1.1\r\n" + h;
        const QByteArray filler(1000, 'a');
        for (int i = 0; i < 5000; ++i)
            raw += "X-H" + QByteArray::number(i) + ": " + filler + "\r\n";
        raw += "\r\n";
        std::vector<std::thread> senders;
        for (int i = 0; i < 4; ++i)
            senders.emplace_back([&] {
                const Exchange e = Talk(kAddress, fx->port(), raw);
                EXPECT_EQ(e.statuses.value(0), 431);
            });
        for (auto& t : senders)
            t.join();
        // Each connection holds at most its own small memory, whatever it sends.
        EXPECT_LT(ResidentKb() - residentBefore, 64 * 1024);
    }
    {
        SCOPED_TRACE("many headers");
        QByteArray raw = "GET /api/status HTTP/1.1\r\n" + h;
        const QByteArray filler(1000, 'a');
        for (int i = 0; i < 2000; ++i)
            raw += "X-H" + QByteArray::number(i) + ": " + filler + "\r\n";
        const Exchange e = Talk(kAddress, fx->port(), raw + "\r\n");
        ASSERT_FALSE(e.statuses.isEmpty());
        EXPECT_EQ(e.statuses.first(), 431);
    }
    {
        SCOPED_TRACE("many header lines, each small");
        QByteArray raw = "GET /api/status HTTP/1.1\r\n" + h;
        for (int i = 0; i < 500; ++i)
            raw += "X" + QByteArray::number(i) + ": 1\r\n";
        EXPECT_EQ(SendRaw(kAddress, fx->port(), raw + "\r\n").status, 431);
    }
    {
        SCOPED_TRACE("a request line past its limit");
        const QByteArray raw = "GET /" + QByteArray(8000, 'p') + " HTTP/1.1\r\n" + h + "\r\n";
        const RawReply r = SendRaw(kAddress, fx->port(), raw);
        EXPECT_TRUE(r.status == 414 || r.status == 431) << r.status;
    }
    {
        SCOPED_TRACE("thousands of overlapping ranges");
        const QByteArray file(160 * 1024, 'c');
        QFile f(QDir(fx->wwwDir()).filePath(QStringLiteral("big.js")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
        f.close();
        QByteArray ranges = "Range: bytes=0-";
        for (int i = 0; i < 2700; ++i)
            ranges += ",0-" + QByteArray::number(file.size() - 1);
        // Past the header limit, or served once: never the file 2,700 times.
        const Exchange e = Talk(kAddress, fx->port(),
                                "GET /big.js HTTP/1.1\r\n" + h + ranges + "\r\nConnection: close\r\n\r\n");
        EXPECT_LE(e.raw.size(), file.size() + 4096);
    }
    {
        SCOPED_TRACE("a multipart part header without end");
        QTcpSocket s;
        s.connectToHost(kAddress, quint16(fx->port()));
        ASSERT_TRUE(s.waitForConnected(2000));
        const QByteArray head =
            "POST /api/themes HTTP/1.1\r\n" + h +
            "Content-Type: multipart/form-data; boundary=XX\r\nContent-Length: 1000000\r\n\r\n"
            "--XX\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\nX-Pad: ";
        s.write(head);
        // Far more than a part header may hold, far less than the body.
        s.write(QByteArray(200 * 1024, 'z'));
        s.waitForBytesWritten(2000);
        QByteArray answer;
        QDeadlineTimer deadline(5000);
        bool closed = false;
        while (!answer.contains("\r\n\r\n") && !deadline.hasExpired())
            if (s.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                answer += s.readAll();
            else if (s.state() != QAbstractSocket::ConnectedState)
                break;
        closed = s.state() != QAbstractSocket::ConnectedState || s.waitForDisconnected(3000);
        // Refused with a status, or cut: never read to its end first.
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400") || (answer.isEmpty() && closed))
            << answer.left(200).toStdString();
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(fx->workFiles().filter(QStringLiteral("images/")).isEmpty())
        << fx->workFiles().join(' ').toStdString();
    EXPECT_EQ(SendRaw(kAddress, fx->port(), "GET /api/status HTTP/1.1\r\n" + h + "\r\n").status, 200);
    // Every connection of the attacks is gone again.
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return OpenDescriptors() <= before + 2; }))
        << OpenDescriptors() << " descriptors, " << before << " before";
}

// Only pictures that decode are kept where the server serves them, and
// whatever is served carries the headers that stop a browser from running or
// framing it.
TEST_F(Attacks, StoredFilesCannotCarryScript) {
    const QByteArray page = "<html><script>fetch('/api/reboot',{method:'POST'})</script></html>";
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)";
    struct Case {
        const char* target;
        QByteArray name, content;
        int status;
    };
    const std::vector<Case> cases = {
        {"/api/themes", "evil.html", page, 415},          {"/api/themes", "evil.svg", svg, 415},
        {"/api/themes", "evil.png", page, 415},           // a page renamed
        {"/api/themes", "evil.png", Png().left(40), 415}, // cut off
        {"/api/welcome", "welcome.png", svg, 415},        {"/api/themes", "logo.png", Png(), 200},
        {"/api/welcome", "welcome.png", Png(), 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const RawReply r = fx->request("POST", c.target, Multipart("B0undary", c.name, c.content),
                                       "multipart/form-data; boundary=B0undary");
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
    }
    QStringList kept = fx->workFiles();
    kept.sort();
    EXPECT_EQ(kept, (QStringList{"images/logo.png", "layouts/studio.json", "setup/welcome.png"}));

    // A page left in the folder by hand is still not served as a page.
    fx->write("images/old.png", page);
    for (const QByteArray& target :
         {QByteArray("/api/themes?filename=logo.png"), QByteArray("/api/themes?filename=old.png"),
          QByteArray("/api/welcome"), QByteArray("/"), QByteArray("/api/status")}) {
        SCOPED_TRACE(target.toStdString());
        const RawReply r = fx->request("GET", target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.headers.value("x-content-type-options"), "nosniff");
        EXPECT_EQ(r.headers.value("x-frame-options"), "DENY");
        EXPECT_TRUE(r.headers.value("content-security-policy").contains("frame-ancestors 'none'"));
        EXPECT_FALSE(r.headers.value("content-type").contains("html") && target.startsWith("/api"));
    }
    EXPECT_EQ(fx->request("GET", "/api/themes?filename=old.png").headers.value("content-type"),
              "application/octet-stream");
    EXPECT_EQ(fx->request("GET", "/api/themes?filename=logo.png").headers.value("content-type"), "image/png");
    EXPECT_FALSE(Rebooted());
}

// Limits that used to disagree: a name too long for the disk is a bad
// request, an upload is never larger than what can be sent back.
TEST_F(Attacks, LimitsAgreeWithEachOther) {
    const QByteArray name(300, 'n');
    EXPECT_EQ(fx->request("POST", "/api/layouts", R"({"name":")" + name + R"("})", "application/json").status,
              400);
    Options huge;
    huge.maxUploadBytes = 1LL << 40;
    huge.maxBodyBytes = 1LL << 40;
    const Options bounded = lumetra::web::Bounded(huge);
    EXPECT_LE(bounded.maxUploadBytes, lumetra::kMaxServedFileBytes);
    EXPECT_LE(bounded.maxBodyBytes, lumetra::kMaxServedFileBytes);
    EXPECT_LE(Options{}.restore.maxEntryBytes, lumetra::kMaxServedFileBytes);
}

// Previews cost the UI thread: a page of another site cannot fire them, and
// many at once are drawn one at a time within the rate.
TEST_F(Attacks, PreviewsAreNotFiredFromOtherSitesNorAllAtOnce) {
    std::atomic<int> drawing{0};
    std::atomic<int> most{0};
    fx->app->render = [&](const QByteArray&, QString*) {
        const int now = ++drawing;
        most = std::max(most.load(), now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --drawing;
        return Png();
    };
    const QByteArray h = "Host: " + host + "\r\n";
    for (const QByteArray& mark :
         {QByteArray("Sec-Fetch-Site: cross-site\r\n"), QByteArray("Origin: http://evil.example\r\n")}) {
        const RawReply r =
            SendRaw(kAddress, fx->port(), "GET /api/preview?layout=studio HTTP/1.1\r\n" + h + mark + "\r\n");
        EXPECT_EQ(r.status, 403);
    }
    EXPECT_TRUE(fx->app->renderedSoFar().isEmpty());

    std::vector<std::thread> clients;
    std::atomic<int> drawn{0}, busy{0};
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            const QByteArray layout = "studio" + QByteArray(i % 2 ? "" : ".json");
            const RawReply r =
                SendRaw(kAddress, fx->port(),
                        "GET /api/preview?layout=" + layout + " HTTP/1.1\r\n" + h + "\r\n", 10000);
            (r.status == 200 ? drawn : busy)++;
            EXPECT_TRUE(r.status == 200 || r.status == 503) << r.status;
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GE(drawn.load(), 1);
    // One drawing, one queued behind it and a few sharing that queued one.
    EXPECT_LE(fx->app->renderedSoFar().size(), 16);
    EXPECT_LT(fx->app->renderedSoFar().size(), drawn.load() + 1);
}

// A password guesser is slowed at its own address only; the engineer at
// another address gets in at once.
TEST(AttackThrottle, GuessingIsSlowedPerAddressAndLockingNoOneElseOut) {
    const QString hash = lumetra::web::HashPassword(QStringLiteral("s3cret"), 1000);
    ServerFixture fx(kAddress, [&](ServerFixture&, Options& o) { o.passwordHash = hash; });
    const QByteArray h = "Host: " + kAddress.toLatin1() + "\r\n";
    auto request = [&](const QByteArray& password, const QString& from) {
        const QByteArray auth = "Authorization: Basic " + ("u:" + password).toBase64() + "\r\n";
        const Exchange e =
            Talk(kAddress, fx.port(), "GET /api/status HTTP/1.1\r\n" + h + auth + "Connection: close\r\n\r\n",
                 5000, from);
        return e.statuses.value(0);
    };
    const QString guesser = QStringLiteral("127.0.119.20");
    QList<int> seen;
    for (int i = 0; i < 6; ++i)
        seen.append(request("guess" + QByteArray::number(i), guesser));
    EXPECT_EQ(seen.mid(0, 4), (QList<int>{401, 401, 401, 401}));
    EXPECT_EQ(seen.mid(4), (QList<int>{429, 429}));
    // Even the right password waits at the guesser's address...
    EXPECT_EQ(request("s3cret", guesser), 429);
    // ...and not at the engineer's.
    EXPECT_EQ(request("s3cret", QStringLiteral("127.0.119.21")), 200);
}

TEST(AuthThrottle, DelaysDoubleFromTheFirstFailureBeyondTheFreeOnesUpToTheCap) {
    using namespace std::chrono;
    steady_clock::time_point now{};
    lumetra::web::TAuthThrottle throttle({3, milliseconds(1000), milliseconds(8000), 2}, [&] { return now; });
    const QString a = QStringLiteral("10.0.0.1");
    QList<qint64> delays;
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(throttle.Wait(a).has_value()) << i;
        const auto [failures, delay] = throttle.Failed(a);
        EXPECT_EQ(failures, i + 1);
        delays.append(delay.count());
        now += delay;
    }
    EXPECT_EQ(delays, (QList<qint64>{0, 0, 0, 1000, 2000, 4000, 8000}));
    throttle.Failed(a);
    EXPECT_EQ(throttle.Wait(a).value_or(milliseconds(0)), milliseconds(8000));
    throttle.Succeeded(a);
    EXPECT_FALSE(throttle.Wait(a).has_value());
    // The table of addresses is bounded.
    for (int i = 0; i < 100; ++i)
        throttle.Failed(QStringLiteral("10.1.0.%1").arg(i));
}

TEST(HostPolicy, OwnNamesAndAddressesOnly) {
    lumetra::web::THostPolicy policy(
        {QStringLiteral("studio-tablet.example.org"), QStringLiteral("192.0.2.7")});
    const QHostAddress local(QStringLiteral("192.0.2.9"));
    struct Case {
        QByteArray host;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"192.0.2.9:2080", true}, // the address the client reached
        {"127.0.0.1", true},      // loopback
        {"[::1]:2080", true},     {"localhost:2080", true},
        {"LOCALHOST.", true},     {"studio-tablet.example.org", true}, // listed in the settings
        {"192.0.2.7:80", true},   {"rebind.attacker.example:2080", false},
        {"203.0.113.5", false},   {"", false},
        {"[::1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.Accepts(c.host, local), c.accepted) << c.host.toStdString();
    EXPECT_TRUE(policy.Accepts(QByteArray(), local)) << "an HTTP/1.0 tool sends no Host";
}

namespace {
// A plain socket from a loopback address of the test's choosing; -1 when
// the connection failed.
int ConnectFrom(const QString& from, const QString& to, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(QHostAddress(from).toIPv4Address());
    sockaddr_in b{};
    b.sin_family = AF_INET;
    b.sin_port = htons(quint16(port));
    b.sin_addr.s_addr = htonl(QHostAddress(to).toIPv4Address());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

// Slow clients, a crowd of idle connections and password guessers, each from
// an address of its own, while the engineer polls the status from another:
// every poll is answered and the engineer's password is accepted.
TEST(AttackAvailability, TheEngineerIsServedWhileOthersAttack) {
    const QString hash = lumetra::web::HashPassword(QStringLiteral("s3cret"), 1000);
    ServerFixture fx(kAddress, [&](ServerFixture&, Options& o) {
        o.passwordHash = hash;
        o.headTimeoutMs = 2000;
    });
    const QByteArray h = "Host: " + kAddress.toLatin1() + "\r\n";
    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;

    // 16 slow clients: a header byte every 300 ms, reconnecting when cut.
    attackers.emplace_back([&] {
        const QByteArray head = "GET /api/status HTTP/1.1\r\n" + h + "X-Slow: " + QByteArray(4000, 's');
        std::vector<int> fds(16, -1);
        std::vector<qsizetype> sent(16, 0);
        while (!stop) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if (fds[i] < 0) {
                    fds[i] = ConnectFrom(QStringLiteral("127.0.119.40"), kAddress, fx.port());
                    sent[i] = 0;
                }
                if (fds[i] >= 0 && ::send(fds[i], head.constData() + sent[i] % head.size(), 1,
                                          MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                    ::close(fds[i]);
                    fds[i] = -1;
                } else {
                    ++sent[i];
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    // 1,000 connections that say nothing, held open.
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i)
        if (const int fd = ConnectFrom(QStringLiteral("127.0.119.41"), kAddress, fx.port()); fd >= 0)
            idle.push_back(fd);
    // 16 guessers.
    std::atomic<int> guesses{0};
    for (int g = 0; g < 16; ++g)
        attackers.emplace_back([&, g] {
            while (!stop) {
                const QByteArray auth =
                    "Authorization: Basic " + ("u:guess" + QByteArray::number(g)).toBase64();
                Talk(kAddress, fx.port(),
                     "GET /api/config HTTP/1.1\r\n" + h + auth + "\r\nConnection: close\r\n\r\n", 2000,
                     QStringLiteral("127.0.119.42"));
                ++guesses;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });

    // The engineer: 30 polls, 100 ms apart, each on its own connection.
    const QByteArray auth = "Authorization: Basic " + QByteArray("engineer:s3cret").toBase64() + "\r\n";
    qint64 slowest = 0;
    int answered = 0;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer clock;
        clock.start();
        const Exchange e =
            Talk(kAddress, fx.port(), "GET /api/status HTTP/1.1\r\n" + h + auth + "Connection: close\r\n\r\n",
                 5000, QStringLiteral("127.0.119.43"));
        slowest = std::max(slowest, clock.elapsed());
        if (e.statuses.value(0) == 200)
            ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    for (auto& t : attackers)
        t.join();
    for (int fd : idle)
        ::close(fd);
    EXPECT_EQ(answered, 30);
    EXPECT_GT(guesses.load(), 16);
    std::printf("engineer's slowest status answer under attack: %lld ms (%d guesses refused meanwhile)\n",
                static_cast<long long>(slowest), guesses.load());
}
