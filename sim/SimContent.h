#pragma once
// Default studio content: what a freshly installed demo studio holds.

#include <QByteArray>
#include <QList>
#include <QString>

namespace lumetra::sim {

// Livewire channel n travels on the multicast group 239.192.(n/256).(n%256).
QByteArray StreamAddress(int lwch);
// Inverse for a dotted stream address or a bare channel number; 0 for none,
// -1 when the text is neither.
int ChannelFromAddress(const QByteArray& text);

struct LwSource {
    int number = 0; // LWRP source number
    QString name;
    int lwch = 0;         // 0: not streaming
    int gainTenthsDb = 0; // INGN
};

struct LwDestination {
    int number = 0;
    QString name;
    QByteArray address; // as last set: dotted, "sip:..." or empty
    int gainTenthsDb = 0;
};

// A source as the console surface offers it on its faders.
struct SurfaceSource {
    int srcId = 0; // the console's source-profile id
    QString name;
    int lwch = 0;
    enum class Mic { None, ControlRoom, Studio } mic = Mic::None;
};

struct ShowProfile {
    int id = 0;
    QString name;
    QList<int> faderSources; // src_id for faders 1..n at load time
};

QList<SurfaceSource> DefaultSurfaceSources();
QList<ShowProfile> DefaultProfiles();
QList<LwDestination> DefaultEngineDestinations();
QList<LwSource> DefaultXNodeSources(int nodeIndex);
QList<LwDestination> DefaultXNodeDestinations(int nodeIndex);

} // namespace lumetra::sim
