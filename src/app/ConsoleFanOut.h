#pragma once
// The main window's console listener: offers every console event to each
// widget of each page (page 1 first, each page's console list in order) that
// takes that kind of event and accepts the sending device's uid.

#include "ConsoleInterfaces.h"

#include <QWidget>
#include <functional>

class IPageSet;

class TConsoleFanOut : public IConsoleEventListener {
public:
    // Until pages are attached (and once they are detached) events reach no widget.
    void AttachPages(const IPageSet* pages) { FPages = pages; }

    void ONAIREvent(const IConsoleUnitPtr& device, bool status) override;
    void PREVIEWEvent(const IConsoleUnitPtr& device, bool status) override;
    void TALKBACKEvent(const IConsoleUnitPtr& device, bool status) override;
    void METEREvent(const ITalvoHardwarePtr& device, const TLivewireSnapshotPtr& Meters) override;
    void PROFILEEvent(const IConsoleUnitPtr& device, const TProfile& profile) override;
    void PROFILESEvent(const IConsoleUnitPtr& device, const TProfileList& profiles) override;
    void SOURCESEvent(const IConsoleUnitPtr& device, const QStringList& sources) override;
    void VirtualMixerEvent(const IConsoleUnitPtr& device, const TVMix& aVmix) override;
    void GPOEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) override;
    void GPIEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) override;
    void ChannelEvent(const IConsoleUnitPtr& device, const TConsoleChannel& channel) override;
    void SwitcherEvent(const ITalvoHardwarePtr& device, const QString& src_id,
                       const TLivewireSnapshotPtr& manager) override;

    // The open selection dialog hears about source lists (set while one is open).
    std::function<void(const IConsoleUnitPtr&)> OnSourceEvent;

private:
    // Calls fn(widget as I, page index) for every console widget implementing I
    // that accepts `uid`.
    template <typename I> void ForEach(const QString& uid, const std::function<void(I*, int)>& fn);

    const IPageSet* FPages = nullptr;
};
