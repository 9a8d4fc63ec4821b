#pragma once
// The simulated studio: consoles (surface, engine, internal xNode) and
// stand-alone xNodes, all served from the thread the object lives on.

#include "CallvaneDevice.h"
#include "ConsoleSurface.h"
#include "ControlCommands.h"
#include "LwrpDevice.h"
#include "OmniaDevice.h"
#include "VocoDevice.h"

#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lumetra::sim {

class Animator;
class ControlPort;

struct ConsoleSpec {
    QHostAddress address;
    ConsoleKind kind = ConsoleKind::PowerStation;
};

struct SimConfig {
    QList<ConsoleSpec> consoles;
    QList<QHostAddress> xnodes;
    QList<QHostAddress> vocos;  // Voco 8 on ADDR:vocoPort
    QList<QHostAddress> omnias; // Omnia 9 on ADDR:omniaPort
    quint16 vocoPort = VocoDevice::kDefaultPort;
    quint16 omniaPort = OmniaDevice::kDefaultPort;
    QList<CallvaneSpec> callvanes;
    bool animate = false;
    // Divides the animation's waits between events (not the meter period);
    // tests raise it to see a profile switch within a second.
    int animateSpeedup = 1;
    quint32 seed = 1;
    bool controlStdin = false;
    QHostAddress controlAddress; // null: no control port
    quint16 controlPort = 0;
    quint16 surfacePort = 4010;
    quint16 lwrpPort = 93;
    // LWRP passwords by device address (an xNode, a console's engine or its
    // internal node): writes need LOGIN with it.
    QList<QPair<QHostAddress, QString>> lwrpPasswords;
};

// Parses the command line (without the program name). False and a message
// for anything unknown or not on loopback.
bool ParseArguments(const QStringList& args, SimConfig* config, QString* error);
QString UsageText();
// A loopback IPv4 address from text; null otherwise.
QHostAddress LoopbackAddress(const QString& text);
// a.b.c.d -> a.b.c.(d+2); null when that leaves the range.
QHostAddress InternalNodeAddress(const QHostAddress& console);

struct SimConsole {
    ConsoleSurface* surface = nullptr;
    LwrpDevice* engine = nullptr;
    LwrpDevice* node = nullptr;
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(QObject* parent = nullptr);
    ~Simulator() override;

    // Opens every endpoint; on failure nothing stays open.
    bool start(const SimConfig& config, QString* error);
    void stop();
    // One line per listening endpoint, e.g. "listening console-surface 127.0.20.1:4010 PowerStation".
    QStringList endpointLines() const;

    // Control-channel command; the reply is "OK ..." or "ERROR ...".
    QString command(const QString& line);
    // The command table; a simulated device family adds its rows here.
    ControlTable& commands() { return FCommands; }

    SimConsole* console(const QHostAddress& a);
    LwrpDevice* lwrp(const QHostAddress& a); // engine or xNode at that address
    LwrpDevice* node(const QHostAddress& a); // an xNode; a console address gives its internal one
    QList<SimConsole>& consoles() { return FConsoles; }
    QList<LwrpDevice*>& nodes() { return FNodes; }
    // The Callvane controller at that address, or null.
    CallvaneDevice* callvane(const QHostAddress& a);
    QList<LineEndpoint*> endpoints(const QHostAddress& a = {}) const;
    VocoDevice* voco(const QHostAddress& a);
    OmniaDevice* omnia(const QHostAddress& a);
    QList<VocoDevice*>& vocos() { return FVocos; }
    QList<OmniaDevice*>& omnias() { return FOmnias; }

    // Any thread: queues fn to run on the simulator's thread. The hand-over
    // goes through a standard mutex so that race checkers can follow it.
    void post(std::function<void()> fn);

signals:
    void quitRequested();

private:
    Q_INVOKABLE void runPosted();
    ControlTable FCommands;
    std::mutex FPostedMutex;
    std::deque<std::function<void()>> FPosted;
    QList<SimConsole> FConsoles;
    QList<LwrpDevice*> FNodes; // every xNode, internal ones included
    QList<LwrpDevice*> FEngines;
    QList<VocoDevice*> FVocos;
    QList<OmniaDevice*> FOmnias;
    QList<CallvaneDevice*> FCallvanes;
    Animator* FAnimator = nullptr;
    ControlPort* FControl = nullptr;
};

// Runs a Simulator on a thread of its own, for tests and embedding next to
// a UI. The thread is joined by stop() and by the destructor.
class SimulatorHost {
public:
    SimulatorHost() = default;
    ~SimulatorHost();
    SimulatorHost(const SimulatorHost&) = delete;
    SimulatorHost& operator=(const SimulatorHost&) = delete;

    bool start(const SimConfig& config, QString* error);
    void stop();
    // Runs a control command on the simulator thread and waits for its reply.
    QString command(const QString& line);
    QStringList endpointLines();
    // Runs fn on the simulator thread with the simulator, and waits.
    void run(const std::function<void(Simulator&)>& fn);

private:
    void runAndWait(const std::function<void()>& fn);
    std::unique_ptr<QThread> FThread;
    Simulator* FSim = nullptr;
};

} // namespace lumetra::sim
