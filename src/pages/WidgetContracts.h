#pragma once
// How the window and the console machinery talk to page widgets. Widgets are
// QWidgets that also derive from the interfaces they take part in; callers
// find them with dynamic_cast.

#include "ConsoleInterfaces.h"

#include <QPointF>
#include <QString>
#include <functional>

class ITalvoAxiaComponent {
public:
    virtual ~ITalvoAxiaComponent() = default;
    // The uid of the hardware item the widget is bound to.
    virtual QString GetConsoleId() const = 0;
    // Whether events of that hardware uid concern this widget.
    virtual bool SupportsHardwareId(const QString& consoleid) const { return consoleid == GetConsoleId(); }
};

// A console key state (on air, preview, talkback). One widget may listen to
// several of these events through this one base, so the call names the event
// relayed (faONAIR, faPREVIEW or faTALKBACK): a widget can always tell them
// apart, and there is one way in for the window's fan-out and for tests alike.
class ITalvoBroadCastAxiaSwitch : public virtual ITalvoAxiaComponent {
public:
    virtual void Switch(TFusionAction event, const IConsoleUnitPtr& device, bool status) = 0;
};
class ITalvoBroadCastAxiaEventONAIR : public virtual ITalvoBroadCastAxiaSwitch {};
class ITalvoBroadCastAxiaEventPREVIEW : public virtual ITalvoBroadCastAxiaSwitch {};
class ITalvoBroadCastAxiaEventTALKBACK : public virtual ITalvoBroadCastAxiaSwitch {};

class ITalvoBroadCastAxiaEventMETER : public virtual ITalvoAxiaComponent {
public:
    // `visible`: the widget's page is the tab being shown.
    virtual void SetMeter(const TLivewireSmartManagerPtr& Meters, bool visible) = 0;
};

class ITalvoBroadCastAxiaEventPROFILE : public virtual ITalvoAxiaComponent {
public:
    virtual void SetProfile(const IConsoleUnitPtr& device, const TProfile& profile) = 0;
};

class ITalvoBroadCastAxiaEventChannel : public virtual ITalvoAxiaComponent {
public:
    virtual void SetChannel(const TConsoleChannel& channel) = 0;
    virtual int GetSrc_Id() const = 0;
};

// A virtual-mixer input moved by hand: (console uid, sub-mixer, input, status, gain).
using TVMixManualPosition =
    std::function<void(const QString&, const QString&, const QString&, TStatusEvent, float)>;

class ITalvoBroadCastAxiaEventVMIX : public virtual ITalvoAxiaComponent {
public:
    virtual void SetOnManualPosition(TVMixManualPosition cb) = 0;
    virtual TVMixManualPosition GetOnManualPosition() const = 0;
    virtual void SetIsOn(bool on) = 0;
    virtual bool GetIsOn() const = 0;
    virtual void SetVMixIn(const QString& v) = 0;
    virtual void SetVMixSub(const QString& v) = 0;
    virtual QString GetVMixIn() const = 0;
    virtual QString GetVMixSub() const = 0;
    virtual void SetdB(float dB) = 0;
    virtual bool IsInteracting() const = 0;
};

// A logic output pressed by hand: (hardware uid, GPO name, state).
using TGPOManualEvent = std::function<void(const QString&, const QString&, bool)>;

class ITalvoBroadCastAxiaEventGPO : public virtual ITalvoAxiaComponent {
public:
    virtual QString GetUnitId() const = 0;
    virtual void SetOnGPOEvent(TGPOManualEvent cb) = 0;
    virtual TGPOManualEvent GetOnGPOEvent() const = 0;
    virtual void SetGPOPort(int Index, const TGPIOPort& port) = 0;
};

class ITalvoBroadCastAxiaEventGPI : public virtual ITalvoAxiaComponent {
public:
    virtual QString GetUnitId() const = 0;
    virtual void SetGPIPort(int Index, const TGPIOPort& port) = 0;
};

class ITalvoBroadcastAxiaEventSwitcher : public virtual ITalvoAxiaComponent {
public:
    // The source now routed to the switcher's destination.
    virtual void SetSwitcher(const QString& src_id, int lwid, float gain) = 0;
};

// Touch handlers; points are in the main window's coordinates.
class ITalvoTouchDown {
public:
    virtual ~ITalvoTouchDown() = default;
    virtual void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) = 0;
};
class ITalvoTouchMove {
public:
    virtual ~ITalvoTouchMove() = default;
    virtual void MouseMove(Qt::KeyboardModifiers shift, float X, float Y) = 0;
};
class ITalvoTouchUp {
public:
    virtual ~ITalvoTouchUp() = default;
    virtual void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, float X, float Y) = 0;
};

// Marks the widgets whose touches the touch manager takes over (multi-touch,
// one finger per widget). Other widgets keep Qt's ordinary pointer handling.
class ITouchManaged {
public:
    virtual ~ITouchManaged() = default;
};

// Widgets that the touch dispatch reaches by role rather than by a touch
// interface (key buttons, processing zones, source selectors, profile lists,
// lock zones). The dispatch calls these in its fixed order.
class ITouchRole {
public:
    virtual ~ITouchRole() = default;
    // Touch-down handled by role; false: not handled here.
    virtual bool RoleTouchDown(QPointF /*windowPoint*/) { return false; }
    virtual bool RoleTouchMove(QPointF /*windowPoint*/) { return false; }
    virtual bool RoleTouchUp(QPointF /*windowPoint*/) { return false; }
};
