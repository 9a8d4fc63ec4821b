#pragma once
// What the web layer may ask of the running application. The application
// implements it over its runtime; the HTTP server and its tests see nothing
// else of the program. Every call may come from a server thread: an
// implementation hands UI work to the UI thread and never lets a server
// thread wait on a widget.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

#include "UiStallMonitor.h"

// Numbers as the configurator's device-list query gives them ("type").
enum class TDeviceCentre { Consoles = 1, Processing = 2, Telephony = 3 };

struct TDeviceStatus {
    QString uid;
    QString kind;   // the kind's name, e.g. "AXIA.POWERSTATION"
    QString centre; // "consoles", "processing" or "telephony"
    bool connected = false;
    QString statusText;
};

class IAppService {
public:
    virtual ~IAppService() = default;

    // The working folder every configuration path is relative to.
    virtual QString WorkDir() const = 0;
    virtual QString ProgramVersion() const = 0;
    // Size of the page area (below the header and the tab strip), for the
    // configurator's canvas.
    virtual QSize PageArea() const = 0;
    // True while the loading panel is up (a reload is running).
    virtual bool IsLoading() const = 0;

    // Queue work on the UI thread and return at once.
    virtual void RequestReload() = 0;
    virtual void RequestMetadataUpdate() = 0;
    virtual void RequestMessagingUpdate() = 0;

    // A centre's BuildJSON; nullopt when that centre does not exist.
    virtual std::optional<QJsonObject> DeviceList(TDeviceCentre centre) = 0;
    // The parameter models of every kind that has a driver, grouped by centre.
    virtual QJsonArray SchemaList() = 0;
    // Every device of every centre, for monitoring.
    virtual QList<TDeviceStatus> DeviceStatus() = 0;
    // Kind names the inventory may use.
    virtual QStringList KnownKinds() = 0;

    // How long the UI thread's loop has been held, when the program watches
    // it.
    virtual std::optional<lumetra::TUiStallFigures> UiStalls() const { return std::nullopt; }

    // Draws a layout (the bytes of a layout file) with the real page builder
    // off screen at the page area's size. Empty and `error` set on failure.
    virtual QByteArray RenderLayoutPng(const QByteArray& layoutJson, QString* error) = 0;
};
