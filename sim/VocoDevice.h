#pragma once
// A simulated Telos Voco 8 voice processor: greeting, login, licence list,
// one preset list for its processors, on-air preset per processor with
// change notifications to subscribed clients. Lives on the simulator thread.

#include "LineEndpoint.h"

#include <QMap>
#include <QPointer>

namespace lumetra::sim {

class VocoDevice : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 3003;

    VocoDevice(QHostAddress address, quint16 port, QObject* parent = nullptr);

    bool listen(QString* error) { return FEndpoint.listen(error); }
    LineEndpoint* endpoint() { return &FEndpoint; }

    int processorCount() const { return FOnAir.size(); }
    QString onAir(int processor) const { return FOnAir.value(processor - 1); }
    const QMap<int, QString>& presets() const { return FPresets; }

    // Someone at the device recalls a preset: subscribers are told.
    bool changePreset(int processor, const QString& uid);
    // Faults.
    void setSilent(bool on) { FSilent = on; }
    void setSlowMs(int ms) { FSlowMs = std::max(0, ms); }
    void setRefuseLogin(bool on) { FRefuseLogin = on; }
    QString credentials() const { return FUser + ',' + FPassword; }
    // Every line received, in order (for tests).
    const QList<QByteArray>& received() const { return FReceived; }
    int loginCount() const { return FLogins; }
    // Preset recalls (CHn.PRESET.ONAIRID=uid) logged-in clients sent to
    // processor n, taken or not; unlike received(), never capped.
    int recalls(int processor) const { return FRecalls.value(processor); }

private:
    void onConnect(LineEndpoint::Client c);
    void onLine(LineEndpoint::Client c, const QByteArray& line);
    void reply(LineEndpoint::Client c, const QList<QByteArray>& lines);
    void notify(int processor);

    QString FUser = QStringLiteral("admin");
    QString FPassword = QStringLiteral("quibe");
    QMap<int, QString> FPresets; // uid number -> name
    QList<QString> FOnAir;       // per processor, uid
    QSet<LineEndpoint::Client> FLoggedIn;
    bool FSilent = false;
    int FSlowMs = 0;
    bool FRefuseLogin = false;
    int FLogins = 0;
    QMap<int, int> FRecalls;
    QList<QByteArray> FReceived;
    // Last, so that it goes first: closing its clients reaches FLoggedIn,
    // which must still be there.
    LineEndpoint FEndpoint;
};

} // namespace lumetra::sim
