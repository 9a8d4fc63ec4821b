#pragma once
// The Livewire Routing Protocol side of a console engine or an xNode:
// sources, destinations with switching and output gain, logic ports with
// subscriptions, and meters.

#include "LineEndpoint.h"
#include "SimContent.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTimer>

namespace lumetra::sim {

struct MeterLevels {
    int peakL = -960, peakR = -960, rmsL = -960, rmsR = -960; // tenths of a dB
};

// Level alerts of one input or output channel, in the meters' tenths of a
// dB and in milliseconds: LOW when the RMS level stays under LOW.LEVEL for
// LOW.TIME, CLIP when the peak stays at or over CLIP.LEVEL for CLIP.TIME.
struct LevelAlert {
    int lowLevel = -600, lowTimeMs = 10000, clipLevel = -10, clipTimeMs = 0;
    // Per side (L, R): since when the condition holds (-1: it does not),
    // and whether it was announced.
    qint64 lowSince[2] = {-1, -1}, clipSince[2] = {-1, -1};
    bool lowShown[2] = {false, false}, clipShown[2] = {false, false};
};

class LwrpDevice : public QObject {
    Q_OBJECT
public:
    enum class Kind { Engine, XNode };
    static constexpr int kPins = 5;

    LwrpDevice(Kind kind, QHostAddress address, quint16 port, QString deviceName, QList<LwSource> sources,
               QList<LwDestination> destinations, int gpioPorts, QObject* parent = nullptr);

    bool listen(QString* error) { return FEndpoint->listen(error); }
    LineEndpoint* endpoint() const { return FEndpoint; }
    Kind kind() const { return FKind; }
    int gpioPorts() const { return FGpioPorts; }
    int sourceCount() const { return int(FSources.size()); }
    int destinationCount() const { return int(FDestinations.size()); }

    // Pin texts use l (active, low) and h; x leaves a pin as it is. Changes
    // are announced to subscribers with the changed pins in upper case.
    // Returns false for an unknown port or a malformed text.
    // Whether ADD GPI / ADD GPO answer with every port's state (some nodes
    // do) or only subscribe (others do); GPI and GPO alone always answer.
    void setEchoOnSubscribe(bool on) { FEchoOnSubscribe = on; }
    bool echoOnSubscribe() const { return FEchoOnSubscribe; }
    bool setGpi(int port, const QByteArray& pins);
    bool setGpo(int port, const QByteArray& pins);
    QByteArray gpi(int port) const { return FGpi.value(port); }
    QByteArray gpo(int port) const { return FGpo.value(port); }
    // What clients sent, for tests that count commands at the device: lines
    // setting a port's pins ("GPO 2 xxLxx"; what is "GPI" or "GPO"), and
    // LOGIN lines.
    int clientSets(const QByteArray& what, int port) const {
        return (what == "GPI" ? FGpiSets : FGpoSets).value(port);
    }
    int loginCount() const { return FLogins; }
    // With a password, a client that has not logged in with it may read but
    // not change anything: its writes get ERROR 1004, as on a real node.
    void setPassword(const QString& password) { FPassword = password.toUtf8(); }
    bool hasPassword() const { return !FPassword.isEmpty(); }
    // What VER reports as PRODUCT.
    void setProduct(const QString& product) { FProduct = product; }
    // The GPO port's configured source address (CFG GPO n SRCA), as stored.
    QByteArray gpoSource(int port) const { return FGpoSources.value(port); }
    // Checks the level alerts against the meters at `nowMs` (the device's
    // clock, a test's otherwise) and announces what changed.
    void checkLevelAlerts(qint64 nowMs);

    // Meters: inputs by source number, outputs by destination number.
    QMap<int, MeterLevels>& inputMeters() { return FInputMeters; }
    QMap<int, MeterLevels>& outputMeters() { return FOutputMeters; }

    const LwDestination* destination(int number) const;

    QByteArray srcLine(const LwSource& s) const;
    QByteArray dstLine(const LwDestination& d) const;

private:
    void onLine(LineEndpoint::Client c, const QByteArray& line);
    bool setPins(QMap<int, QByteArray>& table, const QByteArray& what, int port, const QByteArray& pins);
    void handleDst(LineEndpoint::Client c, const QList<QByteArray>& words);
    void handleSrc(LineEndpoint::Client c, const QList<QByteArray>& words);
    void handleCfgGpo(LineEndpoint::Client c, const QList<QByteArray>& words);
    void handleMtr(LineEndpoint::Client c, const QList<QByteArray>& words);
    void handleGpio(LineEndpoint::Client c, const QByteArray& what, const QList<QByteArray>& words);
    void handleSubscription(LineEndpoint::Client c, const QByteArray& verb, const QList<QByteArray>& words);
    void handleLvl(LineEndpoint::Client c, const QList<QByteArray>& words);
    bool isWrite(const QByteArray& verb, const QList<QByteArray>& words) const;
    QByteArray cfgGpoLine(int port) const;
    QByteArray lvlLine(const QByteArray& dir, int n, const LevelAlert& a) const;
    QByteArray settingsLine() const;
    QByteArray mtrLine(const char* dir, int n, const MeterLevels& m) const;
    QByteArray verLine() const;

    Kind FKind;
    QString FDeviceName;
    LineEndpoint* FEndpoint;
    QList<LwSource> FSources;
    QList<LwDestination> FDestinations;
    int FGpioPorts;
    bool FEchoOnSubscribe = true;
    QMap<int, QByteArray> FGpi, FGpo;
    QMap<int, int> FGpiSets, FGpoSets;
    int FLogins = 0;
    QMap<int, MeterLevels> FInputMeters, FOutputMeters;
    QByteArray FPassword;
    QString FProduct;
    QMap<int, QByteArray> FGpoNames, FGpoSources;
    // Keyed "ICH" / "OCH" and the channel number.
    QMap<QPair<QByteArray, int>, LevelAlert> FLevelAlerts;
    QTimer FLevelTimer;
    QElapsedTimer FClock;
};

} // namespace lumetra::sim
