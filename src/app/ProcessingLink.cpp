#include "ProcessingLink.h"

#include "HardwareRuntime.h"
#include "PageDefinition.h"
#include "ProcessingCenter.h"
#include "ProcessingZone.h"
#include "UiDispatch.h"

TProcessingLink::TProcessingLink(THardwareRuntime& runtime, const QString& workDir, Hooks hooks)
    : FHooks(std::move(hooks)) {
    TAudioProcessingCenter::Options o;
    o.workDir = workDir;
    o.voco.logDir = workDir;
    o.omnia.logDir = workDir;
    FCentre = TAudioProcessingCenter::Create(o);
    const std::weak_ptr<bool> alive = FAlive;
    // The walk re-binds the callbacks each time, as a reload may have
    // replaced them.
    runtime.SetProcessingCentre(FCentre, [this, alive] {
        if (alive.expired())
            return;
        FCentre->SetOnEvent([this, alive](const IAudioProcessorPtr& p) {
            if (!alive.expired())
                OnAudioProcessEvent(p);
        });
        FCentre->SetOnConnected([this, alive] {
            if (!alive.expired())
                OnCentreConnected();
        });
    });
}

TProcessingLink::~TProcessingLink() {
    FAlive.reset();
    FCentre->SetOnEvent(nullptr);
    FCentre->SetOnConnected(nullptr);
}

IAudioProcessingCenterPtr TProcessingLink::Centre() const {
    return FCentre;
}

void TProcessingLink::UpdateProcessings() {
    if ((FHooks.closing && FHooks.closing()) || !FHooks.pages)
        return;
    for (TPageDefinition* page : FHooks.pages()) {
        if (!page)
            continue;
        for (TProcessingZone* zone : page->WidgetsOf<TProcessingZone>(TWidgetList::Processings)) {
            bool current = false;
            const QString name = FCentre->GetPresetName(zone->deviceUID, zone->ProcessorUID, &current);
            zone->ShowPreset(name, current);
        }
    }
}

void TProcessingLink::OnAudioProcessEvent(const IAudioProcessorPtr&) {
    // Any processor's change redraws every zone: zones are few, and one
    // unit's change of state (offline, back) concerns all its processors.
    UpdateProcessings();
}

void TProcessingLink::OnCentreConnected() {
    // A unit (re)connected: its list is re-read off the UI thread, and
    // setup/processing.json follows once every unit has answered.
    FCentre->RefreshPresets(QString(), -1);
}
