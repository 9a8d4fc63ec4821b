// The configurator's own routes: the live preview drawn by the application,
// and the earlier versions kept of every file it saves.

#include "RestDispatcher.h"
#include "VersionStore.h"
#include "WebTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using lumetra::test::RawReply;
using lumetra::test::ServerFixture;
using lumetra::web::TVersionStore;

namespace {
// Loopback address of every fixture in this file, distinct from the other test files.
const QString kAddress = QStringLiteral("127.0.117.3");
const QByteArray kPngMagic("\x89PNG\r\n\x1a\n", 8);

// Replaces the fake app's drawing for one fixture. It fails with a message for any layout
// containing an "explode" key, and otherwise returns kPngMagic followed by the first 16 bytes of
// the layout.
ServerFixture::Adjust Drawing() {
    return [](ServerFixture& f, lumetra::web::TWebServerOptions&) {
        f.app->render = [](const QByteArray& layout, QString* error) -> QByteArray {
            if (layout.contains("\"explode\"")) {
                *error = QStringLiteral("the page builder gave up");
                return {};
            }
            // Example: for {"name":"studio","content":[]} the picture is kPngMagic followed by
            // {"name":"studio".
            return kPngMagic + layout.left(16);
        };
    };
}

// Fetches the version list of one file. The 200 is checked with EXPECT, so a failed request yields
// an empty array instead of stopping the test.
QJsonArray VersionList(const ServerFixture& fx, const QByteArray& file) {
    const RawReply r = fx.request("GET", "/api/versions?file=" + file);
    EXPECT_EQ(r.status, 200) << r.body.constData();
    // A body that is not a JSON object gives an empty "content" array, so callers then see size 0.
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("content")).toArray();
}
} // namespace

TEST(Preview, DrawsSavedAndUnsavedLayoutsAndSaysWhyItCannot) {
    ServerFixture fx(kAddress, Drawing());
    fx.write("layouts/studio.json", R"({"name":"studio","content":[]})");

    struct Row {
        const char* what;
        QByteArray method, target, body;
        int status;
        // An empty drawn field means the request must be refused before the drawing function is
        // ever called.
        QByteArray drawn; // what the application was asked to draw; empty: nothing
    } rows[] = {
        {"saved layout by name",
         "GET",
         "/api/preview?layout=studio.json",
         {},
         200,
         R"({"name":"studio","content":[]})"},
        {"name without extension",
         "GET",
         "/api/preview?layout=studio",
         {},
         200,
         R"({"name":"studio","content":[]})"},
        {"unsaved body", "POST", "/api/preview", R"({"content":[{"type":"gpi"}]})", 200,
         R"({"content":[{"type":"gpi"}]})"},
        {"missing layout", "GET", "/api/preview?layout=gone", {}, 404, {}},
        {"name leaving the folder", "GET", "/api/preview?layout=..%2Fsetup%2Fapplication", {}, 400, {}},
        {"body that is not JSON", "POST", "/api/preview", "{not json", 400, {}},
        {"page builder fails", "POST", "/api/preview", R"({"explode":1})", 500, R"({"explode":1})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Counts the drawings made so far, so each row measures only its own.
        const qsizetype before = fx.app->renderedSoFar().size();
        const RawReply r = fx.request(row.method, row.target, row.body,
                                      row.body.isEmpty() ? QByteArray() : "application/json");
        EXPECT_EQ(r.status, row.status) << r.body.constData();
        if (row.drawn.isEmpty()) {
            // A refused request must leave the drawing count unchanged.
            EXPECT_EQ(fx.app->renderedSoFar().size(), before) << "nothing may be drawn for a refused request";
            continue;
        }
        const QList<QByteArray> drawn = fx.app->renderedSoFar();
        // Exactly one drawing per accepted request, and the layout it was given must be the saved
        // file or the posted body, byte for byte.
        ASSERT_EQ(drawn.size(), before + 1);
        EXPECT_EQ(drawn.last(), row.drawn);
        // On success the reply is a PNG that must not be cached. On failure the 500 carries the
        // drawing function's own error text.
        if (row.status == 200) {
            EXPECT_EQ(r.headers.value("content-type"), "image/png");
            EXPECT_TRUE(r.body.startsWith(kPngMagic));
            EXPECT_EQ(r.headers.value("cache-control"), "no-store");
        } else {
            EXPECT_TRUE(r.body.contains("the page builder gave up")) << r.body.constData();
        }
    }
}

// Twenty-three saves of one layout name, each with a different rev, so every kept copy can be told
// apart by its content.
TEST(Versions, EverySaveKeepsThePreviousFileUpToTwentyNewestFirst) {
    ServerFixture fx(kAddress);
    for (int i = 1; i <= 23; ++i) {
        const QByteArray body = R"({"name":"studio","rev":)" + QByteArray::number(i) + "}";
        ASSERT_EQ(fx.request("POST", "/api/layouts", body, "application/json").status, 200);
    }
    const QJsonArray list = VersionList(fx, "layouts/studio.json");
    // The first save had no earlier file to keep, so 22 earlier copies were made, and only the
    // newest 20 remain.
    ASSERT_EQ(list.size(), 20);
    // The file holds save 23; the versions are saves 22 down to 3.
    EXPECT_TRUE(fx.read("layouts/studio.json").contains("\"rev\":23"));
    for (int k = 0; k < list.size(); ++k) {
        const QJsonObject v = list[k].toObject();
        const RawReply r = fx.request("GET", "/api/versions?file=layouts/studio.json&id=" +
                                                 v.value("id").toString().toUtf8());
        ASSERT_EQ(r.status, 200);
        // Newest first: k = 0 must hold save 22, and k = 19 save 3.
        EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("rev").toInt(), 22 - k) << "version " << k;
        // Each listed version also carries a non-empty time.
        EXPECT_FALSE(v.value("time").toString().isEmpty());
    }
    EXPECT_EQ(QDir(fx.work(".versions/layouts/studio.json")).entryList(QDir::Files).size(), 20)
        << "older copies are deleted, not only hidden";
}

// Each file is saved twice, so the second save keeps the first as exactly one version. Metadata is
// written twice as well, yet no version of it is kept.
TEST(Versions, ConfigurationFilesAreKeptButNowPlayingDataIsNot) {
    ServerFixture fx(kAddress);
    const QByteArray app = R"({"presets":[]})";
    const QByteArray inventory = R"({"hardware":[]})";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fx.request("POST", "/api/config", app, "application/json").status, 200);
        EXPECT_EQ(
            fx.request("POST", "/api/hardware?id=desk1", R"({"ip":"127.0.0.9"})", "application/json").status,
            200);
        EXPECT_EQ(fx.request("POST", "/api/hardware/inventory", inventory, "application/json").status, 200);
        EXPECT_EQ(fx.request("POST", "/api/messaging", R"({"lines":["a"]})", "application/json").status, 200);
        EXPECT_EQ(fx.request("POST", "/api/metadata", R"({"line1":"x"})", "application/json").status, 200);
    }
    for (const char* file :
         {"setup/application.json", "setup/desk1.json", "setup/inventory.json", "setup/messaging.json"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(VersionList(fx, file).size(), 1);
    }
    EXPECT_EQ(VersionList(fx, "setup/metadata.json").size(), 0);
}

TEST(Versions, RefusesNamesOutsideTheKeptFilesAndUnknownVersions) {
    ServerFixture fx(kAddress);
    fx.write("layouts/a.json", "{}");
    // Saving over the existing layout makes one version, whose id the last row of the table reads.
    ASSERT_EQ(fx.request("POST", "/api/layouts", R"({"name":"a"})", "application/json").status, 200);
    const QString id = VersionList(fx, "layouts/a.json")[0].toObject().value("id").toString();
    // A file that steps up, lies in the images folder, has an unkept extension, sits at the top or
    // is missing is refused with 400. An id never handed out, even one that steps up, is 404.
    struct Row {
        QByteArray target;
        int status;
    } rows[] = {
        {"/api/versions?file=layouts/../setup/web.json", 400},
        {"/api/versions?file=images/logo.jpg", 400},
        {"/api/versions?file=setup/notes.txt", 400},
        {"/api/versions?file=web.json", 400},
        {"/api/versions", 400},
        {"/api/versions?file=layouts/a.json&id=..%2F..%2Fsetup%2Fapplication.json", 404},
        {"/api/versions?file=layouts/a.json&id=20200101T000000000Z", 404},
        {"/api/versions?file=layouts/a.json&id=" + id.toUtf8(), 200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target.constData());
        EXPECT_EQ(fx.request("GET", row.target).status, row.status);
    }
    // None of the refused reads touched anything outside the working folder.
    EXPECT_TRUE(fx.outsideIntact());
}

TEST(Versions, SameMillisecondSavesStayApartAndInOrder) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("layouts"));
    // The store is used directly here, keeping at most 3 copies per file.
    const TVersionStore store(dir.path(), 3);
    // Twelve writes in quick succession, likely within one millisecond. Each must still get its
    // own id, and their order must be kept.
    for (int i = 0; i < 12; ++i) {
        QFile f(dir.filePath(QStringLiteral("layouts/x.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(i));
        f.close();
        ASSERT_TRUE(store.KeepCurrent(QStringLiteral("layouts/x.json")));
    }
    const auto list = store.List(QStringLiteral("layouts/x.json"));
    // Only the newest 3 remain: the copies of writes 11, 10 and 9, newest first.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(*store.Read(QStringLiteral("layouts/x.json"), list[0].id), "11");
    EXPECT_EQ(*store.Read(QStringLiteral("layouts/x.json"), list[2].id), "9");
    EXPECT_TRUE(store.KeepCurrent(QStringLiteral("layouts/new.json"))) << "a first save has nothing to keep";
    EXPECT_TRUE(store.List(QStringLiteral("layouts/new.json")).isEmpty());
}

TEST(ConfiguratorDir, TheOneBesideTheProgramComesFirst) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("www"));
    const QString www = QDir(dir.path()).filePath(QStringLiteral("www"));
    // FindConfiguratorDir is given the folder beside the program and must pass over a www folder
    // that has no index.html.
    EXPECT_NE(lumetra::web::FindConfiguratorDir(dir.path()), www)
        << "a folder without index.html is not a configurator";
    QFile f(QDir(www).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html></html>");
    f.close();
    // Once index.html exists, that www folder is the one returned.
    EXPECT_EQ(lumetra::web::FindConfiguratorDir(dir.path()), www);
}

TEST(Password, TheConfiguratorIsAskedWithoutTheBrowsersOwnPrompt) {
    const QString hash = lumetra::web::HashPassword(QStringLiteral("s3cret"), 1000);
    ServerFixture fx(kAddress,
                     [&](ServerFixture&, lumetra::web::TWebServerOptions& o) { o.passwordHash = hash; });
    // The editor marks its requests with this header. With it, a 401 must carry a challenge that
    // is not Basic.
    const QByteArray editor = "X-Requested-With: XMLHttpRequest\r\n";
    const RawReply refused = fx.request("GET", "/api/config", {}, {}, editor);
    EXPECT_EQ(refused.status, 401);
    // Any challenge but Basic: browsers hold a request back for their prompt on Basic.
    EXPECT_FALSE(refused.headers.value("www-authenticate").startsWith("Basic"));
    EXPECT_FALSE(refused.headers.value("www-authenticate").isEmpty());
    // The same request without the header gets the Basic challenge, as a plain browser visit
    // would.
    const RawReply browser = fx.request("GET", "/api/config");
    EXPECT_TRUE(browser.headers.value("www-authenticate").startsWith("Basic"));
    const RawReply signedIn =
        fx.request("GET", "/api/status", {}, {},
                   editor + "Authorization: Basic " + QByteArray("admin:s3cret").toBase64() + "\r\n");
    // The marked request still signs in with Basic credentials.
    EXPECT_EQ(signedIn.status, 200);
}

// Four threads each keep the current file 10 times at once on one store.
TEST(Versions, SavesOnSeveralThreadsAtOnceAllKeepTheirVersion) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("layouts"));
    QFile f(dir.filePath(QStringLiteral("layouts/x.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    // The limit of 100 is above the 40 copies made, so none are trimmed. Exactly 40 listed shows
    // that no save overwrote another's copy.
    const TVersionStore store(dir.path(), 100);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i)
                if (!store.KeepCurrent(QStringLiteral("layouts/x.json")))
                    ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store.List(QStringLiteral("layouts/x.json")).size(), 40);
}
