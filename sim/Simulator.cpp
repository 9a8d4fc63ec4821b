/*
 * Parses the command line into a SimConfig and runs the simulated studio from it. Simulator::start
 * checks that no two LWRP devices share an address. It then builds each console's surface, engine
 * and internal xNode, plus the stand-alone xNodes and the Voco, Omnia and Callvane devices, and
 * opens their listeners; if any of this fails, stop() tears everything down again. The address
 * lookups (console, lwrp, node, voco and others) let the control commands find their device; those
 * commands are registered in the constructor and dispatched by command(). SimulatorHost runs a
 * Simulator on a QThread of its own. Each outside call goes through post() into a queue, runs in
 * runPosted on that thread, and the caller blocks on a condition variable until it is done.
 */
#include "Simulator.h"

#include "Animator.h"
#include "ControlChannel.h"
#include "ControlCommands.h"

#include <QMetaObject>
#include <condition_variable>

namespace lumetra::sim {

// ---- Command line -------------------------------------------------------

QHostAddress LoopbackAddress(const QString& text) {
    QHostAddress a;
    if (!a.setAddress(text.trimmed()) || a.protocol() != QAbstractSocket::IPv4Protocol || !a.isLoopback())
        return {};
    return a;
}

QHostAddress InternalNodeAddress(const QHostAddress& console) {
    const quint32 v = console.toIPv4Address();
    if ((v & 0xFF) + 2 > 254)
        return {};
    return QHostAddress(v + 2);
}

QString UsageText() {
    return QStringLiteral(
        "usage: lumetra-sim [--console ADDR[,powerstation|mixengine]]... [--xnode ADDR]...\n"
        "                   [--voco ADDR]... [--omnia ADDR]...\n"
        "                   [--callvane ADDR:RXPORT:TXPORT[,LINES]]...\n"
        "                   [--password ADDR=PASSWORD]...\n"
        "                   [--animate] [--seed N] [--control ADDR:PORT] [--control-stdin]\n"
        "Every ADDR must be a loopback IPv4 address (127.x.y.z). A console at ADDR serves\n"
        "ADDR:4010 and ADDR:93, and its internal xNode ADDR+2:93. A Voco 8 serves ADDR:3003,\n"
        "an Omnia 9 ADDR:7380. A Callvane telephone controller receives on ADDR:RXPORT (UDP)\n"
        "and answers its client on TXPORT. --password makes the LWRP device at ADDR refuse\n"
        "changes (ERROR 1004) from a client that has not sent LOGIN PASSWORD.\n");
}

// Repeated options append to their list. Parsing stops at the first error, so config may already
// be partly filled when false comes back. error must not be null, because every failure path
// writes to it.
bool ParseArguments(const QStringList& args, SimConfig* config, QString* error) {
    // Checks that an option is followed by its value. Each caller then takes that value with ++i,
    // so it is never read as an option itself.
    auto needValue = [&](int i) {
        if (i + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(args[i]);
            return false;
        }
        return true;
    };
    auto loopback = [&](const QString& text, QHostAddress* out) {
        *out = LoopbackAddress(text);
        if (out->isNull()) {
            *error = QStringLiteral("%1 is not a loopback IPv4 address: the simulator listens on "
                                    "127.0.0.0/8 only")
                         .arg(text);
            return false;
        }
        return true;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--console") {
            if (!needValue(i))
                return false;
            // The value is ADDR or ADDR,KIND. KIND is read case-insensitively and defaults to
            // powerstation. Any third comma field is refused further down.
            const QStringList parts = args[++i].split(',');
            ConsoleSpec spec;
            if (!loopback(parts[0], &spec.address))
                return false;
            const QString kind =
                parts.size() > 1 ? parts[1].trimmed().toLower() : QStringLiteral("powerstation");
            if (kind == "powerstation")
                spec.kind = ConsoleKind::PowerStation;
            else if (kind == "mixengine")
                spec.kind = ConsoleKind::MixEngine;
            else {
                *error = QStringLiteral("unknown console kind %1 (powerstation, mixengine)").arg(kind);
                return false;
            }
            // This also refuses a console whose internal node address would fall out of range,
            // such as 127.0.0.253.
            if (parts.size() > 2 || InternalNodeAddress(spec.address).isNull()) {
                *error = QStringLiteral("bad console %1").arg(args[i]);
                return false;
            }
            config->consoles.append(spec);
        } else if (a == "--xnode") {
            if (!needValue(i))
                return false;
            QHostAddress addr;
            if (!loopback(args[++i], &addr))
                return false;
            config->xnodes.append(addr);
        } else if (a == "--voco" || a == "--omnia") {
            if (!needValue(i))
                return false;
            QHostAddress addr;
            if (!loopback(args[++i], &addr))
                return false;
            (a == "--voco" ? config->vocos : config->omnias).append(addr);
        } else if (a == "--callvane") {
            if (!needValue(i))
                return false;
            const QString v = args[++i];
            const QStringList lines = v.split(',');
            const QStringList parts = lines[0].split(':');
            CallvaneSpec spec;
            bool okRx = false, okTx = false, okLines = true;
            const uint rx = parts.size() == 3 ? parts[1].toUInt(&okRx) : 0;
            const uint tx = parts.size() == 3 ? parts[2].toUInt(&okTx) : 0;
            if (lines.size() == 2)
                spec.lines = lines[1].toInt(&okLines);
            // A wrong number of colon fields leaves okRx and okTx false. Ports 0 and above 65535
            // are refused. All of these cases share one message that shows the expected form.
            if (!okRx || !okTx || !okLines || rx == 0 || rx > 65535 || tx == 0 || tx > 65535 ||
                lines.size() > 2 || spec.lines < 1 || spec.lines > 16) {
                *error = QStringLiteral("--callvane needs ADDR:RXPORT:TXPORT[,LINES 1..16], got %1").arg(v);
                return false;
            }
            if (!loopback(parts[0], &spec.address))
                return false;
            spec.rxPort = quint16(rx);
            spec.txPort = quint16(tx);
            config->callvanes.append(spec);
        } else if (a == "--password") {
            if (!needValue(i))
                return false;
            // The value is not repeated in messages: it holds a password.
            const QString v = args[++i];
            const qsizetype eq = v.indexOf('=');
            if (eq <= 0 || eq == v.size() - 1) {
                *error = QStringLiteral("--password needs ADDR=PASSWORD");
                return false;
            }
            QHostAddress addr;
            if (!loopback(v.left(eq), &addr))
                return false;
            config->lwrpPasswords.append({addr, v.mid(eq + 1)});
        } else if (a == "--animate") {
            config->animate = true;
        } else if (a == "--seed") {
            if (!needValue(i))
                return false;
            bool ok = false;
            config->seed = args[++i].toUInt(&ok);
            if (!ok) {
                *error = QStringLiteral("bad seed %1").arg(args[i]);
                return false;
            }
        } else if (a == "--control") {
            if (!needValue(i))
                return false;
            const QString v = args[++i];
            // The last colon separates the port from the address.
            const qsizetype colon = v.lastIndexOf(':');
            bool ok = false;
            const uint port = colon > 0 ? v.mid(colon + 1).toUInt(&ok) : 0;
            if (!ok || port == 0 || port > 65535) {
                *error = QStringLiteral("--control needs ADDR:PORT, got %1").arg(v);
                return false;
            }
            if (!loopback(v.left(colon), &config->controlAddress))
                return false;
            config->controlPort = quint16(port);
        } else if (a == "--control-stdin") {
            config->controlStdin = true;
        } else {
            *error = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
    }
    // At least one device must be given. A control port on its own is refused.
    if (config->consoles.isEmpty() && config->xnodes.isEmpty() && config->callvanes.isEmpty() &&
        config->vocos.isEmpty() && config->omnias.isEmpty()) {
        *error =
            QStringLiteral("nothing to simulate: give --console, --xnode, --callvane, --voco or --omnia");
        return false;
    }
    return true;
}

// ---- Simulator ----------------------------------------------------------

Simulator::Simulator(QObject* parent) : QObject(parent) {
    // Each family adds its rows to FCommands, and command() dispatches every control line through
    // that table.
    AddConsoleCommands(FCommands);
    AddLwrpCommands(FCommands);
    AddProcessingCommands(FCommands);
    AddFaultCommands(FCommands);
    AddCallvaneCommands(FCommands);
    AddGeneralCommands(FCommands);
}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(const SimConfig& config, QString* error) {
    // Calling stop() first means a second start replaces the running studio instead of adding to
    // it.
    stop();
    // Two devices on one address and port would fight over it; say so
    // before opening anything.
    QList<QHostAddress> lwrpAddresses;
    for (const ConsoleSpec& c : config.consoles)
        lwrpAddresses << c.address << InternalNodeAddress(c.address);
    lwrpAddresses << config.xnodes;
    for (int i = 0; i < lwrpAddresses.size(); ++i)
        for (int j = i + 1; j < lwrpAddresses.size(); ++j)
            if (lwrpAddresses[i] == lwrpAddresses[j]) {
                *error = QStringLiteral("two devices on %1 (a console also takes its address + 2)")
                             .arg(lwrpAddresses[i].toString());
                return false;
            }

    // nodeIndex counts every xNode, internal ones first and then the stand-alone ones. Each node
    // therefore gets its own default channel block and destination offset.
    int nodeIndex = 0;
    for (const ConsoleSpec& spec : config.consoles) {
        const bool element = spec.kind == ConsoleKind::MixEngine;
        SimConsole c;
        c.surface = new ConsoleSurface(spec.kind, spec.address, config.surfacePort, DefaultSurfaceSources(),
                                       DefaultProfiles(), this);
        QList<LwSource> engineSources;
        int n = 1;
        // The engine's LWRP sources copy the surface sources in order, numbered from 1, with the
        // same Livewire channels. Engine source 9 is therefore "Playout A" on channel 2009.
        for (const SurfaceSource& s : c.surface->sources())
            engineSources.append(LwSource{n++, s.name, s.lwch});
        c.engine = new LwrpDevice(LwrpDevice::Kind::Engine, spec.address, config.lwrpPort,
                                  element ? QStringLiteral("MixEngine") : QStringLiteral("PowerStation"),
                                  engineSources, DefaultEngineDestinations(), 0, this);
        if (element)
            c.engine->setProduct(QStringLiteral("MixEngine"));
        const QHostAddress nodeAddr = InternalNodeAddress(spec.address);
        c.node = new LwrpDevice(LwrpDevice::Kind::XNode, nodeAddr, config.lwrpPort, QStringLiteral("xNode"),
                                DefaultXNodeSources(nodeIndex), DefaultXNodeDestinations(nodeIndex), 8, this);
        ++nodeIndex;
        FConsoles.append(c);
        FEngines.append(c.engine);
        FNodes.append(c.node);
    }
    for (const QHostAddress& a : config.xnodes) {
        FNodes.append(new LwrpDevice(LwrpDevice::Kind::XNode, a, config.lwrpPort, QStringLiteral("xNode"),
                                     DefaultXNodeSources(nodeIndex), DefaultXNodeDestinations(nodeIndex), 8,
                                     this));
        ++nodeIndex;
    }
    // Passwords are set only after every LWRP device exists. lwrp() searches engines first, so a
    // console's address gives its engine. A password for an address with no LWRP device undoes
    // everything built so far.
    for (const auto& [address, password] : config.lwrpPasswords) {
        LwrpDevice* d = lwrp(address);
        if (!d) {
            *error = QStringLiteral("--password for %1: no LWRP device there").arg(address.toString());
            stop();
            return false;
        }
        d->setPassword(password);
    }
    for (const QHostAddress& a : config.vocos)
        FVocos.append(new VocoDevice(a, config.vocoPort, this));
    for (const QHostAddress& a : config.omnias)
        FOmnias.append(new OmniaDevice(a, config.omniaPort, this));
    // Because of ok &&, every listen call after the first failure is skipped, so *error keeps the
    // first failure's message. The Callvane objects are still created, and stop() frees them with
    // the rest.
    bool ok = true;
    for (VocoDevice* v : FVocos)
        ok = ok && v->listen(error);
    for (OmniaDevice* o : FOmnias)
        ok = ok && o->listen(error);
    for (const SimConsole& c : FConsoles)
        ok = ok && c.surface->listen(error) && c.engine->listen(error);
    for (LwrpDevice* d : FNodes)
        ok = ok && d->listen(error);
    for (const CallvaneSpec& spec : config.callvanes) {
        FCallvanes.append(new CallvaneDevice(spec, this));
        ok = ok && FCallvanes.last()->listen(error);
    }
    // The control port opens only once every device is listening. --control-stdin without
    // --control creates it just to read standard input.
    if (ok && (config.controlPort != 0 || config.controlStdin)) {
        FControl = new ControlPort(this);
        if (config.controlPort != 0)
            ok = FControl->listen(config.controlAddress, config.controlPort, error);
        if (ok && config.controlStdin)
            FControl->readStdin();
    }
    if (!ok) {
        stop();
        return false;
    }
    // Animation starts only after a successful start. The speedup is clamped to at least 1, and
    // the Animator and every Callvane get the same seed.
    if (config.animate) {
        FAnimator = new Animator(this, config.seed, std::max(1, config.animateSpeedup));
        for (CallvaneDevice* c : FCallvanes)
            c->animate(config.seed, std::max(1, config.animateSpeedup));
    }
    return true;
}

// stop() can be called again at any time. Every pointer is reset and every list cleared, so a
// second call deletes nothing.
void Simulator::stop() {
    delete FAnimator;
    FAnimator = nullptr;
    delete FControl;
    FControl = nullptr;
    // Internal nodes are not deleted here because FNodes also holds them and qDeleteAll(FNodes)
    // frees them. Engines are freed only here, so FEngines is just cleared.
    for (SimConsole& c : FConsoles) {
        delete c.surface;
        delete c.engine;
    }
    qDeleteAll(FNodes);
    qDeleteAll(FVocos);
    qDeleteAll(FOmnias);
    FVocos.clear();
    FOmnias.clear();
    qDeleteAll(FCallvanes);
    FCallvanes.clear();
    FConsoles.clear();
    FEngines.clear();
    FNodes.clear();
}

QStringList Simulator::endpointLines() const {
    QStringList out;
    for (const SimConsole& c : FConsoles) {
        const QString kind = c.surface->kind() == ConsoleKind::MixEngine ? "MixEngine" : "PowerStation";
        out << QStringLiteral("listening console-surface %1 %2").arg(c.surface->endpoint()->name(), kind)
            << QStringLiteral("listening console-engine %1 %2").arg(c.engine->endpoint()->name(), kind)
            << QStringLiteral("listening xnode %1 internal-of %2")
                   .arg(c.node->endpoint()->name(), c.surface->endpoint()->address().toString());
    }
    // Internal nodes were listed with their console above. They are skipped here by comparing
    // pointers with each console's node.
    for (LwrpDevice* d : FNodes) {
        bool internal = false;
        for (const SimConsole& c : FConsoles)
            internal = internal || c.node == d;
        if (!internal)
            out << QStringLiteral("listening xnode %1").arg(d->endpoint()->name());
    }
    for (VocoDevice* v : FVocos)
        out << QStringLiteral("listening voco %1").arg(v->endpoint()->name());
    for (OmniaDevice* o : FOmnias)
        out << QStringLiteral("listening omnia %1").arg(o->name());
    for (const CallvaneDevice* c : FCallvanes)
        out << c->endpointLine();
    if (FControl && FControl->name() != QStringLiteral(":0"))
        out << QStringLiteral("listening control %1").arg(FControl->name());
    return out;
}

CallvaneDevice* Simulator::callvane(const QHostAddress& a) {
    for (CallvaneDevice* c : FCallvanes)
        if (c->spec().address == a)
            return c;
    return nullptr;
}

SimConsole* Simulator::console(const QHostAddress& a) {
    // A console is found by its surface address, and its engine shares that same address.
    for (SimConsole& c : FConsoles)
        if (c.surface->endpoint()->address() == a)
            return &c;
    return nullptr;
}

// Engines are searched first. Because a console's engine listens on the console's own address, a
// console address gives its engine; its internal node answers only at address + 2.
LwrpDevice* Simulator::lwrp(const QHostAddress& a) {
    for (LwrpDevice* d : FEngines)
        if (d->endpoint()->address() == a)
            return d;
    for (LwrpDevice* d : FNodes)
        if (d->endpoint()->address() == a)
            return d;
    return nullptr;
}

LwrpDevice* Simulator::node(const QHostAddress& a) {
    // A console address gives that console's internal node. Any other address matches a node
    // listening exactly there, and this includes an internal node when it is asked for by its +2
    // address.
    if (SimConsole* c = console(a))
        return c->node;
    for (LwrpDevice* d : FNodes)
        if (d->endpoint()->address() == a)
            return d;
    return nullptr;
}

VocoDevice* Simulator::voco(const QHostAddress& a) {
    for (VocoDevice* v : FVocos)
        if (v->endpoint()->address() == a)
            return v;
    return nullptr;
}

OmniaDevice* Simulator::omnia(const QHostAddress& a) {
    for (OmniaDevice* o : FOmnias)
        if (o->address() == a)
            return o;
    return nullptr;
}

// The list holds surfaces, engines, every xNode and the Voco units. A null address returns all of
// them. Any other address filters them, so a console address gives its surface and its engine.
QList<LineEndpoint*> Simulator::endpoints(const QHostAddress& a) const {
    QList<LineEndpoint*> out;
    for (const SimConsole& c : FConsoles)
        out << c.surface->endpoint() << c.engine->endpoint();
    for (LwrpDevice* d : FNodes)
        out << d->endpoint();
    for (VocoDevice* v : FVocos)
        out << v->endpoint();
    if (a.isNull())
        return out;
    QList<LineEndpoint*> sel;
    for (LineEndpoint* e : out)
        if (e->address() == a)
            sel << e;
    return sel;
}

// ---- Control commands ---------------------------------------------------

QString Simulator::command(const QString& line) {
    return FCommands.dispatch(*this, line);
}

// ---- Host thread --------------------------------------------------------

void Simulator::post(std::function<void()> fn) {
    {
        // The lock covers only the queue. The queued invokeMethod then runs runPosted on the
        // thread this object lives on. One runPosted drains everything posted so far, so later
        // invocations may find the queue empty and return at once.
        std::lock_guard<std::mutex> g(FPostedMutex);
        FPosted.push_back(std::move(fn));
    }
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void Simulator::runPosted() {
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> g(FPostedMutex);
            if (FPosted.empty())
                return;
            fn = std::move(FPosted.front());
            FPosted.pop_front();
        }
        // fn runs outside the lock, so it may call post() itself without deadlocking.
        fn();
    }
}

SimulatorHost::~SimulatorHost() {
    stop();
}

// The lambda captures m, cv and done by reference. That works because this call blocks until done
// is set. It must not be called on the simulator's own thread: runPosted could never run while
// this waits, so it would block forever. Notifying while holding m keeps cv alive until notify_all
// returns.
void SimulatorHost::runAndWait(const std::function<void()>& fn) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    FSim->post([&] {
        fn();
        std::lock_guard<std::mutex> g(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return done; });
}

bool SimulatorHost::start(const SimConfig& config, QString* error) {
    stop();
    // The Simulator has no parent and is moved to the thread before the thread starts.
    // Simulator::start then runs there, so every socket it opens belongs to that thread.
    FThread = std::make_unique<QThread>();
    FThread->setObjectName(QStringLiteral("lumetra-sim"));
    FSim = new Simulator;
    FSim->moveToThread(FThread.get());
    FThread->start();
    bool ok = false;
    QString err;
    runAndWait([&] { ok = FSim->start(config, &err); });
    if (!ok) {
        // error may be null here. The message is first collected in err because the worker thread
        // writes it.
        if (error)
            *error = err;
        stop();
    }
    return ok;
}

void SimulatorHost::stop() {
    if (!FThread)
        return;
    // Everything the simulator owns is torn down on its own thread; then
    // the object is released from it so that it can be deleted here.
    runAndWait([this] {
        FSim->stop();
        FSim->moveToThread(nullptr);
    });
    // The thread is joined before FSim is deleted, so no posted call can run on a deleted object.
    FThread->quit();
    FThread->wait();
    delete FSim;
    FSim = nullptr;
    FThread.reset();
}

QString SimulatorHost::command(const QString& line) {
    // With no simulator running, the reply is this error and nothing is posted.
    QString reply = QStringLiteral("ERROR not running");
    if (FSim)
        runAndWait([&] { reply = FSim->command(line); });
    return reply;
}

QStringList SimulatorHost::endpointLines() {
    QStringList out;
    if (FSim)
        runAndWait([&] { out = FSim->endpointLines(); });
    return out;
}

void SimulatorHost::run(const std::function<void(Simulator&)>& fn) {
    if (FSim)
        runAndWait([&] { fn(*FSim); });
}

} // namespace lumetra::sim
