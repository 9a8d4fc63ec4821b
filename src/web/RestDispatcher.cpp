/*
 * Answers the tablet web server's requests. Handle tries the REST interface under /api first and
 * falls back to the configurator's static files when Api declines. Reads answer JSON or raw bytes,
 * and files that can be edited carry an ETag computed over their bytes on disk. Writes parse the
 * body as a JSON object, check it, save it through SaveFile (which receives the request and
 * whether to keep a version) and, on status 200, ask the application service to reload or update.
 * Uploads are decoded as pictures and renamed into place, and backups go through BackupArchive.
 * The constructor clears interrupted saves before any request can arrive.
 */
#include "RestDispatcher.h"

#include "AppService.h"
#include "AtomicFile.h"
#include "BackupArchive.h"
#include "ETag.h"
#include "HardwareInventory.h"
#include "RegularFile.h"
#include "SafeNames.h"
#include "SetupRules.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringConverter>
#include <QTemporaryFile>
#include <QtDebug>

namespace lumetra::web {

namespace {
// Content type shared by both Json overloads, so every JSON answer names UTF-8.
constexpr auto kJson = "application/json; charset=utf-8";
// Far beyond any tablet's page; keeps a decoded picture's memory bounded.
constexpr int kMaxPictureSide = 8192;

// The match is by case-sensitive prefix, so "/api/layouts/list" also starts with "/api/layouts".
// This is why Api and BodyUse test the longer path first.
bool Starts(const QString& path, const char* prefix) {
    return path.startsWith(QLatin1String(prefix), Qt::CaseSensitive);
}

TWebResponse Json(const QByteArray& utf8) {
    TWebResponse r;
    r.contentType = kJson;
    r.body = utf8;
    return r;
}

TWebResponse Json(const QJsonDocument& doc) {
    return Json(doc.toJson(QJsonDocument::Compact));
}

// A byte-order mark chooses the encoding; without one the text is UTF-8.
QString DecodeText(const QByteArray& bytes) {
    const auto enc = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(enc.value_or(QStringConverter::Utf8));
    QString text = decoder.decode(bytes);
    // A leading U+FEFF is dropped so that JSON parsing and any re-encoded UTF-8 start at the first
    // real character.
    if (!text.isEmpty() && text.at(0) == QChar(0xFEFF))
        text.remove(0, 1);
    return text;
}

// A FIFO or a device left where a file was expected must not hold a server
// thread.
std::optional<QByteArray> ReadAll(const QString& path) {
    // Every file the dispatcher answers passes through the single cap kMaxServedFileBytes.
    return lumetra::ReadRegularFile(path, lumetra::kMaxServedFileBytes, nullptr);
}

// An absent parameter reads as an empty string; HasParam is what tells absent from empty.
QString Param(const TWebRequest& r, const char* name) {
    return r.params.value(QLatin1String(name));
}

bool HasParam(const TWebRequest& r, const char* name) {
    return r.params.contains(QLatin1String(name));
}

// A body that must be a JSON object: the parsed object, or the reason.
std::optional<QJsonObject> ParseObject(const QByteArray& body, QString* why) {
    QJsonParseError err{};
    // The body is decoded first, so a UTF-16 body with a byte-order mark parses like UTF-8. The
    // offset in the error counts bytes of the re-encoded text.
    const QJsonDocument doc = QJsonDocument::fromJson(DecodeText(body).toUtf8(), &err);
    if (err.error != QJsonParseError::NoError) {
        *why = QStringLiteral("The body is not valid JSON: %1 at offset %2")
                   .arg(err.errorString())
                   .arg(err.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *why = QStringLiteral("The body must be a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

// A PNG or JPEG picture that decodes whole, under a name of that type.
bool IsPictureUpload(const QString& fileName, const QString& path, QString* why) {
    // The name is checked before any byte is read. Example: "Logo.JPG" passes, while "logo.gif"
    // and "logo.png.html" are refused.
    static const QRegularExpression named(QStringLiteral("\\.(png|jpe?g)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (!named.match(fileName).hasMatch()) {
        *why = QStringLiteral("Only PNG and JPEG pictures are kept (.png, .jpg, .jpeg)");
        return false;
    }
    QImageReader reader(path);
    // The format is taken from the bytes and not from the name, so a ".png" that holds a page or
    // another format is refused.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (format != "png" && format != "jpeg") {
        *why = QStringLiteral("The file is not a PNG or JPEG picture");
        return false;
    }
    // The size comes from the picture's header, before anything is decoded. A side above 8192
    // pixels is refused without allocating the image.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        *why = QStringLiteral("The picture is larger than %1 x %1 pixels").arg(kMaxPictureSide);
        return false;
    }
    // A full decode catches files whose header is valid but whose data is cut off or damaged.
    if (reader.read().isNull()) {
        *why = QStringLiteral("The picture cannot be decoded: %1").arg(reader.errorString());
        return false;
    }
    return true;
}

// The leading dot is required and the anchors allow nothing around it. Example: ".webp" and ".JPG"
// match, while "png" and ".png/x" do not.
bool IsPictureExtension(const QString& datatype) {
    static const QRegularExpression re(QStringLiteral("^\\.(png|jpe?g|gif|bmp|webp)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(datatype).hasMatch();
}
} // namespace

// Examples: "app.js" gives "text/javascript; charset=utf-8", "data.json" gives "application/json;
// charset=utf-8", and "font.woff2" gives bare "text/plain", since it returns before the charset
// step.
QByteArray ContentTypeFor(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    // Web fonts are absent from many MIME tables; the configurator only needs
    // the browser to take the bytes.
    if (suffix == QStringLiteral("woff2") || suffix == QStringLiteral("woff"))
        return "text/plain";
    // Built once and shared by every call; only the extension is consulted, never the file's
    // bytes.
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QByteArray type = mime.isValid() ? mime.name().toLatin1() : QByteArray("application/octet-stream");
    if (suffix == QStringLiteral("js") || suffix == QStringLiteral("mjs"))
        type = "text/javascript";
    // The character set belongs in the content type, not in a content coding.
    if (type.startsWith("text/") || type == "application/json" || type == "image/svg+xml")
        type += "; charset=utf-8";
    return type;
}

// The first candidate holding an index.html wins, with the "www" folder beside the program before
// the build-time path. An empty string means no configurator was found.
QString FindConfiguratorDir(const QString& programDir) {
    QStringList candidates{QDir(programDir).filePath(QStringLiteral("www"))};
#ifdef LUMETRA_SOURCE_WWW_DIST
    candidates.append(QStringLiteral(LUMETRA_SOURCE_WWW_DIST));
#endif
    for (const QString& dir : candidates)
        if (QFileInfo(QDir(dir).filePath(QStringLiteral("index.html"))).isFile())
            return dir;
    return {};
}

namespace {
// A directory given in the options is kept. A search is made only when none was given and an
// application object exists, since applicationDirPath needs one.
TWebServerOptions WithConfiguratorDir(TWebServerOptions o) {
    if (o.wwwDir.isEmpty() && QCoreApplication::instance())
        o.wwwDir = FindConfiguratorDir(QCoreApplication::applicationDirPath());
    return o;
}
} // namespace

// FPreviews reads FOptions.previewsPerSecond, so it depends on FOptions being initialized first,
// which follows the order in which the members are declared.
TRestDispatcher::TRestDispatcher(IAppService& app, TWebServerOptions options)
    : FApp(app), FOptions(WithConfiguratorDir(std::move(options))), FVersions(app.WorkDir()),
      FPreviews(FOptions.previewsPerSecond) {
    RemoveInterruptedSaves();
}

QString TRestDispatcher::WorkPath(const QString& rel) const {
    return QDir(FApp.WorkDir()).filePath(rel);
}

// Only POST bodies are used. "/api/layouts/list" is tested before the "/api/layouts" prefix, so a
// POST to the list ignores its body while a POST to "/api/layouts" is read as JSON.
TRestDispatcher::TBodyUse TRestDispatcher::BodyUse(const QByteArray& method, const QString& p) const {
    if (method != "POST")
        return TBodyUse::Ignored;
    if (Starts(p, "/api/welcome") || Starts(p, "/api/backup"))
        return TBodyUse::Upload;
    if (Starts(p, "/api/layouts/list"))
        return TBodyUse::Ignored;
    if (Starts(p, "/api/themes"))
        return TBodyUse::Upload;
    if (Starts(p, "/api/config") || Starts(p, "/api/layouts") || Starts(p, "/api/metadata") ||
        Starts(p, "/api/messaging") || p == QStringLiteral("/api/hardware") ||
        p == QStringLiteral("/api/hardware/inventory") || p == QStringLiteral("/api/preview"))
        return TBodyUse::Json;
    return TBodyUse::Ignored;
}

// Api declines paths outside /api, routes it does not know and a missing theme picture; Static
// then answers those.
TWebResponse TRestDispatcher::Handle(const TWebRequest& request) {
    TWebResponse r = Api(request);
    if (r.declined)
        r = Static(request);
    return r;
}

TWebResponse TRestDispatcher::Api(const TWebRequest& r) {
    const QString& p = r.path;
    if (!Starts(p, "/api"))
        return TWebResponse::Declined();
    const QByteArray& m = r.method;
    // HEAD is routed exactly like GET.
    const bool get = m == "GET" || m == "HEAD";
    const bool post = m == "POST";
    const bool del = m == "DELETE";

    // A method these branches do not handle falls through to the later tests. Example: DELETE
    // "/api/welcome" matches nothing else, so it is declined, and Static answers 404.
    if (Starts(p, "/api/welcome")) {
        if (get)
            return SendPicture(WorkPath(QStringLiteral("setup/welcome.png")));
        if (post)
            return StoreUpload(r, QStringLiteral("setup"), QStringLiteral("welcome.png"));
    }
    if (Starts(p, "/api/config")) {
        if (get)
            return GetConfig();
        if (post)
            return PostConfig(r);
    }
    if (Starts(p, "/api/backup")) {
        if (get)
            return GetBackup();
        if (post)
            return PostBackup(r);
    }
    if (p == QStringLiteral("/api/reload"))
        return ReloadTablet(r);
    if (Starts(p, "/api/reboot"))
        return Reboot(r);
    // Tested before the "/api/layouts" branch and answered for any method.
    if (Starts(p, "/api/layouts/list"))
        return LayoutList();
    if (p == QStringLiteral("/api/layouts/usage") && get)
        return LayoutUsage(r);
    // The list answers only a GET on "/api/themes/list"; a GET on another themes path serves one
    // picture.
    if (Starts(p, "/api/themes")) {
        if (get && Starts(p, "/api/themes/list"))
            return ThemeList();
        if (get) {
            if (!HasParam(r, "filename"))
                return TWebResponse::Status(200);
            const QString name = Param(r, "filename");
            QString why;
            if (!IsPlainFileName(name, &why))
                return TWebResponse::Status(400, QStringLiteral("Bad filename: %1").arg(why));
            const QString path = WorkPath(QStringLiteral("images/") + name);
            // A picture that does not exist is handed on to Static instead of being answered here.
            if (!QFileInfo(path).isFile())
                return TWebResponse::Declined();
            return SendPicture(path);
        }
        if (post) {
            if (!r.upload)
                return StoreUpload(r, QStringLiteral("images"), QString());
            return StoreUpload(r, QStringLiteral("images"), r.upload->fileName);
        }
        if (del) {
            if (!HasParam(r, "filename"))
                return TWebResponse::Status(200);
            // The extension is added here. Example: filename "logo" deletes "logo.png".
            return DeleteTheme(Param(r, "filename") + QStringLiteral(".png"));
        }
    }
    if (Starts(p, "/api/layouts")) {
        if (get) {
            const QString name = Param(r, "filename");
            QString why;
            if (!IsPlainFileName(name, &why))
                return TWebResponse::Status(400, QStringLiteral("Bad filename: %1").arg(why));
            // Served as JSON text with an ETag, so a later save can send it back in If-Match.
            return SendFile(WorkPath(QStringLiteral("layouts/") + name), true);
        }
        if (post)
            return PostLayout(r);
        if (del) {
            if (!HasParam(r, "filename"))
                return TWebResponse::Status(200);
            return DeleteLayout(r, Param(r, "filename"));
        }
    }
    if (Starts(p, "/api/metadata")) {
        if (get)
            return SendFile(WorkPath(QStringLiteral("setup/metadata.json")), true);
        if (post)
            return PostMetadata(r);
    }
    if (Starts(p, "/api/messaging")) {
        if (get)
            return SendFile(WorkPath(QStringLiteral("setup/messaging.json")), true);
        // The body is parsed only to check that it is an object; the raw body is what gets saved.
        if (post) {
            QString why;
            const auto obj = ParseObject(r.body, &why);
            if (!obj)
                return TWebResponse::Status(400, why);
            TWebResponse out = SaveJsonDocument(r, QStringLiteral("setup/messaging.json"));
            if (out.status == 200)
                FApp.RequestMessagingUpdate();
            return out;
        }
    }
    // Exact comparisons keep "/api/hardware/setup" and "/api/hardware/devices" apart from
    // HardwareSetup on "/api/hardware".
    if (p == QStringLiteral("/api/hardware/setup") && get)
        return Schemas();
    if (p == QStringLiteral("/api/hardware/devices") && get)
        return Devices(r);
    if (p == QStringLiteral("/api/hardware") && (get || post))
        return HardwareSetup(r, post);
    if (p == QStringLiteral("/api/hardware/inventory")) {
        if (get)
            return GetInventory();
        if (post)
            return PostInventory(r);
    }
    if (p == QStringLiteral("/api/status") && get)
        return Status();
    if (p == QStringLiteral("/api/preview") && (get || post))
        return Preview(r);
    if (p == QStringLiteral("/api/versions") && get)
        return Versions(r);
    if (p == QStringLiteral("/api/versions/deleted") && get)
        return DeletedFiles(r);
    return TWebResponse::Declined();
}

TWebResponse TRestDispatcher::Static(const TWebRequest& r) {
    if (r.method != "GET" && r.method != "HEAD")
        return TWebResponse::Status(404);
    QString why;
    const auto rel = StaticDocumentPath(r.path, &why);
    if (!rel)
        return TWebResponse::Status(400, QStringLiteral("Bad document path: %1").arg(why));
    const QString path = FOptions.wwwDir.isEmpty() ? QString() : QDir(FOptions.wwwDir).filePath(*rel);
    // Only a missing index.html gets the explanatory page; any other missing document is a plain
    // 404.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        if (*rel != QStringLiteral("index.html"))
            return TWebResponse::Status(404);
        // No configurator built: say so instead of a bare 404.
        TWebResponse out;
        out.contentType = "text/html; charset=utf-8";
        out.body = "<!DOCTYPE html><html lang=\"en\"><meta charset=\"utf-8\"><title>Lumetra</title>"
                   "<body style=\"font-family:sans-serif;background:#0e141b;color:#e6edf3;margin:2em\">"
                   "<h1>Lumetra</h1><p>The browser configurator is not installed next to the program. "
                   "Build it with <code>cmake --build</code> (it needs Node.js and npm: run "
                   "<code>scripts/install-deps.sh</code>). The REST interface answers under "
                   "<a style=\"color:#5aa9ff\" href=\"/api/status\">/api</a>.</p></body></html>";
        return out;
    }
    // The configurator's own files are never written through the server:
    // no version to tell, and no reason to hash every script it loads.
    return SendFile(path, false, false);
}

// The file type is checked again after the read. The ETag hashes the bytes as stored, not the
// re-encoded text, so it equals what CurrentETag computes from the same file.
TWebResponse TRestDispatcher::SendFile(const QString& path, bool asJsonText, bool tagged) {
    const auto bytes = ReadAll(path);
    if (!bytes || !QFileInfo(path).isFile())
        return TWebResponse::Status(404);
    TWebResponse r;
    if (asJsonText) {
        r = Json(DecodeText(*bytes).toUtf8());
    } else {
        r.contentType = ContentTypeFor(path);
        r.body = *bytes;
    }
    if (tagged)
        r.headers.append(qMakePair(QByteArray("ETag"), ETagFor(*bytes)));
    return r;
}

TWebResponse TRestDispatcher::SendPicture(const QString& path) {
    TWebResponse r = SendFile(path, false);
    if (r.status != 200)
        return r;
    // The type comes from the first 16 bytes, not from the name, so a renamed file is answered by
    // what it holds.
    r.contentType = PictureTypeOf(r.body.left(16));
    if (r.contentType.isEmpty()) {
        // Kept before pictures were checked, or put there by hand.
        r.contentType = "application/octet-stream";
        r.headers.append(qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment")));
    }
    return r;
}

// The file's own "version", "background" and "debug" keys are overwritten with live values. The
// ETag covers the file on disk, not this altered answer. A file that is not a JSON object is a
// 500.
TWebResponse TRestDispatcher::GetConfig() {
    const auto bytes = ReadAll(WorkPath(QStringLiteral("setup/application.json")));
    if (!bytes)
        return TWebResponse::Status(404);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(DecodeText(*bytes).toUtf8(), &err);
    if (!doc.isObject())
        return TWebResponse::Status(500, QStringLiteral("application.json is not a JSON object"));
    QJsonObject o = doc.object();
    const QSize area = FApp.PageArea();
    o.insert(QStringLiteral("version"), FApp.ProgramVersion());
    o.insert(QStringLiteral("background"),
             QJsonObject{{QStringLiteral("width"), area.width()}, {QStringLiteral("height"), area.height()}});
    o.insert(QStringLiteral("debug"), false);
    TWebResponse out = Json(QJsonDocument(o));
    out.headers.append(qMakePair(QByteArray("ETag"), ETagFor(*bytes)));
    return out;
}

TWebResponse TRestDispatcher::PostConfig(const TWebRequest& r) {
    QString why;
    if (!ParseObject(r.body, &why))
        return TWebResponse::Status(400, why);
    // The program's own readers take UTF-8 without a byte-order mark.
    TWebResponse out =
        SaveFile(r, QStringLiteral("setup/application.json"), DecodeText(r.body).toUtf8(), true);
    if (out.status != 200)
        return out;
    // The text is chosen before RequestReload, so it reflects whether a load was already running.
    const QString text = FApp.IsLoading() ? QStringLiteral("Update will be delayed to the next reload")
                                          : QStringLiteral("Lumetra is reloading... ");
    FApp.RequestReload();
    out.contentType = "text/plain; charset=utf-8";
    out.body = text.toUtf8();
    return out;
}

// The name matches the ".backup-*.zip" pattern that RemoveInterruptedLeftovers clears after a
// crash. QTemporaryFile deletes the archive when tmp leaves scope, once its bytes have been read
// into the answer.
TWebResponse TRestDispatcher::GetBackup() {
    // Each backup has a file of its own: two at once never share one.
    QTemporaryFile tmp(WorkPath(QStringLiteral(".backup-XXXXXX.zip")));
    if (!tmp.open())
        return TWebResponse::Status(404, QStringLiteral("Backup failed: %1").arg(tmp.errorString()));
    // Closed before WriteBackup, which opens the path by name and truncates it.
    tmp.close();
    QString error;
    if (!WriteBackup(FApp.WorkDir(), tmp.fileName(), &error))
        return TWebResponse::Status(404, QStringLiteral("Backup failed: %1").arg(error));
    const auto bytes = ReadAll(tmp.fileName());
    if (!bytes)
        return TWebResponse::Status(404, QStringLiteral("Backup failed: the archive cannot be read"));
    TWebResponse r;
    r.contentType = ContentTypeFor(QStringLiteral("backup.zip"));
    r.body = *bytes;
    // The download is named after today's date in ISO form, with a ".lumetra" suffix.
    r.headers.append(qMakePair(QByteArray("Content-Disposition"),
                               "attachment; filename=\"" +
                                   QDate::currentDate().toString(Qt::ISODate).toLatin1() + ".lumetra\""));
    return r;
}

TWebResponse TRestDispatcher::PostBackup(const TWebRequest& r) {
    if (!r.upload)
        return TWebResponse::Status(400, QStringLiteral("Couldn't save backup file."));
    // A refusal here stops the restore before the archive is opened. Settle receives whether the
    // restore actually happened.
    const TKeptBeforeRestore kept = KeepVersionsBeforeRestore(r.upload->file->fileName());
    if (kept.refused)
        return *kept.refused;
    const TRestoreResult res = RestoreBackup(FApp.WorkDir(), r.upload->file->fileName(), FOptions.restore);
    kept.Settle(res.outcome == TRestoreResult::Outcome::Restored);
    using O = TRestoreResult::Outcome;
    // Damaged or escaping archives answer 400, limits 413, and lack of space 507; a failed write
    // falls through to 403.
    switch (res.outcome) {
    case O::Restored:
        FApp.RequestReload();
        return TWebResponse::Status(200, QStringLiteral("Backup restored: %1 files, %2 entries skipped")
                                             .arg(res.filesWritten)
                                             .arg(res.entriesSkipped));
    case O::NotAnArchive:
    case O::Hostile:
        return TWebResponse::Status(400, res.message);
    case O::TooLarge:
        return TWebResponse::Status(413, res.message);
    case O::NoSpace:
        return TWebResponse::Status(507, res.message);
    case O::WriteFailed:
        break;
    }
    return TWebResponse::Status(403,
                                QStringLiteral("Failed to extract backup... Some Files might be in use."));
}

TWebResponse TRestDispatcher::Reboot(const TWebRequest& r) {
    // A link or an image on any page would otherwise restart the studio PC.
    if (r.method != "POST") {
        TWebResponse out = TWebResponse::Status(405, QStringLiteral("Reboot needs a POST"));
        out.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
        return out;
    }
    // The first item is the program and the rest are its arguments. startDetached does not wait,
    // so the answer is sent before the command acts.
    const QStringList& cmd = FOptions.rebootCommand;
    if (cmd.isEmpty() || cmd.first().isEmpty())
        return TWebResponse::Status(500, QStringLiteral("No reboot command is set"));
    qInfo().noquote() << "web: reboot requested, running" << cmd.first();
    if (!QProcess::startDetached(cmd.first(), cmd.mid(1)))
        return TWebResponse::Status(500, QStringLiteral("The reboot command could not be started"));
    return TWebResponse::Status(200);
}

TWebResponse TRestDispatcher::LayoutList() {
    QJsonArray content;
    const QDir dir(WorkPath(QStringLiteral("layouts")));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QString shot;
        // A file that cannot be read or is larger than maxBodyBytes is still listed, but with an
        // empty screenshot, as is one that is not a JSON object.
        if (const auto bytes = ReadAll(dir.filePath(name)); bytes && bytes->size() <= FOptions.maxBodyBytes) {
            const QJsonDocument doc = QJsonDocument::fromJson(DecodeText(*bytes).toUtf8());
            shot = doc.object().value(QStringLiteral("screenshot")).toString();
        }
        content.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("screenshot"), shot}});
    }
    return Json(QJsonDocument(QJsonObject{{QStringLiteral("content"), content}}));
}

TWebResponse TRestDispatcher::ThemeList() {
    // "None" always comes first. completeBaseName drops only the last suffix: "a.b.png" lists as
    // "a.b".
    QJsonArray content{QJsonObject{{QStringLiteral("name"), QStringLiteral("None")}}};
    const QDir dir(WorkPath(QStringLiteral("images")));
    for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
        content.append(QJsonObject{{QStringLiteral("name"), fi.completeBaseName()}});
    return Json(QJsonDocument(QJsonObject{{QStringLiteral("content"), content}}));
}

TWebResponse TRestDispatcher::PostLayout(const TWebRequest& r) {
    // Both errors were answered 401 once; 401 means a wrong password here.
    QString why;
    const auto obj = ParseObject(r.body, &why);
    if (!obj)
        return TWebResponse::Status(400, why);
    const QJsonValue nameValue = obj->value(QStringLiteral("name"));
    if (!nameValue.isString() || nameValue.toString().isEmpty())
        return TWebResponse::Status(400, QStringLiteral("The layout has no \"name\""));
    QString name = nameValue.toString();
    // Example: "show" is saved as "show.json", while "show.json" stays as it is.
    if (!name.endsWith(QStringLiteral(".json")))
        name += QStringLiteral(".json");
    if (!IsPlainFileName(name, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad layout name: %1").arg(why));
    return SaveLayout(r, name);
}

TWebResponse TRestDispatcher::SaveJsonDocument(const TWebRequest& r, const QString& rel) {
    // Now-playing data arrives with every song from the playout system: it is
    // not an edit worth keeping versions of.
    const bool keep = rel != QStringLiteral("setup/metadata.json");
    return SaveFile(r, rel, r.body, keep);
}

TWebResponse TRestDispatcher::PostMetadata(const TWebRequest& r) {
    QString why;
    const auto obj = ParseObject(r.body, &why);
    if (!obj)
        return TWebResponse::Status(400, why);
    // The data type names a file in the working folder: only a picture
    // extension may come from outside.
    const QJsonValue type = obj->value(QStringLiteral("datatype"));
    // Accepted: no "datatype" at all, an empty string, or a picture extension such as ".PNG".
    // Refused: a number, or a text such as "../x".
    if (!type.isUndefined() &&
        !(type.isString() && (type.toString().isEmpty() || IsPictureExtension(type.toString()))))
        return TWebResponse::Status(
            400, QStringLiteral("\"datatype\" must be a picture extension such as \".png\""));
    TWebResponse out = SaveJsonDocument(r, QStringLiteral("setup/metadata.json"));
    if (out.status == 200)
        FApp.RequestMetadataUpdate();
    return out;
}

TWebResponse TRestDispatcher::StoreUpload(const TWebRequest& r, const QString& folder,
                                          const QString& fileName) {
    // The checks run from cheapest to costliest: form shape, name, full picture decode, keeping
    // the old version, and only then the rename.
    if (!r.multipart)
        return TWebResponse::Status(400, QStringLiteral("Expected a multipart form with a file"));
    if (!r.upload)
        return TWebResponse::Status(400, QStringLiteral("The form's first part is not a file"));
    QString why;
    if (!IsPlainFileName(fileName, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad file name: %1").arg(why));
    // A page stored here would be served from the tablet's own origin, with
    // the configurator's rights: only pictures are kept, and only once they
    // decode as one.
    if (!IsPictureUpload(fileName, r.upload->file->fileName(), &why))
        return TWebResponse::Status(415, why);
    if (auto refused = KeepBeforeUpload(folder, fileName))
        return *refused;
    QDir(FApp.WorkDir()).mkpath(folder);
    QString error;
    // The upload's own temporary file is renamed over the target, so the target changes in one
    // step and is never seen half written.
    if (!ReplaceFile(r.upload->file->fileName(), WorkPath(folder + u'/' + fileName), &error))
        return TWebResponse::Status(500, QStringLiteral("Couldn't save %1: %2").arg(fileName, error));
    return TWebResponse::Status(200);
}

TWebResponse TRestDispatcher::DeleteFile(const QString& folder, const QString& fileName) {
    QString why;
    if (!IsPlainFileName(fileName, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad filename: %1").arg(why));
    const QString path = WorkPath(folder + u'/' + fileName);
    // A file that is already missing still answers 200, so repeating a delete is harmless.
    if (QFileInfo(path).isFile() && !QFile::remove(path))
        return TWebResponse::Status(500, QStringLiteral("Couldn't delete %1").arg(fileName));
    return TWebResponse::Status(200);
}

TWebResponse TRestDispatcher::HardwareSetup(const TWebRequest& r, bool post) {
    const QString id = Param(r, "id");
    QString why;
    // The id names a file, so it must pass both the plain-name and the hardware uid checks.
    if (!IsPlainFileName(id, &why) || !lumetra::inventory::IsAcceptableUid(id, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad id: %1").arg(why));
    const QString path = lumetra::inventory::SetupFileFor(FApp.WorkDir(), id);
    if (!post) {
        // 201 on a GET marks a device with no setup yet, which a client can tell apart from an
        // existing one.
        if (!QFileInfo(path).isFile())
            return TWebResponse::Status(201);
        const auto bytes = ReadAll(path);
        if (!bytes)
            return TWebResponse::Status(500, QStringLiteral("Couldn't read the setup of %1").arg(id));
        // Secrets are removed from the answer, while the ETag is computed over the full stored
        // bytes.
        TWebResponse out = Json(WithoutSecrets(id, *bytes));
        out.headers.append(qMakePair(QByteArray("ETag"), ETagFor(*bytes)));
        return out;
    }
    const auto obj = ParseObject(r.body, &why);
    if (!obj)
        return TWebResponse::Status(400, why);
    QByteArray body = r.body;
    // CheckSetupWrite may refuse the write or rewrite body before it is saved.
    if (auto refused = CheckSetupWrite(r, id, *obj, &body))
        return *refused;
    TWebResponse out = SaveFile(r, QStringLiteral("setup/") + QFileInfo(path).fileName(), body, true);
    if (out.status == 200)
        FApp.RequestReload();
    return out;
}

TWebResponse TRestDispatcher::Devices(const TWebRequest& r) {
    bool ok = false;
    const int type = Param(r, "type").toInt(&ok);
    // A missing or out-of-range type, such as 0 or "x", gets an empty 200. Only 1 to 3 are cast to
    // a centre.
    if (!ok || type < 1 || type > 3)
        return TWebResponse::Status(200);
    const auto list = FApp.DeviceList(static_cast<TDeviceCentre>(type));
    if (!list)
        return TWebResponse::Status(404, QStringLiteral("That hardware centre does not exist"));
    return Json(QJsonDocument(*list));
}

TWebResponse TRestDispatcher::Schemas() {
    return Json(QJsonDocument(WithSetupRules(FApp.SchemaList())));
}

TWebResponse TRestDispatcher::Status() {
    QJsonArray devices;
    for (const TDeviceStatus& d : FApp.DeviceStatus())
        devices.append(QJsonObject{{QStringLiteral("uid"), d.uid},
                                   {QStringLiteral("kind"), d.kind},
                                   {QStringLiteral("centre"), d.centre},
                                   {QStringLiteral("connected"), d.connected},
                                   {QStringLiteral("status"), d.statusText}});
    QJsonObject out{
        {QStringLiteral("version"), FApp.ProgramVersion()},
        {QStringLiteral("loading"), FApp.IsLoading()},
        {QStringLiteral("devices"), devices},
        {QStringLiteral("web"), QJsonObject{{QStringLiteral("previewsDrawn"), FPreviews.Drawn()}}}};
    if (const auto ui = FApp.UiStalls())
        out.insert(QStringLiteral("ui"),
                   QJsonObject{{QStringLiteral("longestHoldMs"), ui->longestMs},
                               {QStringLiteral("recentLongestHoldMs"), ui->recentLongestMs},
                               {QStringLiteral("holdsOver50Ms"), ui->heldOver50Ms},
                               {QStringLiteral("longestWallGapMs"), ui->longestWallMs},
                               {QStringLiteral("recentLongestWallGapMs"), ui->recentLongestWallMs},
                               {QStringLiteral("recentSeconds"), lumetra::TUiStallMonitor::kRecentSeconds},
                               {QStringLiteral("resolutionMs"), ui->intervalMs},
                               {QStringLiteral("watchedSeconds"), ui->watchedMs / 1000}});
    return Json(QJsonDocument(out));
}

TWebResponse TRestDispatcher::GetInventory() {
    const auto bytes = ReadAll(WorkPath(QStringLiteral("setup/inventory.json")));
    // With no file there is no ETag either.
    if (!bytes)
        return Json(QJsonDocument(QJsonObject{{QStringLiteral("hardware"), QJsonArray{}}}));
    TWebResponse out = Json(DecodeText(*bytes).toUtf8());
    out.headers.append(qMakePair(QByteArray("ETag"), ETagFor(*bytes)));
    return out;
}

TWebResponse TRestDispatcher::PostInventory(const TWebRequest& r) {
    QString why;
    const auto obj = ParseObject(r.body, &why);
    if (!obj)
        return TWebResponse::Status(400, why);
    const QJsonValue list = obj->value(QStringLiteral("hardware"));
    if (!list.isArray())
        return TWebResponse::Status(400, QStringLiteral("\"hardware\" must be an array"));
    const QStringList kinds = FApp.KnownKinds();
    QSet<QString> seen;
    int index = 0;
    for (const QJsonValue& v : list.toArray()) {
        const QJsonObject e = v.toObject();
        const QString uid = e.value(QStringLiteral("uid")).toString();
        const QString kind = e.value(QStringLiteral("kind")).toString();
        // The index counts every entry, valid or not, so "Entry 0" is the first element of the
        // array.
        const QString where = QStringLiteral("Entry %1").arg(index++);
        if (!v.isObject() || !e.value(QStringLiteral("uid")).isString() ||
            !e.value(QStringLiteral("kind")).isString())
            return TWebResponse::Status(400, where + QStringLiteral(" needs a \"uid\" and a \"kind\" text"));
        if (!lumetra::inventory::IsAcceptableUid(uid, &why) || !IsPlainFileName(uid, &why))
            return TWebResponse::Status(400,
                                        QStringLiteral("%1: uid \"%2\" refused: %3").arg(where, uid, why));
        // The kind is matched regardless of case; a uid already seen earlier in the list refuses
        // the whole list.
        if (!kinds.contains(kind, Qt::CaseInsensitive))
            return TWebResponse::Status(400, QStringLiteral("%1: unknown kind \"%2\"").arg(where, kind));
        if (seen.contains(uid))
            return TWebResponse::Status(400, QStringLiteral("%1: uid \"%2\" appears twice").arg(where, uid));
        seen.insert(uid);
    }
    // The raw body is saved only once every entry has passed.
    TWebResponse out = SaveFile(r, QStringLiteral("setup/inventory.json"), r.body, true);
    if (out.status == 200)
        FApp.RequestReload();
    return out;
}

TWebResponse TRestDispatcher::Preview(const TWebRequest& r) {
    QByteArray layout;
    if (r.method == "POST") {
        // An unsaved layout straight from the editor.
        QString why;
        if (!ParseObject(r.body, &why))
            return TWebResponse::Status(400, why);
        layout = r.body;
    } else {
        QString name = Param(r, "layout");
        // Example: "studio" reads "layouts/studio.json".
        if (!name.isEmpty() && !name.endsWith(QStringLiteral(".json")))
            name += QStringLiteral(".json");
        QString why;
        if (!IsPlainFileName(name, &why))
            return TWebResponse::Status(400, QStringLiteral("Bad layout name: %1").arg(why));
        const auto bytes = ReadAll(WorkPath(QStringLiteral("layouts/") + name));
        if (!bytes)
            return TWebResponse::Status(404, QStringLiteral("No layout %1").arg(name));
        layout = *bytes;
    }
    const TPreviewGate::TResult drawn =
        FPreviews.Draw(layout, [this, &layout](QString* why) { return FApp.RenderLayoutPng(layout, why); });
    if (drawn.busy) {
        TWebResponse busy = TWebResponse::Status(503, QStringLiteral("Another preview is being drawn"));
        busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
        return busy;
    }
    const QByteArray& png = drawn.png;
    const QString& error = drawn.error;
    if (png.isEmpty())
        return TWebResponse::Status(500,
                                    QStringLiteral("The page could not be drawn: %1")
                                        .arg(error.isEmpty() ? QStringLiteral("no reason given") : error));
    TWebResponse out;
    out.contentType = "image/png";
    out.body = png;
    // The picture depends on the current files or on an unsaved body, so it must not be cached.
    out.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return out;
}

TWebResponse TRestDispatcher::Versions(const TWebRequest& r) {
    const QString rel = Param(r, "file");
    QString why;
    // IsVersioned decides which relative paths have versions at all; any other "file" value
    // answers 400.
    if (!TVersionStore::IsVersioned(rel, &why))
        return TWebResponse::Status(400, QStringLiteral("Bad file: %1").arg(why));
    if (HasParam(r, "id")) {
        const auto bytes = FVersions.Read(rel, Param(r, "id"));
        if (!bytes)
            return TWebResponse::Status(404, QStringLiteral("No such version"));
        // Pictures are answered raw, with their type taken from the name.
        if (rel.startsWith(QStringLiteral("images/"))) {
            TWebResponse picture;
            picture.contentType = ContentTypeFor(rel);
            picture.body = *bytes;
            return picture;
        }
        TWebResponse out = Json(DecodeText(*bytes).toUtf8());
        if (rel.startsWith(QStringLiteral("setup/")))
            out.body = WithoutSecrets(QFileInfo(rel).completeBaseName(), out.body);
        return out;
    }
    QJsonArray content;
    for (const TFileVersion& v : FVersions.List(rel))
        content.append(QJsonObject{{QStringLiteral("id"), v.id},
                                   {QStringLiteral("time"), v.time.toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("size"), double(v.size)}});
    return Json(
        QJsonDocument(QJsonObject{{QStringLiteral("file"), rel}, {QStringLiteral("content"), content}}));
}

} // namespace lumetra::web
