#pragma once
// The application's side of audio processing: the processing centre, its
// place in the reload's inventory walk, and the preset shown by every
// processing zone. The preset list a zone opens is the window's dialog.

#include "ProcessingInterfaces.h"

#include <QList>
#include <functional>
#include <memory>

class TAudioProcessingCenter;
class THardwareRuntime;
class TPageDefinition;

class TProcessingLink {
public:
    struct Hooks {
        std::function<QList<TPageDefinition*>()> pages;
        std::function<bool()> closing;
    };

    // Creates the centre and plugs it into the runtime's walk. `workDir`
    // receives setup/processing.json and the processors' traffic logs.
    TProcessingLink(THardwareRuntime& runtime, const QString& workDir, Hooks hooks);
    ~TProcessingLink();

    TProcessingLink(const TProcessingLink&) = delete;
    TProcessingLink& operator=(const TProcessingLink&) = delete;

    IAudioProcessingCenterPtr Centre() const;

    // Line 2 of every processing zone of every page: the preset on air, and
    // whether it is current. Does nothing while closing.
    void UpdateProcessings();

private:
    void OnAudioProcessEvent(const IAudioProcessorPtr& device);
    void OnCentreConnected();

    std::shared_ptr<TAudioProcessingCenter> FCentre;
    Hooks FHooks;
    // Queued callbacks check it: nothing runs after the link is gone.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
