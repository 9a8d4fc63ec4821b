// What the configurator saves is never lost: a full disk or a failing flush
// leaves the old file byte for byte and says so, a write against a newer file
// is refused, versions keep their order whatever the clock does, and a
// delete or a restore keeps what it replaces.

#include "AtomicFile.h"
#include "RestDispatcher.h"
#include "SetupRules.h"
#include "VersionStore.h"
#include "WebTestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using lumetra::TDiskFaults;
using lumetra::test::Multipart;
using lumetra::test::RawReply;
using lumetra::test::ServerFixture;
using lumetra::web::TVersionStore;

namespace {
const QString kAddress = QStringLiteral("127.0.117.4");

// Faults stay set only for the scope of one case.
struct ScopedDiskFaults {
    explicit ScopedDiskFaults(TDiskFaults f) { lumetra::SetDiskFaultsForTesting(f); }
    ~ScopedDiskFaults() { lumetra::SetDiskFaultsForTesting(std::nullopt); }
};

// Every route that writes a file the configurator edits, with a body well
// over 4 KB.
struct FileRoute {
    const char* name;
    QByteArray target;
    QString rel;
};
const FileRoute kRoutes[] = {
    {"layout", "/api/layouts", QStringLiteral("layouts/studio.json")},
    {"application file", "/api/config", QStringLiteral("setup/application.json")},
    {"setup file", "/api/hardware?id=desk1", QStringLiteral("setup/desk1.json")},
    {"inventory", "/api/hardware/inventory", QStringLiteral("setup/inventory.json")},
    {"messaging", "/api/messaging", QStringLiteral("setup/messaging.json")},
    {"metadata", "/api/metadata", QStringLiteral("setup/metadata.json")},
};

QByteArray BodyFor(const FileRoute& route, int rev, int padBytes) {
    QJsonObject o{{QStringLiteral("rev"), rev}, {QStringLiteral("pad"), QString(padBytes, u'x')}};
    if (route.rel.startsWith(QStringLiteral("layouts/")))
        o.insert(QStringLiteral("name"), QStringLiteral("studio"));
    if (route.rel == QStringLiteral("setup/inventory.json"))
        o.insert(QStringLiteral("hardware"), QJsonArray{});
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QStringList Temporaries(const ServerFixture& fx) {
    QStringList out;
    for (const QString& f : fx.workFiles())
        if (f.contains(QStringLiteral(".lumetra-tmp-")))
            out.append(f);
    return out;
}

QJsonArray VersionList(const ServerFixture& fx, const QString& file) {
    const RawReply r = fx.request("GET", "/api/versions?file=" + file.toUtf8());
    EXPECT_EQ(r.status, 200) << r.body.constData();
    return QJsonDocument::fromJson(r.body).object().value(QStringLiteral("content")).toArray();
}

void SetModified(const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
}
} // namespace

// A disk with one 4 KB page free, a disk with nothing free, and flushes that
// fail: every file route answers an error and the old file stays byte for
// byte, with no temporary file left behind.
TEST(SafeSaves, EveryFileRouteKeepsTheOldFileWhenTheDiskFails) {
    ServerFixture fx(kAddress);
    const struct {
        const char* name;
        TDiskFaults faults;
    } disks[] = {
        {"4 KB free", TDiskFaults{4096, false, false}},
        {"nothing free", TDiskFaults{0, false, false}},
        {"file flush fails", TDiskFaults{-1, true, false}},
        {"folder flush fails", TDiskFaults{-1, false, true}},
    };
    for (const FileRoute& route : kRoutes) {
        const QByteArray old = BodyFor(route, 1, 100);
        fx.write(route.rel, old);
        for (const auto& disk : disks) {
            SCOPED_TRACE(std::string(route.name) + ", " + disk.name);
            RawReply r;
            {
                ScopedDiskFaults faults(disk.faults);
                r = fx.request("POST", route.target, BodyFor(route, 2, 6000), "application/json");
            }
            EXPECT_EQ(r.status, 500);
            EXPECT_TRUE(r.body.contains("unchanged")) << r.body.constData();
            EXPECT_EQ(fx.read(route.rel), old);
            EXPECT_EQ(Temporaries(fx), QStringList());
        }
        // The same save on a healthy disk goes through.
        const QByteArray next = BodyFor(route, 3, 6000);
        EXPECT_EQ(fx.request("POST", route.target, next, "application/json").status, 200) << route.name;
        EXPECT_EQ(fx.read(route.rel), next) << route.name;
    }
    EXPECT_EQ(fx.app->reloads.load(), 3) << "only the saves that went through reload the tablet";
}

// A file written by a save that a kill cut off is gone at the next start;
// files that merely look alike stay.
TEST(SafeSaves, TemporariesOfCutOffSavesAreRemovedAtStart) {
    ServerFixture fx(kAddress, [](ServerFixture& f, lumetra::web::TWebServerOptions&) {
        f.write("setup/application.json", "{}");
        f.write("setup/application.json.lumetra-tmp-Ab12Cd", "{\"half");
        f.write("setup/desk1.json.k3XqP9", "{\"half, from an earlier build");
        f.write("layouts/studio.json.ZZ99zz", "{");
        f.write(".versions/layouts/studio.json/000000001-20260101T000000000Z.lumetra-tmp-Qq11Ww", "{");
        f.write(".versions/layouts/studio.json/qt_temp.Xy12ab", "{");
        f.write(".versions/layouts/studio.json/000000001-20260101T000000000Z", "{}");
        // An engineer's own copies.
        f.write("layouts/notes.json.backup", "kept");
        f.write("layouts/notes.json.Before", "kept");
        f.write("layouts/notes.json.tmp", "kept");
    });
    EXPECT_EQ(fx.workFiles(), (QStringList{".versions/layouts/studio.json/000000001-20260101T000000000Z",
                                           "layouts/notes.json.Before", "layouts/notes.json.backup",
                                           "layouts/notes.json.tmp", "setup/application.json"}));
}

// Versions are ordered by their counter: a wall clock set back an hour
// between saves (seen in the files' modification times) neither reorders
// them nor has the newest pruned, and each is labelled with the moment its
// content was saved.
TEST(SafeSaves, VersionsSurviveABackwardClockJumpAndNameWhenTheirContentWasSaved) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("layouts"));
    const QString rel = QStringLiteral("layouts/x.json");
    const QString path = dir.filePath(rel);
    const TVersionStore store(dir.path(), 3);
    const QDateTime start = QDateTime::fromString(QStringLiteral("2026-03-29T02:30:00Z"), Qt::ISODate);
    QList<QDateTime> savedAt;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(lumetra::WriteFileAtomically(path, QByteArray::number(i)));
        // Each save lands an hour before the previous one.
        savedAt.append(start.addSecs(-3600 * i));
        SetModified(path, savedAt.last());
        ASSERT_TRUE(store.KeepCurrent(rel));
    }
    const auto list = store.List(rel);
    ASSERT_EQ(list.size(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(*store.Read(rel, list[k].id), QByteArray::number(5 - k)) << "newest content first";
        EXPECT_EQ(list[k].time, savedAt[5 - k]) << "labelled with the moment that content was saved";
    }
}

// Through the routes: a save whose If-Match names the file as it was read
// goes through and answers the new tag; one against a file changed since is
// refused with 412 and changes nothing; a write without If-Match (playout
// pushing now-playing data) still goes through.
TEST(SafeSaves, AWriteAgainstANewerFileIsRefusedOnEveryRoute) {
    ServerFixture fx(kAddress);
    for (const FileRoute& route : kRoutes) {
        SCOPED_TRACE(route.name);
        fx.write(route.rel, BodyFor(route, 1, 10));
        const QByteArray getTarget = route.rel.startsWith(QStringLiteral("layouts/"))
                                         ? QByteArray("/api/layouts?filename=studio.json")
                                         : route.target;
        const RawReply read = fx.request("GET", getTarget);
        ASSERT_EQ(read.status, 200);
        const QByteArray tag = read.headers.value("etag");
        ASSERT_FALSE(tag.isEmpty());

        // Another tab saves first.
        const RawReply first = fx.request("POST", route.target, BodyFor(route, 2, 10), "application/json",
                                          "If-Match: " + tag + "\r\n");
        ASSERT_EQ(first.status, 200) << first.body.constData();
        const QByteArray newTag = first.headers.value("etag");
        EXPECT_NE(newTag, tag);
        EXPECT_EQ(fx.request("GET", getTarget).headers.value("etag"), newTag);

        const int versionsBefore =
            route.rel == QStringLiteral("setup/metadata.json") ? 0 : VersionList(fx, route.rel).size();
        const RawReply stale = fx.request("POST", route.target, BodyFor(route, 3, 10), "application/json",
                                          "If-Match: " + tag + "\r\n");
        EXPECT_EQ(stale.status, 412);
        EXPECT_EQ(stale.headers.value("etag"), newTag) << "the refusal names the file's version now";
        EXPECT_EQ(fx.read(route.rel), BodyFor(route, 2, 10));
        if (route.rel != QStringLiteral("setup/metadata.json")) {
            EXPECT_EQ(VersionList(fx, route.rel).size(), versionsBefore) << "a refused save keeps no version";
        }

        EXPECT_EQ(fx.request("POST", route.target, BodyFor(route, 4, 10), "application/json").status, 200);
        EXPECT_EQ(fx.read(route.rel), BodyFor(route, 4, 10));
    }
}

// A deleted layout stays among the versions and is listed as recently
// deleted; a restored backup keeps each file it overwrites.
TEST(SafeSaves, DeletingALayoutAndRestoringABackupKeepWhatTheyReplace) {
    ServerFixture fx(kAddress);
    fx.write("layouts/news.json", R"({"name":"news","rev":1})");
    ASSERT_EQ(fx.request("DELETE", "/api/layouts?filename=news.json").status, 200);
    EXPECT_FALSE(QFileInfo::exists(fx.work("layouts/news.json")));
    const RawReply deleted = fx.request("GET", "/api/versions/deleted?folder=layouts");
    ASSERT_EQ(deleted.status, 200);
    const QJsonArray list = QJsonDocument::fromJson(deleted.body).object().value("content").toArray();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value("file").toString(), QStringLiteral("layouts/news.json"));
    const QString id =
        VersionList(fx, QStringLiteral("layouts/news.json"))[0].toObject().value("id").toString();
    EXPECT_EQ(fx.request("GET", "/api/versions?file=layouts/news.json&id=" + id.toUtf8()).body,
              R"({"name":"news","rev":1})");

    // A backup of other content overwrites studio.json: the content it
    // replaced is a version, and files the backup holds unchanged get none.
    fx.write("layouts/studio.json", R"({"rev":"before restore"})");
    fx.write("setup/application.json", R"({"presets":[]})");
    const QByteArray zip = lumetra::test::MakeZip({{"layouts/studio.json", R"({"rev":"from backup"})"},
                                                   {"setup/application.json", R"({"presets":[]})"}});
    ASSERT_EQ(fx.request("POST", "/api/backup", Multipart("rb", "b.lumetra", zip),
                         "multipart/form-data; boundary=rb")
                  .status,
              200);
    EXPECT_EQ(fx.read("layouts/studio.json"), R"({"rev":"from backup"})");
    const QJsonArray kept = VersionList(fx, QStringLiteral("layouts/studio.json"));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(fx.request("GET", "/api/versions?file=layouts/studio.json&id=" +
                                    kept[0].toObject().value("id").toString().toUtf8())
                  .body,
              R"({"rev":"before restore"})");
    ASSERT_EQ(fx.request("POST", "/api/backup", Multipart("rb", "b.lumetra", zip),
                         "multipart/form-data; boundary=rb")
                  .status,
              200);
    EXPECT_EQ(VersionList(fx, QStringLiteral("layouts/studio.json")).size(), 1)
        << "restoring the same backup again keeps no second copy of the same bytes";
}

namespace {
// A processor's model as its driver writes it: no rules beyond the types.
QJsonArray ProcessorModel() {
    return QJsonDocument::fromJson(
               R"([{"driver":"VOCO","friendlyname":"Voco","setup":[{"id":0,"name":"HARDWARE",
        "parameters":[
          {"id":"name","name":"name","type":"string","default":"Voco","mandatory":false,"set":false,"values":[]},
          {"id":"ip","name":"ip","type":"string","default":"127.0.0.1","mandatory":false,"set":false,"values":[]},
          {"id":"port","name":"port","type":"integer","default":3003,"mandatory":false,"set":false,"values":[]},
          {"id":"mode","name":"mode","type":"string","default":"a","mandatory":false,"set":false,"values":["a","b"]},
          {"id":"password","name":"password","type":"string","default":"","mandatory":false,"set":false,"values":[]}
        ]}]}])")
        .array();
}
} // namespace

// A setup write is checked against the device's model with the rules its
// driver needs: the refusal names the field, the file stays as it was; the
// model served to the form carries the same rules.
TEST(SetupChecks, RefusesWhatTheDriverCannotUseAndNamesTheField) {
    ServerFixture fx(kAddress, [](ServerFixture& f, lumetra::web::TWebServerOptions&) {
        f.app->schemas = ProcessorModel();
        f.write("setup/inventory.json", R"({"hardware":[{"uid":"voice","kind":"VOCO"}]})");
    });
    const QByteArray good = R"({"name":"Voice","ip":"127.0.0.5","port":3003,"mode":"a"})";
    fx.write("setup/voice.json", good);
    const struct {
        QByteArray body;
        const char* message;
    } rows[] = {
        {R"({"ip":"127.0.0.5","port":70000})", "port must be between 1 and 65535"},
        {R"({"ip":"127.0.0.5","port":-5})", "port must be between 1 and 65535"},
        {R"({"ip":"127.0.0.5","port":"abc"})", "port must be a whole number"},
        {R"({"ip":"127.0.0.5","port":30.5})", "port must be a whole number"},
        {R"({"ip":"","port":3003})", "ip is required"},
        {R"({"port":3003})", "ip is required"},
        {R"({"ip":"not an ip!!","port":3003})", "ip must be an IPv4 address"},
        {R"({"ip":"10.0.0.300","port":3003})", "ip must be an IPv4 address"},
        {R"({"ip":"127.0.0.5","port":3003,"mode":"c"})", "mode must be one of: a, b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.constData());
        const RawReply r = fx.request("POST", "/api/hardware?id=voice", row.body, "application/json");
        EXPECT_EQ(r.status, 400);
        EXPECT_TRUE(r.body.contains(row.message)) << r.body.constData();
        EXPECT_EQ(fx.read("setup/voice.json"), good);
    }
    EXPECT_EQ(fx.app->reloads.load(), 0);
    for (const QByteArray& ok : {QByteArray(R"({"ip":"studio-voco.local","port":1})"),
                                 QByteArray(R"({"ip":"192.168.0.20","port":65535})")})
        EXPECT_EQ(fx.request("POST", "/api/hardware?id=voice", ok, "application/json").status, 200)
            << ok.constData();

    // A device not yet in the inventory is checked by the kind the form names.
    EXPECT_EQ(fx.request("POST", "/api/hardware?id=voice2&kind=VOCO", R"({"ip":"","port":3003})",
                         "application/json")
                  .status,
              400);

    const RawReply models = fx.request("GET", "/api/hardware/setup");
    const QJsonArray params = QJsonDocument::fromJson(models.body)
                                  .array()[0]
                                  .toObject()["setup"]
                                  .toArray()[0]
                                  .toObject()["parameters"]
                                  .toArray();
    EXPECT_EQ(params[1].toObject()["format"].toString(), QStringLiteral("address"));
    EXPECT_TRUE(params[1].toObject()["mandatory"].toBool());
    EXPECT_EQ(params[2].toObject()["min"].toInt(), 1);
    EXPECT_EQ(params[2].toObject()["max"].toInt(), 65535);
    EXPECT_TRUE(params[4].toObject()["secret"].toBool());
}

// A saved password never travels back: reads and versions answer a
// placeholder, and a write that sends the placeholder back keeps the password.
TEST(SetupChecks, SecretsAreNeverSentBackInClear) {
    ServerFixture fx(kAddress, [](ServerFixture& f, lumetra::web::TWebServerOptions&) {
        f.app->schemas = ProcessorModel();
        f.write("setup/inventory.json", R"({"hardware":[{"uid":"voice","kind":"VOCO"}]})");
    });
    ASSERT_EQ(fx.request("POST", "/api/hardware?id=voice",
                         R"({"ip":"127.0.0.5","port":3003,"password":"s3cret"})", "application/json")
                  .status,
              200);
    const RawReply read = fx.request("GET", "/api/hardware?id=voice");
    EXPECT_FALSE(read.body.contains("s3cret"));
    const QJsonObject shown = QJsonDocument::fromJson(read.body).object();
    EXPECT_EQ(shown["password"].toString(), QString::fromUtf8(lumetra::web::kSecretPlaceholder));

    // The form sends back what it was given, with another address.
    QJsonObject edited = shown;
    edited["ip"] = QStringLiteral("127.0.0.6");
    ASSERT_EQ(fx.request("POST", "/api/hardware?id=voice", QJsonDocument(edited).toJson(), "application/json")
                  .status,
              200);
    const QJsonObject file = QJsonDocument::fromJson(fx.read("setup/voice.json")).object();
    EXPECT_EQ(file["password"].toString(), QStringLiteral("s3cret"));
    EXPECT_EQ(file["ip"].toString(), QStringLiteral("127.0.0.6"));

    const QJsonArray versions = VersionList(fx, QStringLiteral("setup/voice.json"));
    ASSERT_EQ(versions.size(), 1);
    EXPECT_FALSE(fx.request("GET", "/api/versions?file=setup/voice.json&id=" +
                                       versions[0].toObject()["id"].toString().toUtf8())
                     .body.contains("s3cret"));
}

// A theme replaced by an upload or deleted stays among the versions.
TEST(SafeSaves, ReplacingOrDeletingAThemeKeepsThePicture) {
    ServerFixture fx(kAddress);
    auto png = [](QColor c) {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(c);
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return bytes;
    };
    const QByteArray red = png(Qt::red), blue = png(Qt::blue);
    for (const QByteArray& picture : {red, blue})
        ASSERT_EQ(fx.request("POST", "/api/themes", Multipart("tb", "logo.png", picture),
                             "multipart/form-data; boundary=tb")
                      .status,
                  200);
    EXPECT_EQ(fx.read("images/logo.png"), blue);
    QJsonArray kept = VersionList(fx, QStringLiteral("images/logo.png"));
    ASSERT_EQ(kept.size(), 1);
    const RawReply old = fx.request("GET", "/api/versions?file=images/logo.png&id=" +
                                               kept[0].toObject()["id"].toString().toUtf8());
    EXPECT_EQ(old.body, red);
    EXPECT_EQ(old.headers.value("content-type"), "image/png");

    ASSERT_EQ(fx.request("DELETE", "/api/themes?filename=logo").status, 200);
    EXPECT_FALSE(QFileInfo::exists(fx.work("images/logo.png")));
    kept = VersionList(fx, QStringLiteral("images/logo.png"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(fx.request("GET", "/api/versions?file=images/logo.png&id=" +
                                    kept[0].toObject()["id"].toString().toUtf8())
                  .body,
              blue);
    const QJsonArray deleted =
        QJsonDocument::fromJson(fx.request("GET", "/api/versions/deleted?folder=images").body)
            .object()["content"]
            .toArray();
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted[0].toObject()["name"].toString(), QStringLiteral("logo.png"));
}
