// Every route of the REST interface against the real server over loopback,
// with a fake application behind it.

#include "WebTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <zip.h>

using lumetra::test::Multipart;
using lumetra::test::RawReply;
using lumetra::test::ServerFixture;

namespace {
// Loopback address of every fixture in this file, distinct from the other test files.
const QString kAddress = QStringLiteral("127.0.117.1");

// Parses a reply body as a JSON object; a body that is not one gives an empty object.
QJsonObject Obj(const RawReply& r) {
    return QJsonDocument::fromJson(r.body).object();
}

// Entry names of a ZIP archive held in memory.
QStringList ZipNames(const QByteArray& bytes) {
    // libzip is opened by path here, so the bytes go through a temporary file, flushed before
    // opening. Any failure returns an empty list.
    QTemporaryFile f;
    if (!f.open())
        return {};
    f.write(bytes);
    f.flush();
    int err = 0;
    // Opens the archive read-only; err receives libzip's error code when z is null.
    zip_t* z = zip_open(QFile::encodeName(f.fileName()).constData(), ZIP_RDONLY, &err);
    if (!z)
        return {};
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names.append(QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0)));
    // Closes the archive without writing anything back to the file.
    zip_discard(z);
    // Sorted, so comparisons do not depend on the order of entries inside the archive.
    names.sort();
    return names;
}

// One step of the route table: the request, the status it must get, and an optional check run
// after the status comparison.
struct Row {
    const char* what;
    QByteArray method;
    QByteArray target;
    QByteArray body;
    QByteArray contentType;
    int status;
    std::function<void(ServerFixture&, const RawReply&)> check;
};

// A tiny picture used as upload content and compared byte for byte after every download.
const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
} // namespace

// The rows run in order and build on one another. The config, layout and theme are saved before
// they are read, the reload count climbs 1, 2, 3, and the studio layout is deleted only in the
// last row.
TEST(RestRoutes, EveryRouteOfTheTableInTurn) {
    ServerFixture fx(kAddress, [](ServerFixture& f, lumetra::web::TWebServerOptions& o) {
        o.rebootCommand = {QStringLiteral("touch"), f.work(QStringLiteral("rebooted"))};
        // Fake UI stall figures, which the status row expects to find under other names.
        lumetra::TUiStallFigures ui;
        ui.longestMs = 120;
        ui.recentLongestMs = 30;
        ui.heldOver50Ms = 2;
        ui.intervalMs = 10;
        f.app->stalls = ui;
    });
    // Checks capture the app by reference to read its counters as the rows go on.
    auto& app = *fx.app;

    const QByteArray appFile = R"({"presets":[{"lib":"Morning"}],"homepage":{"preset":0}})";
    const QByteArray layout = R"({"name":"studio","content":[]})";
    const std::vector<Row> rows = {
        {"index page",
         "GET",
         "/",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             EXPECT_TRUE(r.body.contains("Lumetra"));
             EXPECT_EQ(r.headers.value("content-type"), "text/html; charset=utf-8");
             // Checks that the charset of the text type is not also sent as a Content-Encoding.
             EXPECT_FALSE(r.headers.contains("content-encoding"))
                 << "a character set is not a content coding";
         }},
        {"static file in a subfolder",
         "GET",
         "/css/app.css",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             EXPECT_EQ(r.headers.value("content-type"), "text/css; charset=utf-8");
         }},
        {"missing static file", "GET", "/nothing.js", {}, {}, 404, {}},
        {"config before any application file", "GET", "/api/config", {}, {}, 404, {}},
        {"config saved", "POST", "/api/config", appFile, "application/json", 200,
         [&](ServerFixture& f, const RawReply& r) {
             // The exact reply text, including its trailing space.
             EXPECT_EQ(r.body, "Lumetra is reloading... ");
             EXPECT_EQ(f.read("setup/application.json"), appFile);
             // The first reload of the run.
             EXPECT_EQ(app.reloads.load(), 1);
         }},
        {"config with additions",
         "GET",
         "/api/config",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             const QJsonObject o = Obj(r);
             EXPECT_EQ(o.value("presets").toArray().size(), 1);
             // The reply adds fields the saved file does not contain: version, background size and
             // debug.
             EXPECT_EQ(o.value("version").toString(), "9.8.7.6");
             EXPECT_EQ(o.value("background").toObject().value("width").toInt(), 1080);
             EXPECT_EQ(o.value("background").toObject().value("height").toInt(), 1760);
             EXPECT_EQ(o.value("debug"), QJsonValue(false));
             EXPECT_EQ(r.headers.value("content-type"), "application/json; charset=utf-8");
         }},
        {"config PUT is no route", "PUT", "/api/config", appFile, "application/json", 404, {}},
        {"config that is not JSON keeps the old file", "POST", "/api/config",
         "{\"presets\":", "application/json", 400,
         [&](ServerFixture& f, const RawReply&) {
             // A config that is not JSON leaves the saved file as it was and starts no reload.
             EXPECT_EQ(f.read("setup/application.json"), appFile);
             EXPECT_EQ(app.reloads.load(), 1);
         }},
        {"layout named studio", "POST", "/api/layouts", layout, "application/json", 200,
         [&](ServerFixture& f, const RawReply&) { EXPECT_EQ(f.read("layouts/studio.json"), layout); }},
        {"layout named studio.json writes the same file", "POST", "/api/layouts",
         R"({"name":"studio.json","content":[1]})", "application/json", 200,
         [](ServerFixture& f, const RawReply&) {
             EXPECT_EQ(f.read("layouts/studio.json"), R"({"name":"studio.json","content":[1]})");
             // A name already ending in .json is used as it is, not given a second extension.
             EXPECT_FALSE(QFileInfo::exists(f.work("layouts/studio.json.json")));
         }},
        {"layout without a name is a bad request, not a wrong password",
         "POST",
         "/api/layouts",
         R"({"content":[]})",
         "application/json",
         400,
         {}},
        {"layout read back",
         "GET",
         "/api/layouts?filename=studio.json",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_EQ(Obj(r).value("content").toArray().size(), 1); }},
        {"missing layout", "GET", "/api/layouts?filename=none.json", {}, {}, 404, {}},
        {"layout list",
         "GET",
         "/api/layouts/list",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             const QJsonArray c = Obj(r).value("content").toArray();
             ASSERT_EQ(c.size(), 1);
             // The layout list gives the name with its extension and an empty screenshot.
             EXPECT_EQ(c[0].toObject().value("name").toString(), "studio.json");
             EXPECT_EQ(c[0].toObject().value("screenshot").toString(), "");
         }},
        {"delete without filename does nothing",
         "DELETE",
         "/api/layouts",
         {},
         {},
         200,
         [](ServerFixture& f, const RawReply&) {
             // A DELETE without a filename answers 200 and removes nothing.
             EXPECT_TRUE(QFileInfo::exists(f.work("layouts/studio.json")));
         }},
        {"theme upload", "POST", "/api/themes", Multipart("XyZ", "logo.png", kPng),
         "multipart/form-data; boundary=XyZ", 200,
         [](ServerFixture& f, const RawReply&) { EXPECT_EQ(f.read("images/logo.png"), kPng); }},
        {"theme list starts with None",
         "GET",
         "/api/themes/list",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             // The theme list opens with a "None" entry, followed by the uploads named without
             // their extension.
             const QJsonArray c = Obj(r).value("content").toArray();
             ASSERT_EQ(c.size(), 2);
             EXPECT_EQ(c[0].toObject().value("name").toString(), "None");
             EXPECT_EQ(c[1].toObject().value("name").toString(), "logo");
         }},
        {"theme picture",
         "GET",
         "/api/themes?filename=logo.png",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             EXPECT_EQ(r.body, kPng);
             // The picture comes back with the image/png type.
             EXPECT_EQ(r.headers.value("content-type"), "image/png");
         }},
        {"theme without filename",
         "GET",
         "/api/themes",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_TRUE(r.body.isEmpty()); }},
        {"missing theme", "GET", "/api/themes?filename=none.png", {}, {}, 404, {}},
        {"theme deleted by its name without extension",
         "DELETE",
         "/api/themes?filename=logo",
         {},
         {},
         200,
         [](ServerFixture& f, const RawReply&) {
             // A theme is deleted by its name without the extension; the .png file goes.
             EXPECT_FALSE(QFileInfo::exists(f.work("images/logo.png")));
         }},
        {"welcome picture upload", "POST", "/api/welcome", Multipart("b0", "anything.png", kPng),
         "multipart/form-data; boundary=b0", 200,
         [](ServerFixture& f, const RawReply&) { EXPECT_EQ(f.read("setup/welcome.png"), kPng); }},
        {"welcome picture",
         "GET",
         "/api/welcome",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_EQ(r.body, kPng); }},
        {"hardware setup missing",
         "GET",
         "/api/hardware?id=desk9",
         {},
         {},
         201,
         [](ServerFixture&, const RawReply& r) { EXPECT_TRUE(r.body.isEmpty()); }},
        {"hardware setup saved and reloaded", "POST", "/api/hardware?id=desk9", R"({"ip":"127.0.0.1"})",
         "application/json", 200,
         [&](ServerFixture& f, const RawReply&) {
             EXPECT_EQ(f.read("setup/desk9.json"), R"({"ip":"127.0.0.1"})");
             // Second reload: saving a hardware setup reloads, as saving the config did.
             EXPECT_EQ(app.reloads.load(), 2);
         }},
        {"hardware setup read",
         "GET",
         "/api/hardware?id=desk9",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_EQ(Obj(r).value("ip").toString(), "127.0.0.1"); }},
        {"hardware id naming the program's own file", "GET", "/api/hardware?id=application", {}, {}, 400, {}},
        {"console devices",
         "GET",
         "/api/hardware/devices?type=1",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             // Type 1 lists the console units, here desk1.
             EXPECT_EQ(Obj(r).value("units").toArray()[0].toObject().value("uid").toString(), "desk1");
         }},
        {"processing devices",
         "GET",
         "/api/hardware/devices?type=2",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             // Type 2 lists the processing units, here proc1.
             EXPECT_EQ(Obj(r).value("units").toArray()[0].toObject().value("uid").toString(), "proc1");
         }},
        {"a centre that does not exist", "GET", "/api/hardware/devices?type=3", {}, {}, 404, {}},
        {"another device type",
         "GET",
         "/api/hardware/devices?type=9",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_TRUE(r.body.isEmpty()); }},
        {"schema list",
         "GET",
         "/api/hardware/setup",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             // The schema list is a bare JSON array, not wrapped in "content".
             EXPECT_EQ(QJsonDocument::fromJson(r.body).array().size(), 2);
         }},
        {"metadata push", "POST", "/api/metadata", R"({"line1":"Artist","line2":"Title","datatype":".png"})",
         "application/json", 200,
         [&](ServerFixture& f, const RawReply&) {
             EXPECT_TRUE(f.read("setup/metadata.json").contains("Artist"));
             // A metadata push writes the file and notifies the app once.
             EXPECT_EQ(app.metadataUpdates.load(), 1);
         }},
        {"metadata read",
         "GET",
         "/api/metadata",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_EQ(Obj(r).value("line2").toString(), "Title"); }},
        {"metadata data type that is not a picture extension", "POST", "/api/metadata",
         R"({"line1":"x","datatype":"/../../evil.sh"})", "application/json", 400,
         [&](ServerFixture& f, const RawReply&) {
             // A data type that is not a picture extension is refused: the file still holds the
             // earlier push, and the app was not notified again.
             EXPECT_TRUE(f.read("setup/metadata.json").contains("Artist"));
             EXPECT_EQ(app.metadataUpdates.load(), 1);
         }},
        {"messaging push", "POST", "/api/messaging", R"({"lines":["One","Two"]})", "application/json", 200,
         [&](ServerFixture&, const RawReply&) { EXPECT_EQ(app.messagingUpdates.load(), 1); }},
        {"messaging read",
         "GET",
         "/api/messaging",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_EQ(Obj(r).value("lines").toArray().size(), 2); }},
        {"device status",
         "GET",
         "/api/status",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) {
             const QJsonArray d = Obj(r).value("devices").toArray();
             ASSERT_EQ(d.size(), 2);
             EXPECT_EQ(d[0].toObject().value("uid").toString(), "desk1");
             EXPECT_EQ(d[0].toObject().value("connected"), QJsonValue(true));
             // The second device reports its kind as stored.
             EXPECT_EQ(d[1].toObject().value("kind").toString(), "AXIA.XNODE");
             // How long the UI thread was held, as the program's watch says.
             const QJsonObject ui = Obj(r).value("ui").toObject();
             // The stall figures set above, renamed: longestMs to longestHoldMs, recentLongestMs
             // to recentLongestHoldMs, heldOver50Ms to holdsOver50Ms, intervalMs to resolutionMs.
             EXPECT_EQ(ui.value("longestHoldMs").toInt(), 120);
             EXPECT_EQ(ui.value("recentLongestHoldMs").toInt(), 30);
             EXPECT_EQ(ui.value("holdsOver50Ms").toInt(), 2);
             EXPECT_EQ(ui.value("resolutionMs").toInt(), 10);
         }},
        {"inventory when there is none",
         "GET",
         "/api/hardware/inventory",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_TRUE(Obj(r).value("hardware").isArray()); }},
        {"inventory replaced and reloaded", "POST", "/api/hardware/inventory",
         R"({"hardware":[{"uid":"desk1","kind":"axia.powerstation"},{"uid":"node1","kind":"AXIA.XNODE"}]})",
         "application/json", 200,
         [&](ServerFixture& f, const RawReply&) {
             // The posted list mixes a lower-case kind with an upper-case one and is still
             // accepted. Replacing the inventory is the third reload.
             EXPECT_TRUE(f.read("setup/inventory.json").contains("node1"));
             EXPECT_EQ(app.reloads.load(), 3);
         }},
        {"inventory with an unknown kind", "POST", "/api/hardware/inventory",
         R"({"hardware":[{"uid":"x","kind":"AXIA.TOASTER"}]})", "application/json", 400,
         [&](ServerFixture& f, const RawReply& r) {
             // The refusal names the unknown kind, and the inventory saved before is kept.
             EXPECT_TRUE(r.body.contains("AXIA.TOASTER"));
             EXPECT_TRUE(f.read("setup/inventory.json").contains("node1"));
         }},
        {"inventory with a uid naming the program's own file",
         "POST",
         "/api/hardware/inventory",
         R"({"hardware":[{"uid":"application","kind":"AXIA.QOR"}]})",
         "application/json",
         400,
         {}},
        {"inventory with a uid twice", "POST", "/api/hardware/inventory",
         R"({"hardware":[{"uid":"a","kind":"AXIA.QOR"},{"uid":"a","kind":"VOCO"}]})", "application/json", 400,
         [&](ServerFixture&, const RawReply&) { EXPECT_EQ(app.reloads.load(), 3); }},
        {"inventory read back",
         "GET",
         "/api/hardware/inventory",
         {},
         {},
         200,
         [](ServerFixture&, const RawReply& r) { EXPECT_EQ(Obj(r).value("hardware").toArray().size(), 2); }},
        {"reboot by a link is refused",
         "GET",
         "/api/reboot",
         {},
         {},
         405,
         [](ServerFixture& f, const RawReply&) { EXPECT_FALSE(QFileInfo::exists(f.work("rebooted"))); }},
        {"reboot runs the configured command",
         "POST",
         "/api/reboot",
         {},
         {},
         200,
         [](ServerFixture& f, const RawReply&) {
             // The reboot command runs apart from the reply, so WaitFor polls until the touched
             // file appears.
             EXPECT_TRUE(lumetra::test::WaitFor([&] { return QFileInfo::exists(f.work("rebooted")); }));
         }},
        {"layout deleted",
         "DELETE",
         "/api/layouts?filename=studio.json",
         {},
         {},
         200,
         [](ServerFixture& f, const RawReply&) {
             // The last row deletes the layout the earlier rows saved and read.
             EXPECT_FALSE(QFileInfo::exists(f.work("layouts/studio.json")));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const RawReply r = fx.request(row.method, row.target, row.body, row.contentType);
        // On a wrong status, the start of the reply body is printed.
        EXPECT_EQ(r.status, row.status)
            << r.body.left(300).toStdString() << " " << r.body.left(200).toStdString();
        if (row.check)
            row.check(fx, r);
    }
    // No route, refused or not, touched anything outside the working folder.
    EXPECT_TRUE(fx.outsideIntact());
}

TEST(RestRoutes, ConfigPostedDuringAReloadSaysTheUpdateWaits) {
    ServerFixture fx(kAddress);
    // While the fake app is reloading, a saved config gets a different answer.
    fx.app->loading = true;
    const RawReply r = fx.request("POST", "/api/config", R"({"presets":[]})", "application/json");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Update will be delayed to the next reload");
}

TEST(RestRoutes, BackupThenRestoreBringsTheThreeFoldersBackAndReloads) {
    ServerFixture fx(kAddress);
    fx.write("layouts/studio1.json", R"({"content":[]})");
    fx.write("images/blue.png", kPng);
    fx.write("setup/application.json", R"({"presets":[]})");
    fx.write("setup/desk1.json", R"({"ip":"127.0.0.1"})");
    // A file in logs, which no backup includes.
    fx.write("logs/today.log", "not part of a backup");

    const RawReply backup = fx.request("GET", "/api/backup");
    ASSERT_EQ(backup.status, 200);
    EXPECT_EQ(backup.headers.value("content-type"), "application/zip");
    // The archive is offered as a download whose name ends in .lumetra.
    EXPECT_TRUE(backup.headers.value("content-disposition").startsWith("attachment; filename=\""));
    EXPECT_TRUE(backup.headers.value("content-disposition").endsWith(".lumetra\""));
    // Only the layouts, images and setup folders are in the archive, with no logs.
    EXPECT_EQ(ZipNames(backup.body), (QStringList{"images/blue.png", "layouts/studio1.json",
                                                  "setup/application.json", "setup/desk1.json"}));

    // The tablet is changed after the backup...
    fx.write("layouts/studio1.json", "changed");
    QFile::remove(fx.work("images/blue.png"));
    fx.write("setup/desk1.json", "{}");
    // ...and the backup brings it back.
    const RawReply restore =
        fx.request("POST", "/api/backup", Multipart("rb", "2026-01-01.lumetra", backup.body),
                   "multipart/form-data; boundary=rb");
    // The uploaded archive's name need not end in .zip.
    ASSERT_EQ(restore.status, 200) << restore.body.toStdString();
    EXPECT_EQ(fx.read("layouts/studio1.json"), R"({"content":[]})");
    EXPECT_EQ(fx.read("images/blue.png"), kPng);
    EXPECT_EQ(fx.read("setup/desk1.json"), R"({"ip":"127.0.0.1"})");
    // One restore brings exactly one reload.
    EXPECT_EQ(fx.app->reloads.load(), 1);
    // No temporary file of either side stays behind; the two files the
    // restore replaced by other bytes are kept as versions.
    QStringList files = fx.workFiles();
    // Version copies are split off before the remaining files are compared.
    const QStringList versions = files.filter(QRegularExpression(QStringLiteral("^\\.versions/")));
    for (const QString& v : versions)
        files.removeAll(v);
    EXPECT_EQ(files, (QStringList{"images/blue.png", "layouts/studio1.json", "logs/today.log",
                                  "setup/application.json", "setup/desk1.json"}));
    // Only the two files whose bytes the restore changed were kept: studio1.json, which said
    // "changed", and desk1.json. blue.png was missing, so there was nothing to keep, and
    // application.json was unchanged.
    ASSERT_EQ(versions.size(), 2) << versions.join(u' ').toStdString();
    // The sorted list puts layouts before setup.
    EXPECT_TRUE(versions[0].startsWith(QStringLiteral(".versions/layouts/studio1.json/")));
    EXPECT_TRUE(versions[1].startsWith(QStringLiteral(".versions/setup/desk1.json/")));
}

// What a crash in the middle of an upload, a backup or a restore leaves in the
// working folder is gone by the time the next server answers; nothing else
// is touched, and a link is removed without following it.
TEST(RestRoutes, LeftoversOfInterruptedTransfersAreRemovedAtStart) {
    ServerFixture fx(kAddress, [](ServerFixture& f, lumetra::web::TWebServerOptions&) {
        f.write(".upload-Ab12Cd", "half an image");
        f.write(".backup-Xy34Zw.zip", "half an archive");
        f.write(".restore-Qr56St/layouts/studio1.json", "{}");
        // A leftover restore folder that is really a link to the outside folder.
        ASSERT_TRUE(QFile::link(f.work("../outside"), f.work(".restore-Lk78Mn")));
        f.write(".settings-of-someone-else", "kept");
        f.write("layouts/.upload-inside-a-folder", "kept");
    });
    // Both checks are needed because exists() follows a link. A link left behind could report
    // false from exists() yet still be there, which isSymLink shows.
    for (const char* gone : {".upload-Ab12Cd", ".backup-Xy34Zw.zip", ".restore-Qr56St", ".restore-Lk78Mn"})
        EXPECT_FALSE(QFileInfo(fx.work(QString::fromLatin1(gone))).exists() ||
                     QFileInfo(fx.work(QString::fromLatin1(gone))).isSymLink())
            << gone;
    // Dot files without those prefixes, and such names inside a subfolder, are left alone.
    EXPECT_EQ(fx.read(".settings-of-someone-else"), "kept");
    EXPECT_EQ(fx.read("layouts/.upload-inside-a-folder"), "kept");
    EXPECT_TRUE(fx.outsideIntact());
    EXPECT_EQ(fx.request("GET", "/api/status").status, 200);
}

// Entry names using backslashes restore into the same folders as slashed ones.
TEST(RestRoutes, RestoreTakesBackslashedNamesFromOlderBackups) {
    ServerFixture fx(kAddress);
    const QByteArray zip =
        lumetra::test::MakeZip({{"layouts\\old.json", "{}"}, {"setup\\desk2.json", "{\"a\":1}"}});
    const RawReply r = fx.request("POST", "/api/backup", Multipart("bb", "old.zip", zip),
                                  "multipart/form-data; boundary=bb");
    ASSERT_EQ(r.status, 200) << r.body.left(300).toStdString();
    EXPECT_EQ(fx.read("layouts/old.json"), "{}");
    EXPECT_EQ(fx.read("setup/desk2.json"), "{\"a\":1}");
}

TEST(RestRoutes, BackupsAtTheSameTimeEachGetAWholeArchive) {
    ServerFixture fx(kAddress);
    // Twenty layouts of 20,000 bytes each, so every archive takes a while to build.
    for (int i = 0; i < 20; ++i)
        fx.write(QStringLiteral("layouts/page%1.json").arg(i), QByteArray(20000, char('a' + i % 26)));
    std::vector<QStringList> names(6);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < names.size(); ++i)
        clients.emplace_back([&, i] { names[i] = ZipNames(fx.request("GET", "/api/backup").body); });
    for (auto& t : clients)
        t.join();
    // Every client got all 20 entries, none a partial archive.
    for (const QStringList& n : names)
        EXPECT_EQ(n.size(), 20);
    // Waits until only the 20 layouts remain, so every temporary archive of the six backups is
    // removed.
    EXPECT_TRUE(lumetra::test::WaitFor([&] { return fx.workFiles().size() == 20; }));
}
