/*
 * Delivers console events to the page widgets. Each event method takes the device's uid and calls
 * ForEach for the one widget interface that handles that event. ForEach walks every page's console
 * list and calls the event's lambda on each matching widget that accepts the uid. Metering is
 * skipped while pages load, and source-list events go to OnSourceEvent instead of to widgets.
 */
#include "ConsoleFanOut.h"

#include "AppInterfaces.h"
#include "Guarded.h"
#include "LivewireSnapshot.h"
#include "PageDefinition.h"
#include "WidgetContracts.h"

namespace {
QString Uid(const ITalvoHardwarePtr& d) {
    // A null device yields an empty uid; whether any widget accepts it is up to its
    // SupportsHardwareId.
    return d ? d->GetUID() : QString();
}
} // namespace

template <typename I>
void TConsoleFanOut::ForEach(const QString& uid, const std::function<void(I*, int)>& fn) {
    // No pages attached means the event is silently dropped.
    if (FPages == nullptr)
        return;
    for (int k = 0; k < IPageSet::kPageCount; ++k) {
        TPageDefinition* page = FPages->Page(k);
        if (page == nullptr)
            continue;
        // A copy: a widget's reaction must not change the list being walked.
        const QList<QWidget*> widgets = page->List(TWidgetList::Axia);
        for (QWidget* w : widgets) {
            auto* target = dynamic_cast<I*>(w);
            if (target == nullptr || !target->SupportsHardwareId(uid))
                continue;
            // One widget's failure does not keep the event from the others.
            lumetra::Guarded("console event to a widget", [&] { fn(target, k); });
        }
    }
}

void TConsoleFanOut::ONAIREvent(const IConsoleUnitPtr& device, bool status) {
    ForEach<ITalvoBroadCastAxiaEventONAIR>(Uid(device),
                                           [&](auto* w, int) { w->Switch(faONAIR, device, status); });
}

void TConsoleFanOut::PREVIEWEvent(const IConsoleUnitPtr& device, bool status) {
    ForEach<ITalvoBroadCastAxiaEventPREVIEW>(Uid(device),
                                             [&](auto* w, int) { w->Switch(faPREVIEW, device, status); });
}

void TConsoleFanOut::TALKBACKEvent(const IConsoleUnitPtr& device, bool status) {
    ForEach<ITalvoBroadCastAxiaEventTALKBACK>(Uid(device),
                                              [&](auto* w, int) { w->Switch(faTALKBACK, device, status); });
}

void TConsoleFanOut::METEREvent(const ITalvoHardwarePtr& device, const TLivewireSnapshotPtr& Meters) {
    // Meters are not delivered while pages are loading, or when the snapshot is null.
    if (!Meters || FPages == nullptr || FPages->IsLoading())
        return;
    // CurrentTab is one above the page index, so on tab 2 only widgets on page index 1 are told
    // they are shown.
    const int shownPage = FPages->CurrentTab() - 1;
    ForEach<ITalvoBroadCastAxiaEventMETER>(
        Uid(device), [&](auto* w, int page) { w->SetMeter(Meters, page == shownPage); });
}

void TConsoleFanOut::PROFILEEvent(const IConsoleUnitPtr& device, const TProfile& profile) {
    ForEach<ITalvoBroadCastAxiaEventPROFILE>(Uid(device),
                                             [&](auto* w, int) { w->SetProfile(device, profile); });
}

void TConsoleFanOut::PROFILESEvent(const IConsoleUnitPtr&, const TProfileList&) {}

void TConsoleFanOut::SOURCESEvent(const IConsoleUnitPtr& device, const QStringList&) {
    // Source lists reach no widget, only the open selection dialog's callback when one is set.
    if (OnSourceEvent)
        OnSourceEvent(device);
}

void TConsoleFanOut::VirtualMixerEvent(const IConsoleUnitPtr& device, const TVMix& aVmix) {
    ForEach<ITalvoBroadCastAxiaEventVMIX>(Uid(device), [&](auto* w, int) {
        // Only the widget bound to this sub-mix and input, matched case-insensitively, is updated.
        // A widget the user is moving is left alone so the console does not fight the finger.
        if (w->GetVMixSub().compare(aVmix.vmix, Qt::CaseInsensitive) != 0 ||
            w->GetVMixIn().compare(aVmix.input, Qt::CaseInsensitive) != 0 || w->IsInteracting())
            return;
        // Any state other than sON or sOFF leaves the on/off state unchanged.
        if (aVmix.state == sON)
            w->SetIsOn(true);
        else if (aVmix.state == sOFF)
            w->SetIsOn(false);
        // Levels at or below -1000 leave the widget's dB as it is.
        if (aVmix.level > -1000.0f)
            w->SetdB(aVmix.level);
    });
}

void TConsoleFanOut::GPOEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) {
    ForEach<ITalvoBroadCastAxiaEventGPO>(Uid(device), [&](auto* w, int) { w->SetGPOPort(Index, port); });
}

void TConsoleFanOut::GPIEvent(const ITalvoHardwarePtr& device, int Index, const TGPIOPort& port) {
    ForEach<ITalvoBroadCastAxiaEventGPI>(Uid(device), [&](auto* w, int) { w->SetGPIPort(Index, port); });
}

void TConsoleFanOut::ChannelEvent(const IConsoleUnitPtr& device, const TConsoleChannel& channel) {
    ForEach<ITalvoBroadCastAxiaEventChannel>(Uid(device), [&](auto* w, int) { w->SetChannel(channel); });
}

void TConsoleFanOut::SwitcherEvent(const ITalvoHardwarePtr& device, const QString& src_id,
                                   const TLivewireSnapshotPtr& manager) {
    if (!manager)
        return;
    TSimpleLivewire found;
    // A source with no destination in the snapshot updates no widget.
    if (!manager->FindDestination(src_id, found))
        return;
    ForEach<ITalvoBroadcastAxiaEventSwitcher>(
        Uid(device), [&](auto* w, int) { w->SetSwitcher(found.id, found.livewireid, found.gain); });
}
