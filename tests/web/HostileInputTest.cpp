// What a hostile or broken client may send: paths that try to leave their
// folder, archives that try to escape or explode, bodies that are too large,
// malformed or slow, requests from other sites and without the password.
// None may read or write outside the working folder, each gets a clear
// status, and the server goes on serving others.

#include "BackupArchive.h"
#include "SafeNames.h"
#include "WebSettings.h"
#include "WebTestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <gtest/gtest.h>

using lumetra::test::MakeZip;
using lumetra::test::Multipart;
using lumetra::test::RawReply;
using lumetra::test::ServerFixture;
using Options = lumetra::web::TWebServerOptions;

namespace {
// Loopback address that every fixture in this file listens on; the other test files use different
// ones.
const QString kAddress = QStringLiteral("127.0.117.2");

// One row of the path table: the request to send and the only status that counts as passing. Empty
// body and contentType fields are passed to fx.request as they are.
struct Attempt {
    QByteArray method;
    QByteArray target;
    QByteArray body;
    QByteArray contentType;
    int status;
};

QByteArray Json(const QByteArray& name) {
    return "{\"name\":\"" + name + "\",\"content\":[]}";
}
} // namespace

// The three files written first give each route something real to find, and afterwards the working
// folder must hold exactly these three.
TEST(HostileInput, PathsThatTryToLeaveTheirFolder) {
    ServerFixture fx(kAddress);
    fx.write("layouts/studio.json", "{}");
    fx.write("images/logo.png", "png");
    fx.write("setup/desk1.json", "{}");
    // Content type for the multipart rows at the end of the table; its boundary BB matches the one
    // each Multipart("BB", ...) body is built with.
    const QByteArray mp = "multipart/form-data; boundary=BB";
    // Most rows expect 400, a clear refusal. The rows expecting 404 carry names that are harmless
    // literal names after one round of percent-decoding. Example: %252e%252e decodes once to
    // %2e%2e, a file name that simply does not exist rather than a step up.
    const std::vector<Attempt> attempts = {
        // The static document path, from www/.
        {"GET", "/../outside/secret.txt", {}, {}, 400},
        {"GET", "/%2e%2e/outside/secret.txt", {}, {}, 400},
        {"GET", "/%2E%2E/outside/secret.txt", {}, {}, 400},
        {"GET", "/.%2e/outside/secret.txt", {}, {}, 400},
        {"GET", "/..%2foutside%2fsecret.txt", {}, {}, 400},
        {"GET", "/..%5coutside%5csecret.txt", {}, {}, 400},
        {"GET", "/..\\outside\\secret.txt", {}, {}, 400},
        {"GET", "/css/../../outside/secret.txt", {}, {}, 400},
        {"GET", "/css/%2e%2e/%2e%2e/outside/secret.txt", {}, {}, 400},
        {"GET", "/....//outside/secret.txt", {}, {}, 400},
        {"GET", "//etc/passwd", {}, {}, 400},
        {"GET", "/%2fetc%2fpasswd", {}, {}, 400},
        {"GET", "/C:/Windows/win.ini", {}, {}, 400},
        {"GET", "/index.html%00.png", {}, {}, 400},
        {"GET", "/%252e%252e/outside/secret.txt", {}, {}, 404}, // decoded once: a name, not a step up
        {"GET", "/%c0%ae%c0%ae/outside/secret.txt", {}, {}, 404},
        // "filename" of a layout, from work/layouts/.
        {"GET", "/api/layouts?filename=../../outside/secret.txt", {}, {}, 400},
        {"GET", "/api/layouts?filename=..%2f..%2foutside%2fsecret.txt", {}, {}, 400},
        {"GET", "/api/layouts?filename=%2e%2e%2f%2e%2e%2foutside%2fsecret.txt", {}, {}, 400},
        {"GET", "/api/layouts?filename=..%5c..%5coutside%5csecret.txt", {}, {}, 400},
        {"GET", "/api/layouts?filename=/etc/passwd", {}, {}, 400},
        {"GET", "/api/layouts?filename=%2fetc%2fpasswd", {}, {}, 400},
        {"GET", "/api/layouts?filename=studio.json%00.png", {}, {}, 400},
        {"GET", "/api/layouts?filename=..", {}, {}, 400},
        {"GET", "/api/layouts?filename=....//....//outside/secret.txt", {}, {}, 400},
        {"GET", "/api/layouts?filename=%252e%252e%252foutside", {}, {}, 404},
        {"DELETE", "/api/layouts?filename=../../outside/secret.txt", {}, {}, 400},
        {"DELETE", "/api/layouts?filename=%2e%2e%2f%2e%2e%2foutside%2fsecret.txt", {}, {}, 400},
        // "filename" of a theme.
        {"GET", "/api/themes?filename=../../outside/secret.txt", {}, {}, 400},
        {"GET", "/api/themes?filename=%2e%2e%5c%2e%2e%5coutside%5csecret.txt", {}, {}, 400},
        {"GET", "/api/themes?filename=/etc/passwd", {}, {}, 400},
        {"GET", "/api/themes?filename=logo.png%00", {}, {}, 400},
        {"DELETE", "/api/themes?filename=../../outside/secret", {}, {}, 400},
        {"DELETE", "/api/themes?filename=%2ftmp%2flogo", {}, {}, 400},
        // "id" of a hardware item, from work/setup/.
        {"GET", "/api/hardware?id=../../outside/secret", {}, {}, 400},
        {"GET", "/api/hardware?id=..%5c..%5coutside%5csecret", {}, {}, 400},
        {"GET", "/api/hardware?id=desk1%00", {}, {}, 400},
        {"GET", "/api/hardware?id=%2fetc%2fpasswd", {}, {}, 400},
        {"POST", "/api/hardware?id=../../outside/pwned", "{}", "application/json", 400},
        {"POST", "/api/hardware?id=%2ftmp%2fpwned", "{}", "application/json", 400},
        // Names inside bodies.
        {"POST", "/api/layouts", Json("../../outside/pwned"), "application/json", 400},
        {"POST", "/api/layouts", Json("/tmp/pwned"), "application/json", 400},
        {"POST", "/api/layouts", Json("..\\\\..\\\\outside\\\\pwned"), "application/json", 400},
        {"POST", "/api/layouts", Json("studio\\u0000.json"), "application/json", 400},
        {"POST", "/api/themes", Multipart("BB", "../../outside/pwned.png", "x"), mp, 400},
        {"POST", "/api/themes", Multipart("BB", "..\\..\\outside\\pwned.png", "x"), mp, 400},
        {"POST", "/api/themes", Multipart("BB", "/tmp/pwned.png", "x"), mp, 400},
    };
    // Keeps the table from being cut down unnoticed: it must hold at least 40 attempts.
    ASSERT_GE(attempts.size(), 40u);
    for (const Attempt& a : attempts) {
        // Every failure below is tagged with the method and target of the row that caused it.
        SCOPED_TRACE(a.method.toStdString() + " " + a.target.toStdString());
        const RawReply r = fx.request(a.method, a.target, a.body, a.contentType);
        // On a wrong status, the first 300 bytes of the reply are printed to show what the server
        // said instead.
        EXPECT_EQ(r.status, a.status) << r.body.left(300).toStdString();
        // Whatever the status, no reply may carry the fixture's sentinel text, or "root:", which
        // begins lines of a Unix password file.
        EXPECT_FALSE(r.body.contains(ServerFixture::sentinelText()));
        EXPECT_FALSE(r.body.contains("root:"));
    }
    // The files outside the working folder must be unchanged after all the attempts, including the
    // POST and DELETE ones.
    EXPECT_TRUE(fx.outsideIntact());
    // The working folder is compared with the alphabetical list of the three files written above,
    // so no row added, renamed or removed anything.
    EXPECT_EQ(fx.workFiles(), (QStringList{"images/logo.png", "layouts/studio.json", "setup/desk1.json"}));
    // After all the refusals, the server still answers a plain request.
    EXPECT_EQ(fx.request("GET", "/").status, 200);
}

// Each archive pairs a harmless entry with one name that leaves the folder. The whole restore must
// be refused, so even the harmless layouts/keep.json is never replaced.
TEST(HostileInput, ArchiveEntriesThatWouldLeaveTheWorkingFolderRefuseTheWholeRestore) {
    ServerFixture fx(kAddress);
    fx.write("layouts/keep.json", "old");
    // The names step up with a slash or a backslash, start at the root or at a drive, or hide a
    // CRLF followed by a header line.
    const QList<QByteArray> hostile = {"../outside/pwned.txt",   "layouts/../../outside/pwned.txt",
                                       "..\\outside\\pwned.txt", "/tmp/pwned.txt",
                                       "C:/pwned.txt",           "setup/x\r\nSet-Cookie: a=b"};
    for (const QByteArray& name : hostile) {
        SCOPED_TRACE(name.toStdString());
        // The harmless entry comes first. A restore that wrote entries one by one as it read them
        // would already have changed keep.json before meeting the bad name.
        const QByteArray zip = MakeZip({{"layouts/keep.json", "new"}, {name, "pwned"}});
        const RawReply r = fx.request("POST", "/api/backup", Multipart("zz", "b.zip", zip),
                                      "multipart/form-data; boundary=zz");
        EXPECT_EQ(r.status, 400);
        // The refusal must say why, in words a user can read.
        EXPECT_TRUE(r.body.contains("outside the working folder")) << r.body.toStdString();
        // The CRLF inside the last name must not surface in the reply as a Set-Cookie header.
        EXPECT_FALSE(r.headers.contains("set-cookie"));
    }
    // After six refused restores: keep.json still holds "old", no reload ran, nothing outside was
    // touched, and no extracted file was left behind.
    EXPECT_EQ(fx.read("layouts/keep.json"), "old");
    EXPECT_EQ(fx.app->reloads.load(), 0);
    EXPECT_TRUE(fx.outsideIntact());
    EXPECT_EQ(fx.workFiles(), QStringList{"layouts/keep.json"});
}

// The limits are set low so that small test archives can exceed them: 1 MiB in all, 512 KiB per
// entry, 50 entries.
TEST(HostileInput, ArchivesBeyondTheLimitsAreRefusedBeforeAnythingIsReplaced) {
    ServerFixture fx(kAddress, [](ServerFixture&, Options& o) {
        o.restore.maxTotalBytes = 1024 * 1024;
        o.restore.maxEntryBytes = 512 * 1024;
        o.restore.maxEntries = 50;
    });
    fx.write("layouts/keep.json", "old");
    // 64 MiB of zeros deflate to a few dozen KiB.
    const QByteArray bomb =
        MakeZip({{"layouts/keep.json", "new"}, {"images/bomb.png", QByteArray(64 << 20, '\0')}});
    // Confirms the archive really is small on the wire: under 200 KiB, while its second entry
    // inflates to 64 MiB (64 << 20 bytes). That is 128 times the 512 KiB entry limit.
    ASSERT_LT(bomb.size(), 200 * 1024);
    // Sixty tiny entries, ten more than the 50 allowed.
    QList<QPair<QByteArray, QByteArray>> many;
    for (int i = 0; i < 60; ++i)
        many.append({"layouts/p" + QByteArray::number(i) + ".json", "{}"});
    // Four entries of 400 KiB each. Each one is below the 512 KiB entry limit, but together they
    // make 1600 KiB, above the 1024 KiB total.
    QList<QPair<QByteArray, QByteArray>> wide;
    for (int i = 0; i < 4; ++i)
        wide.append({"images/w" + QByteArray::number(i) + ".png", QByteArray(400 * 1024, 'x')});
    const QList<QPair<const char*, QByteArray>> archives = {
        {"one huge entry", bomb}, {"too many entries", MakeZip(many)}, {"too much in all", MakeZip(wide)}};
    for (const auto& [what, zip] : archives) {
        SCOPED_TRACE(what);
        const RawReply r = fx.request("POST", "/api/backup", Multipart("zz", "b.zip", zip),
                                      "multipart/form-data; boundary=zz");
        // Each of the three kinds of excess gets 413, too large, rather than the 400 used for
        // malformed archives.
        EXPECT_EQ(r.status, 413) << r.body.left(300).toStdString();
    }
    // None of the three refusals replaced keep.json or started a reload.
    EXPECT_EQ(fx.read("layouts/keep.json"), "old");
    EXPECT_EQ(fx.app->reloads.load(), 0);
    EXPECT_EQ(fx.workFiles(), QStringList{"layouts/keep.json"}) << "no staging folder or upload stays behind";
}

// Ordinary bodies are capped at 4096 bytes and uploads at 64 KiB. Each request below must be
// refused without any handler updating the app or writing a file.
TEST(HostileInput, BodiesOverTheLimitGet413AndWriteNothing) {
    ServerFixture fx(kAddress, [](ServerFixture&, Options& o) {
        o.maxBodyBytes = 4096;
        o.maxUploadBytes = 64 * 1024;
    });
    // The hand-built raw requests need their own Host header, including the fixture's port.
    const QByteArray host = "Host: " + kAddress.toLatin1() + ":" + QByteArray::number(fx.port()) + "\r\n";
    // About 10,000 bytes of JSON, well over twice the 4096-byte body limit.
    const QByteArray bigJson = "{\"lines\":[\"" + QByteArray(10000, 'a') + "\"]}";

    // Declared too large.
    RawReply r = fx.request("POST", "/api/messaging", bigJson, "application/json");
    EXPECT_EQ(r.status, 413);
    // A 100 KiB picture against the 64 KiB upload limit.
    r = fx.request("POST", "/api/themes", Multipart("BB", "big.png", QByteArray(100 * 1024, 'p')),
                   "multipart/form-data; boundary=BB");
    EXPECT_EQ(r.status, 413);

    // Chunked: no length to check until the bytes arrive.
    QByteArray chunked = "POST /api/messaging HTTP/1.1\r\n" + host +
                         "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Ten chunks of hex 3e8 = 1000 bytes make 10,000 body bytes. The excess over 4096 can only be
    // seen while the chunks are being read.
    for (int i = 0; i < 10; ++i)
        chunked += "3e8\r\n" + QByteArray(1000, 'a') + "\r\n";
    chunked += "0\r\n\r\n";
    r = lumetra::test::SendRaw(kAddress, fx.port(), chunked);
    EXPECT_EQ(r.status, 413);

    // Compressed: small on the wire, large once inflated. Not taken at all:
    // no client of the tablet compresses what it sends.
    const QByteArray deflated = qCompress(bigJson, 9).mid(4); // a zlib stream without Qt's length prefix
    // The compressed body is under 4096 bytes, so its size alone cannot explain a refusal; only
    // its Content-Encoding can.
    ASSERT_LT(deflated.size(), 4096);
    r = lumetra::test::SendRaw(
        kAddress, fx.port(),
        "POST /api/messaging HTTP/1.1\r\n" + host +
            "Content-Type: application/json\r\nContent-Encoding: deflate\r\nContent-Length: " +
            QByteArray::number(deflated.size()) + "\r\n\r\n" + deflated);
    // 415: the content coding itself is refused, whatever the inflated size would be.
    EXPECT_EQ(r.status, 415);

    // An upload must say how long it is.
    r = lumetra::test::SendRaw(
        kAddress, fx.port(),
        "POST /api/themes HTTP/1.1\r\n" + host +
            "Content-Type: multipart/form-data; boundary=BB\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n0\r\n\r\n");
    // 411: a chunked upload is refused for lacking a Content-Length, even one carrying just 5
    // bytes.
    EXPECT_EQ(r.status, 411);

    // None of the refused requests reached the messaging handler or left a file, partial or whole,
    // in the working folder.
    EXPECT_EQ(fx.app->messagingUpdates.load(), 0);
    EXPECT_TRUE(fx.workFiles().isEmpty()) << fx.workFiles().join(' ').toStdString();
    // A body within the limits still goes through.
    EXPECT_EQ(fx.request("POST", "/api/messaging", R"({"lines":["ok"]})", "application/json").status, 200);
}

// Every malformed form posted to the theme route must get 400 with a body explaining why, never an
// empty reply.
TEST(HostileInput, MalformedMultipartBodiesAreRefusedClearly) {
    ServerFixture fx(kAddress);
    const QList<std::tuple<const char*, QByteArray, QByteArray>> cases = {
        {"no boundary at all", "this is not a form", "multipart/form-data; boundary=BB"},
        {"no boundary parameter", Multipart("BB", "a.png", "x"), "multipart/form-data"},
        {"part header never ends", "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.png\"",
         "multipart/form-data; boundary=BB"},
        {"first part is not a file", Multipart("BB", QByteArray(), "just a field"),
         "multipart/form-data; boundary=BB"},
        {"not a form", "plain bytes", "image/png"},
    };
    for (const auto& [what, body, type] : cases) {
        SCOPED_TRACE(what);
        const RawReply r = fx.request("POST", "/api/themes", body, type);
        EXPECT_EQ(r.status, 400) << r.body.left(300).toStdString();
        EXPECT_FALSE(r.body.isEmpty());
    }
    // A restore whose upload is no archive at all.
    const RawReply r = fx.request("POST", "/api/backup", Multipart("BB", "b.zip", "PK but not really"),
                                  "multipart/form-data; boundary=BB");
    // A file part that is not a ZIP archive at all gets 400: no file written and no reload.
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(fx.workFiles().isEmpty()) << fx.workFiles().join(' ').toStdString();
    EXPECT_EQ(fx.app->reloads.load(), 0);
}

// With a 300 ms read timeout, a client sending one byte a second must be cut long before it
// finishes, while other clients keep getting answers.
TEST(HostileInput, ASlowClientIsCutByTheReadTimeoutWhileOthersAreServed) {
    ServerFixture fx(kAddress, [](ServerFixture&, Options& o) { o.readTimeoutMs = 300; });
    struct Slow {
        const char* what;
        QByteArray bytes;
    };
    const QByteArray host = "Host: " + kAddress.toLatin1() + "\r\n";
    const std::vector<Slow> clients = {
        {"in the request line", "GET /index.html HTTP/1.1\r\n" + host + "\r\n"},
        {"in the body", "POST /api/messaging HTTP/1.1\r\n" + host +
                            "Content-Type: application/json\r\nContent-Length: 40\r\n\r\n{\"lines\":[\"one "
                            "byte a second\"]}"},
    };
    for (const Slow& c : clients) {
        SCOPED_TRACE(c.what);
        QTcpSocket s;
        s.connectToHost(kAddress, quint16(fx.port()));
        ASSERT_TRUE(s.waitForConnected(2000));
        // The headers of the body case arrive at once; the trickle starts after.
        qsizetype sent = 0;
        // For the body case, the headers go out at once. indexOf finds the blank line "\r\n\r\n"
        // and +4 steps past it, so only the 40 body bytes trickle.
        if (c.bytes.contains("Content-Length")) {
            sent = c.bytes.indexOf("\r\n\r\n") + 4;
            s.write(c.bytes.left(sent));
        }
        QElapsedTimer clock;
        clock.start();
        bool cut = false;
        // One byte, then up to a second for the server to hang up, as a
        // client sending a byte a second would see it.
        while (sent < c.bytes.size() && clock.elapsed() < 10000) {
            // Sends the next single byte and advances the count of bytes sent.
            s.write(c.bytes.mid(sent++, 1));
            s.waitForBytesWritten(1000);
            // A hang-up shows either as a disconnect within the second or as a socket that is no
            // longer connected.
            if (s.waitForDisconnected(1000) || s.state() != QAbstractSocket::ConnectedState) {
                cut = true;
                break;
            }
            // Meanwhile, another client is served.
            EXPECT_EQ(fx.request("GET", "/").status, 200);
        }
        // The server must have hung up before the whole message arrived, and within 5 seconds of
        // the trickle starting.
        EXPECT_TRUE(cut) << "the server waited for all " << sent << " bytes";
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_LT(sent, c.bytes.size());
    }
    // The slow POST never reached the messaging handler, and nothing was written.
    EXPECT_EQ(fx.app->messagingUpdates.load(), 0);
    EXPECT_TRUE(fx.workFiles().isEmpty());
    EXPECT_EQ(fx.request("GET", "/").status, 200);
}

// The reboot command touches a file in the working folder, so afterwards it can be checked whether
// the reboot ran.
TEST(HostileInput, StateChangingRequestsFromAnotherSiteAreRefused) {
    ServerFixture fx(kAddress, [](ServerFixture& f, Options& o) {
        o.rebootCommand = {QStringLiteral("touch"), f.work(QStringLiteral("rebooted"))};
    });
    // The server's own origin: scheme, address and port, as a browser would send it for a page the
    // server served.
    const QByteArray self = "http://" + kAddress.toLatin1() + ":" + QByteArray::number(fx.port());
    struct Case {
        QByteArray method, target, body, origin;
        int status;
    };
    // Refused with 403: another site, the "null" origin, another host and port, and the same
    // address under https without the port. A GET is not judged by its origin. The server's own
    // origin and a missing Origin header are let through.
    const std::vector<Case> cases = {
        {"POST", "/api/reboot", {}, "http://evil.example", 403},
        {"POST", "/api/config", R"({"presets":[]})", "http://evil.example", 403},
        {"POST", "/api/config", R"({"presets":[]})", "null", 403},
        {"DELETE", "/api/layouts?filename=a.json", {}, "http://192.168.1.50:2080", 403},
        {"PUT", "/api/config", "{}", "https://" + kAddress.toLatin1(), 403},
        {"GET", "/api/config", {}, "http://evil.example", 404}, // reading is not changing (and no file)
        {"POST", "/api/messaging", R"({"lines":[]})", self, 200},
        {"POST", "/api/messaging", R"({"lines":[]})", {}, 200}, // no Origin: not a browser
    };
    // The layout named by the foreign DELETE exists, so its survival shows the refusal kept it,
    // not a miss.
    fx.write("layouts/a.json", "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE((c.method + " " + c.target + " from " + c.origin).toStdString());
        // An empty origin sends no Origin header at all, as a non-browser client would.
        const QByteArray origin = c.origin.isEmpty() ? QByteArray() : "Origin: " + c.origin + "\r\n";
        const RawReply r = fx.request(c.method, c.target, c.body, "application/json", origin);
        EXPECT_EQ(r.status, c.status) << r.body.left(300).toStdString();
    }
    // None of the refused changes took place: no reboot, no application file, the layout still
    // present, no reload.
    EXPECT_FALSE(QFileInfo::exists(fx.work("rebooted")));
    EXPECT_FALSE(QFileInfo::exists(fx.work("setup/application.json")));
    EXPECT_TRUE(QFileInfo::exists(fx.work("layouts/a.json")));
    EXPECT_EQ(fx.app->reloads.load(), 0);
}

// Once a password hash is configured, every /api route must ask for it, while the root page still
// loads.
TEST(HostileInput, WithAPasswordSetEveryApiRouteAsksForIt) {
    const QString hash = lumetra::web::HashPassword(QStringLiteral("s3cret"), 1000);
    ServerFixture fx(kAddress, [&](ServerFixture&, Options& o) { o.passwordHash = hash; });
    // Builds an Authorization header line of the Basic scheme from "user:password".
    auto basic = [](const QByteArray& userPass) {
        return "Authorization: Basic " + userPass.toBase64() + "\r\n";
    };
    struct Case {
        QByteArray method, target, body, auth;
        int status;
    };
    // A wrong password, a Bearer scheme carrying the right secret, or no credentials at all each
    // get 401. Only Basic with the right password passes.
    const std::vector<Case> cases = {
        {"GET", "/api/config", {}, {}, 401},
        {"GET", "/api/status", {}, basic("admin:wrong"), 401},
        {"POST", "/api/config", R"({"presets":[]})", basic("admin:wrong"), 401},
        {"POST", "/api/config", R"({"presets":[]})", "Authorization: Bearer s3cret\r\n", 401},
        {"GET", "/api/status", {}, basic("admin:s3cret"), 200},
        {"GET", "/", {}, {}, 200}, // the configurator's page loads, then asks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.method + " " + c.target + " " + c.auth).toStdString());
        const RawReply r = fx.request(c.method, c.target, c.body, "application/json", c.auth);
        EXPECT_EQ(r.status, c.status);
        // Every 401 carries a Basic challenge, so a plain browser knows to prompt.
        if (c.status == 401) {
            EXPECT_TRUE(r.headers.value("www-authenticate").startsWith("Basic"));
        }
        // The password never appears in any reply body.
        EXPECT_FALSE(r.body.contains("s3cret"));
    }
    EXPECT_FALSE(QFileInfo::exists(fx.work("setup/application.json")));
    EXPECT_EQ(fx.app->reloads.load(), 0);
    // The user name is not checked: "anyone" with the right password saves the config, which
    // brings the first and only reload.
    const RawReply ok =
        fx.request("POST", "/api/config", R"({"presets":[]})", "application/json", basic("anyone:s3cret"));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(fx.app->reloads.load(), 1);
}

// Plain files directly inside a backup folder are restorable with either separator. Folder
// entries, deeper paths, top-level files and other folders such as logs are ignored. Step-ups,
// absolute paths, UNC shares and drive paths are hostile.
TEST(ArchiveNames, OnlyPlainFilesOfTheBackupFoldersAreRestored) {
    using K = lumetra::web::TArchiveEntryName::Kind;
    const QStringList folders = lumetra::web::BackupFolders();
    const QList<QPair<QString, K>> cases = {
        {"layouts/a.json", K::Restorable},  {"layouts\\a.json", K::Restorable},
        {"setup/desk.json", K::Restorable}, {"layouts/", K::Ignored},
        {"layouts/sub/a.json", K::Ignored}, {"readme.txt", K::Ignored},
        {"logs/x.log", K::Ignored},         {"../a.json", K::Hostile},
        {"layouts/../../a", K::Hostile},    {"/etc/passwd", K::Hostile},
        {"\\\\server\\share", K::Hostile},  {"D:\\x.json", K::Hostile},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(lumetra::web::ClassifyArchiveEntry(name, folders).kind, kind) << name.toStdString();
}
