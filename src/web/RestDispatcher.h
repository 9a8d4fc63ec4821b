#pragma once
// The REST routes under "/api" and the static files of the configurator.
// Runs on the server's threads; reaches the application only through
// IAppService and touches no widget.

#include "VersionStore.h"
#include "WebGuards.h"
#include "WebSettings.h"
#include "WebTypes.h"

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

    TWebResponse SendFile(const QString& path, bool asJsonText);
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
    // Keeps the file's current version, then replaces it atomically.
    bool SaveKeepingVersion(const QString& rel, const QByteArray& data, QString* error);

    QString WorkPath(const QString& rel) const;

    IAppService& FApp;
    const TWebServerOptions FOptions;
    const TVersionStore FVersions;
    TPreviewGate FPreviews;
};

// The built configurator: "www" beside the program, else the one built in
// the source tree (a developer's checkout); empty when neither has an index.
QString FindConfiguratorDir(const QString& programDir);

// "text/html; charset=utf-8", "image/png"... from the file name's extension.
QByteArray ContentTypeFor(const QString& fileName);

} // namespace lumetra::web
