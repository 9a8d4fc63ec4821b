#pragma once
// The REST routes under "/api" and the static files of the configurator.
// Runs on the server's threads; reaches the application only through
// IAppService and touches no widget.

#include "VersionStore.h"
#include "WebGuards.h"
#include "WebSettings.h"
#include "WebTypes.h"

#include <mutex>
#include <optional>

class IAppService;

namespace lumetra::web {

class TRestDispatcher {
public:
    TRestDispatcher(IAppService& app, TWebServerOptions options);

    // What a request's body is for, so the server knows how to read it
    // before the route runs.
    enum class TBodyUse { Ignored, Json, Upload };
    TBodyUse BodyUse(const QByteArray& method, const QString& path) const;

    // The REST routes first; when they decline, the static files.
    TWebResponse Handle(const TWebRequest& request);

    const TWebServerOptions& Options() const { return FOptions; }

private:
    TWebResponse Api(const TWebRequest& r);
    TWebResponse Static(const TWebRequest& r);

    TWebResponse SendFile(const QString& path, bool asJsonText, bool tagged = true);
    // A stored picture, with the type its bytes have (never a type a browser
    // would run).
    TWebResponse SendPicture(const QString& path);
    TWebResponse GetConfig();
    TWebResponse PostConfig(const TWebRequest& r);
    TWebResponse GetBackup();
    TWebResponse PostBackup(const TWebRequest& r);
    TWebResponse Reboot(const TWebRequest& r);
    TWebResponse LayoutList();
    TWebResponse ThemeList();
    TWebResponse PostLayout(const TWebRequest& r);
    TWebResponse SaveJsonDocument(const TWebRequest& r, const QString& rel);
    TWebResponse PostMetadata(const TWebRequest& r);
    TWebResponse StoreUpload(const TWebRequest& r, const QString& folder, const QString& fileName);
    TWebResponse DeleteFile(const QString& folder, const QString& fileName);
    TWebResponse HardwareSetup(const TWebRequest& r, bool post);
    TWebResponse Devices(const TWebRequest& r);
    TWebResponse Schemas();
    TWebResponse Status();
    TWebResponse GetInventory();
    TWebResponse PostInventory(const TWebRequest& r);
    TWebResponse Preview(const TWebRequest& r);
    TWebResponse Versions(const TWebRequest& r);
    // The saves (RestSaves.cpp). A save answers 200 with the new content's
    // ETag; 412 with the current one when the request's If-Match names an
    // older file; 500 with the reason, the file untouched, when keeping the
    // previous version or any step of the write fails.
    TWebResponse SaveFile(const TWebRequest& r, const QString& rel, const QByteArray& data, bool keepVersion);
    TWebResponse SaveLayout(const TWebRequest& r, const QString& fileName);
    // The preset tabs that show a layout: {"tabs": ["Morning Show, tab 1"]}.
    TWebResponse LayoutUsage(const TWebRequest& r);
    QStringList TabsShowing(const QString& fileName);
    TWebResponse DeleteLayout(const TWebRequest& r, const QString& fileName);
    // Keeps every layout and setup file the archive would replace by other
    // bytes; `refused` is the answer when that fails and the restore must
    // not go on. A restore that is then refused changed nothing, and
    // Settle(false) takes the copies back.
    struct TKeptBeforeRestore {
        std::optional<TWebResponse> refused;
        QList<QPair<QString, QString>> kept; // file, version id
        const TVersionStore* store = nullptr;
        void Settle(bool restored) const;
    };
    TKeptBeforeRestore KeepVersionsBeforeRestore(const QString& archive);
    TWebResponse DeletedFiles(const TWebRequest& r);
    // A theme replaced by an upload or deleted stays among the versions; an
    // answer when it could not be kept and nothing may change.
    std::optional<TWebResponse> KeepBeforeUpload(const QString& folder, const QString& fileName);
    TWebResponse DeleteTheme(const QString& fileName);
    // The configurator's "Reload tablet": POST only, as a link must not do it.
    TWebResponse ReloadTablet(const TWebRequest& r);
    // Setup writes (SetupChecks.cpp): the kind of device `id` (from the
    // inventory, else the request's "kind"), its model with the added rules;
    // a 400 naming the field that breaks one, else nothing and `body` set to
    // what is saved (secrets sent back as the placeholder keep their value).
    std::optional<TWebResponse> CheckSetupWrite(const TWebRequest& r, const QString& id,
                                                const QJsonObject& setup, QByteArray* body);
    QByteArray WithoutSecrets(const QString& id, const QByteArray& setupBytes);
    QJsonObject ModelOf(const QString& id, const QString& fallbackKind);
    void RemoveInterruptedSaves();

    QString WorkPath(const QString& rel) const;

    IAppService& FApp;
    const TWebServerOptions FOptions;
    const TVersionStore FVersions;
    TPreviewGate FPreviews;
    // A save checks the file's version, keeps it and replaces it as one step:
    // two saves of one file never interleave.
    std::mutex FSaveMutex;
};

// The built configurator: "www" beside the program, else the one built in
// the source tree (a developer's checkout); empty when neither has an index.
QString FindConfiguratorDir(const QString& programDir);

// "text/html; charset=utf-8", "image/png"... from the file name's extension.
QByteArray ContentTypeFor(const QString& fileName);

} // namespace lumetra::web
