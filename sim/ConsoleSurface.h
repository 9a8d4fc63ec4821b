#pragma once
// The control-surface protocol of a simulated Axia console (TCP 4010):
// faders, monitor section, show profiles and virtual mixers.

#include "LineEndpoint.h"
#include "SimContent.h"

#include <QMap>
#include <array>
#include <optional>

namespace lumetra::sim {

enum class ConsoleKind { PowerStation, MixEngine };

struct FaderState {
    int srcId = -1; // -1: no source
    double gainDb = 0.0;
    bool on = false;
    bool prev = false;
    std::array<bool, 4> pgm{true, false, false, false};
    bool talkback = false;
};

struct VmixInput {
    bool on = true;
    int gainTenthsDb = 0;
    int timeUpMs = 0, timeDownMs = 0;
};

struct VmixSub {
    std::array<VmixInput, 5> inputs{};
    int masterTenthsDb = 0;
};

class ConsoleSurface : public QObject {
    Q_OBJECT
public:
    static constexpr int kFaders = 24;
    static constexpr int kSubMixers = 16;
    static constexpr int kSubInputs = 5;
    static constexpr double kMinGainDb = -100.0, kMaxGainDb = 10.0;
    static constexpr int kMinVmixTenths = -1000, kMaxVmixTenths = 100;

    ConsoleSurface(ConsoleKind kind, QHostAddress address, quint16 port, QList<SurfaceSource> sources,
                   QList<ShowProfile> profiles, QObject* parent = nullptr);

    bool listen(QString* error) { return FEndpoint->listen(error); }
    LineEndpoint* endpoint() const { return FEndpoint; }
    ConsoleKind kind() const { return FKind; }

    // The same path as a client's SET: checked as a whole, applied, and
    // every change announced to all clients. Empty result on success, else
    // the ACK line a client would have got.
    QByteArray setFader(int fader, const QList<QPair<QByteArray, QByteArray>>& params);
    QByteArray setVmix(int sub, int input /*0: master*/, const QList<QPair<QByteArray, QByteArray>>& params);
    bool loadProfile(int id);
    // key is one of tt_st, cr_dim, st_dim, cr_mute, st_mute; an empty value
    // hands the key back to the console's own logic.
    bool forceMonitor(const QByteArray& key, const QByteArray& value);

    const FaderState& fader(int n) const { return FFaders[size_t(n)]; }
    const VmixSub& vmix(int sub) const { return FVmix[size_t(sub)]; }
    const QList<ShowProfile>& profiles() const { return FProfiles; }
    const QList<SurfaceSource>& sources() const { return FSources; }
    int activeProfileId() const { return FActiveProfile; }
    QByteArray monitorValue(const QByteArray& key) const { return FMonitor.value(key); }
    // What clients sent, for tests that must tell a lost or repeated command
    // from one that arrived once: SET lines naming fader n (taken or not),
    // and LOGIN lines.
    int clientSets(int fader) const { return FClientSets.value(fader); }
    int loginCount() const { return FLogins; }

private:
    using Params = QList<QPair<QByteArray, QByteArray>>;
    void onLine(LineEndpoint::Client c, const QByteArray& line);
    void handleGet(LineEndpoint::Client c, const QByteArray& object, const QList<QByteArray>& names);
    void handleSet(LineEndpoint::Client c, const QByteArray& object, const Params& params);
    QList<QByteArray> faderIndi(int n, const QList<QByteArray>& names) const;
    QList<QByteArray> profileIndi(const QList<QByteArray>& names) const;
    QByteArray vmixValue(int sub, int input, const QByteArray& name, bool* known) const;
    QByteArray vmixEvent(int sub, int input) const;
    QByteArray monitorLine(const char* verb) const;
    QByteArray faderValue(int n, const QByteArray& lowerName) const;
    const SurfaceSource* source(int srcId) const;
    void recomputeMonitor(bool announce);
    QList<QByteArray> sourceListBlock() const;
    QList<QByteArray> profileListBlock() const;

    ConsoleKind FKind;
    LineEndpoint* FEndpoint;
    QList<SurfaceSource> FSources;
    QList<ShowProfile> FProfiles;
    int FActiveProfile = 0;
    std::array<FaderState, kFaders + 1> FFaders{}; // 1-based
    std::array<VmixSub, kSubMixers + 1> FVmix{};   // 1-based
    QMap<QByteArray, QByteArray> FMonitor, FMonitorForced;
    QMap<int, int> FClientSets;
    int FLogins = 0;
};

// Parses "name=value, name2="quoted, text"" (commas with or without a
// following space); false when an entry has no "=".
bool ParseSetParams(const QByteArray& text, QList<QPair<QByteArray, QByteArray>>* out);

} // namespace lumetra::sim
