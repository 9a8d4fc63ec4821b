#pragma once
// The shape every centre (consoles, processing, telephony) shares, so that the
// inventory walk, the start threads and the shutdown treat them alike.

#include "Hardware.h"

#include <QJsonObject>
#include <functional>
#include <vector>

class IHardwareCentre {
public:
    using Factory = std::function<ITalvoHardwarePtr()>;

    virtual ~IHardwareCentre() = default;

    // Drivers of this centre's kinds come from factories registered by their
    // libraries; false when the kind does not belong to this centre.
    virtual bool RegisterDriverFactory(int kindId, Factory factory) = 0;
    // A new, unconfigured and unregistered driver, or null when the kind has
    // no driver here.
    virtual ITalvoHardwarePtr CreateHardwareFromId(int kindId) = 0;
    virtual bool RegisterHardware(const ITalvoHardwarePtr& driver) = 0;
    virtual ITalvoHardwarePtr GetDeviceFromUID(const QString& uid) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual void Clear() = 0;

    // For the configurator and monitoring, from any thread: the centre's
    // device list as it is served, and its registered devices.
    virtual QJsonObject DeviceListJSON() { return {}; }
    virtual std::vector<ITalvoHardwarePtr> Devices() { return {}; }
};

using IHardwareCentrePtr = std::shared_ptr<IHardwareCentre>;
