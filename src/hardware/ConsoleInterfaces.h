#pragma once
// Console-side interfaces, enumerations and records, shared by the console
// centre, the Axia drivers, the widgets and the dialogs.

#include "AxiaRecords.h"
#include "Hardware.h"
#include "HardwareCentre.h"
#include "LivewireSnapshot.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
#include <memory>
#include <utility>

// Live Livewire tables of a console or node; defined with the Axia drivers.
// Events carry snapshots (LivewireSnapshot.h), never the live tables.
class TLivewireSmartManager;
using TLivewireSmartManagerPtr = std::shared_ptr<TLivewireSmartManager>;

// Names keep the protocol vocabulary that drivers and widgets share.
enum TStatusEvent { seON, seOFF, seUNCHANGED };
enum TVFaderAction { vfaPGM1, vfaPGM2, vfaPGM3, vfaPGM4, vfaTALKBACK, vfaPFL, vfaOptions };
enum TConsoleType { ctFUSION, ctELEMENT, ctIQ, ctRADIUS, ctDESK, ctRACQ };
enum TFusionAction { faONAIR, faPREVIEW, faTALKBACK, faPROFILEChange, faPROFILES, faSOURCES };
enum TListTag { ltSOURCES, ltPROFILES };

using TProfileList = QList<std::pair<QString, TProfile>>;

class IConsoleUnit;
using IConsoleUnitPtr = std::shared_ptr<IConsoleUnit>;

// Events of console-side equipment. Console-only events carry the console as
// IConsoleUnit; those an xNode can raise carry it as ITalvoHardware.
class IConsoleEventListener {
public:
    virtual ~IConsoleEventListener() = default;
    virtual void ONAIREvent(const IConsoleUnitPtr& device, bool status) = 0;
    virtual void PREVIEWEvent(const IConsoleUnitPtr& device, bool status) = 0;
    virtual void TALKBACKEvent(const IConsoleUnitPtr& device, bool status) = 0;
    virtual void METEREvent(const ITalvoHardwarePtr& device, const TLivewireSnapshotPtr& Meters) = 0;
    virtual void PROFILEEvent(const IConsoleUnitPtr& device, const TProfile& profile) = 0;
    virtual void PROFILESEvent(const IConsoleUnitPtr& device, const TProfileList& profiles) = 0;
    virtual void SOURCESEvent(const IConsoleUnitPtr& device, const QStringList& sources) = 0;
    virtual void VirtualMixerEvent(const IConsoleUnitPtr& device, const TVMix& aVmix) = 0;
    virtual void GPOEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) = 0;
    virtual void GPIEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) = 0;
    virtual void ChannelEvent(const IConsoleUnitPtr& device, const TConsoleChannel& channel) = 0;
    virtual void SwitcherEvent(const ITalvoHardwarePtr& device, const QString& src_id,
                               const TLivewireSnapshotPtr& manager) = 0;
};

using IConsoleEventListenerPtr = std::shared_ptr<IConsoleEventListener>;

// A dispatcher keeps only weak references to its listeners: the centre owns
// its drivers and a console owns its xNode, and both listen to what they own,
// so strong references would make cycles that nothing ever frees.
class IConsoleEventDispatcher {
public:
    virtual ~IConsoleEventDispatcher() = default;
    virtual void RegisterEventListener(const IConsoleEventListenerPtr& listener) = 0;
    virtual void UnRegisterEventListener(const IConsoleEventListenerPtr& listener) = 0;
};

// src_id in the channel operations is a console fader number, 0 to 64.
class IConsoleUnit : public virtual ITalvoHardware {
public:
    virtual void RequestAvailableChannels() = 0;
    virtual void RequestProfiles() = 0;
    virtual void RequestActiveProfile() = 0;
    virtual void RequestFaderSources(bool fromMemory, bool includeSources) = 0;
    virtual void RequestVMixStatus(bool fromMemory) = 0;
    virtual void RequestConsoleInfo(int channelID) = 0;
    virtual void SetProfileName(const QString& profileName) = 0;
    // Source: fader number; Index: index in that fader's source list.
    virtual void SetConsoleSource(int Source, int Index) = 0;
    virtual void RequestVMIX(const QString& vmix, const QString& input) = 0;
    virtual void SetVMIX(const QString& Vmix, const QString& Input, TStatusEvent State, float Gain) = 0;
    virtual bool GetVMIX(const QString& Vmix, const QString& Input, TVMix& aVMIX) = 0;
    virtual bool SetChannelPGM(int src_id, int pgm_id, bool on) = 0;
    virtual bool SetCHannelPREV(int src_id, bool on) = 0;
    virtual bool SetCHannelTB(int src_id, bool on) = 0;
    virtual bool SetChannelStatus(int src_id, bool on) = 0;
    virtual bool SetChannelGain(int src_id, float gain) = 0;
    virtual bool setVirtualFader(int src_id, TStatusEvent status, float gain) = 0;
    virtual bool setVirtualFader(int src_id, TVFaderAction action, bool on) = 0;
    virtual TProfile GetActiveProfile() = 0;
    virtual void AddChannelRegistered(int src_id) = 0;
    virtual void ClearChannelRegistration() = 0;
    // A copy: the driver's reader thread keeps updating its own dictionary.
    virtual QMap<QString, TProfile> GetProfiles() = 0;
    virtual TLivewireSmartManagerPtr GetSmartManager() = 0;
};

class IConsoleDeviceGPIO {
public:
    virtual ~IConsoleDeviceGPIO() = default;
    virtual bool SetGPO(const QString& hardware_uid, const QString& id, bool status) = 0;
};

class IMeterDeviceUnit {
public:
    virtual ~IMeterDeviceUnit() = default;
    virtual bool GetVuMeters() const = 0;
    virtual void SetVuMeters(bool value) = 0;
    virtual void RequestMeters() = 0;
};

class IConsoleDeviceSwitcher {
public:
    virtual ~IConsoleDeviceSwitcher() = default;
    virtual bool SetSwitch(const QString& hardware_uid, const QString& id, int lwid, float gain) = 0;
    virtual bool SetGain(const QString& hardware_uid, const QString& id, float gain) = 0;
};

class IConsoleDeviceUnit {
public:
    virtual ~IConsoleDeviceUnit() = default;
    virtual TLivewireSmartManagerPtr GetSmartManager() = 0;
};

class IConsoleCenter : public IHardwareCentre {
public:
    virtual bool RegisterEventListener(const IConsoleEventListenerPtr& listener) = 0;
    virtual QJsonObject BuildJSON() = 0;
    virtual bool Connected() = 0;
    virtual int GetActiveDevices() = 0;
    virtual int GetTotalDevices() = 0;
    virtual void RequestAvailableChannels() = 0;
    virtual void RequestMeters() = 0;
    virtual void RequestProfiles() = 0;
    virtual void RequestActiveProfile() = 0;
    virtual void TriggerEvents() = 0;
    virtual void ClearVuMeters() = 0;
    // Only a driver registered under exactly that uid; sub-engines are not searched.
    virtual void AddChannelRegistered(const QString& hardware_uid, int src_id) = 0;
    virtual void ClearChannelRegistration() = 0;
};

using IConsoleCenterPtr = std::shared_ptr<IConsoleCenter>;
