#pragma once
// A simulated Telos Omnia 9 answering its HTTP parameter interface: eight
// processing points, each with its presets and the preset on air. The HTTP
// server runs on threads of its own; the state is shared under one lock.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace lumetra::sim {

class OmniaDevice : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 7380;

    OmniaDevice(QHostAddress address, quint16 port, QObject* parent = nullptr);
    ~OmniaDevice() override;

    bool listen(QString* error);
    void close();
    QString name() const;
    QHostAddress address() const { return FAddress; }
    quint16 port() const { return FPort; }

    // Someone at the device recalls a preset (by uid), or puts on air a
    // setting that is not in the list (by name only).
    bool changePreset(int point, const QString& uid);
    bool setOnAirName(int point, const QString& name);
    QString onAirName(int point) const;

    // Faults.
    void setSilent(bool on);
    void setSlowMs(int ms) { FSlowMs.store(std::max(0, ms)); }
    // Closes the port for ms, then listens again.
    void refuseFor(int ms);
    // Holds every request for ms, then answers them all.
    void stallFor(int ms);
    int requestCount() const { return FRequests.load(); }
    // Requests to set the preset of a point that has presets, taken or not.
    int presetSets(int point) const;

private:
    struct Preset {
        QString uid, name;
    };
    struct Point {
        QString path;
        QList<Preset> presets; // empty: the point has no presets on this model
        QString onAirName;
    };
    void serve();
    // Waits out a silent or slow device; false when the server is closing.
    bool delayAnswer();

    const QHostAddress FAddress;
    const quint16 FPort;
    mutable std::mutex FMutex;
    std::condition_variable FCv;
    std::vector<Point> FPoints;
    std::vector<int> FSets; // per point, under FMutex
    bool FSilent = false;
    bool FClosing = false;
    std::atomic<int> FSlowMs{0};
    std::atomic<int> FRequests{0};
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
};

} // namespace lumetra::sim
