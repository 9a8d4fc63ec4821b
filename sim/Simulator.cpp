#include "Simulator.h"

#include "Animator.h"
#include "ControlChannel.h"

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
        "                   [--animate] [--seed N] [--control ADDR:PORT] [--control-stdin]\n"
        "Every ADDR must be a loopback IPv4 address (127.x.y.z). A console at ADDR serves\n"
        "ADDR:4010 and ADDR:93, and its internal xNode ADDR+2:93. A Voco 8 serves ADDR:3003,\n"
        "an Omnia 9 ADDR:7380.\n");
}

bool ParseArguments(const QStringList& args, SimConfig* config, QString* error) {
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
    if (config->consoles.isEmpty() && config->xnodes.isEmpty() && config->vocos.isEmpty() &&
        config->omnias.isEmpty()) {
        *error = QStringLiteral("nothing to simulate: give --console, --xnode, --voco or --omnia");
        return false;
    }
    return true;
}

// ---- Simulator ----------------------------------------------------------

Simulator::Simulator(QObject* parent) : QObject(parent) {}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(const SimConfig& config, QString* error) {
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

    int nodeIndex = 0;
    for (const ConsoleSpec& spec : config.consoles) {
        const bool element = spec.kind == ConsoleKind::MixEngine;
        SimConsole c;
        c.surface = new ConsoleSurface(spec.kind, spec.address, config.surfacePort, DefaultSurfaceSources(),
                                       DefaultProfiles(), this);
        QList<LwSource> engineSources;
        int n = 1;
        for (const SurfaceSource& s : c.surface->sources())
            engineSources.append(LwSource{n++, s.name, s.lwch});
        c.engine = new LwrpDevice(LwrpDevice::Kind::Engine, spec.address, config.lwrpPort,
                                  element ? QStringLiteral("MixEngine") : QStringLiteral("PowerStation"),
                                  engineSources, DefaultEngineDestinations(), 0, this);
        const QHostAddress nodeAddr = InternalNodeAddress(spec.address);
        c.node = new LwrpDevice(LwrpDevice::Kind::XNode, nodeAddr, config.lwrpPort,
                                QStringLiteral("xNode ") + nodeAddr.toString(),
                                DefaultXNodeSources(nodeIndex), DefaultXNodeDestinations(nodeIndex), 8, this);
        ++nodeIndex;
        FConsoles.append(c);
        FEngines.append(c.engine);
        FNodes.append(c.node);
    }
    for (const QHostAddress& a : config.xnodes) {
        FNodes.append(new LwrpDevice(LwrpDevice::Kind::XNode, a, config.lwrpPort,
                                     QStringLiteral("xNode ") + a.toString(), DefaultXNodeSources(nodeIndex),
                                     DefaultXNodeDestinations(nodeIndex), 8, this));
        ++nodeIndex;
    }
    for (const QHostAddress& a : config.vocos)
        FVocos.append(new VocoDevice(a, config.vocoPort, this));
    for (const QHostAddress& a : config.omnias)
        FOmnias.append(new OmniaDevice(a, config.omniaPort, this));
    bool ok = true;
    for (VocoDevice* v : FVocos)
        ok = ok && v->listen(error);
    for (OmniaDevice* o : FOmnias)
        ok = ok && o->listen(error);
    for (const SimConsole& c : FConsoles)
        ok = ok && c.surface->listen(error) && c.engine->listen(error);
    for (LwrpDevice* d : FNodes)
        ok = ok && d->listen(error);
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
    if (config.animate)
        FAnimator = new Animator(this, config.seed, std::max(1, config.animateSpeedup));
    return true;
}

void Simulator::stop() {
    delete FAnimator;
    FAnimator = nullptr;
    delete FControl;
    FControl = nullptr;
    for (SimConsole& c : FConsoles) {
        delete c.surface;
        delete c.engine;
    }
    qDeleteAll(FNodes);
    qDeleteAll(FVocos);
    qDeleteAll(FOmnias);
    FVocos.clear();
    FOmnias.clear();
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
    if (FControl && FControl->name() != QStringLiteral(":0"))
        out << QStringLiteral("listening control %1").arg(FControl->name());
    return out;
}

SimConsole* Simulator::console(const QHostAddress& a) {
    for (SimConsole& c : FConsoles)
        if (c.surface->endpoint()->address() == a)
            return &c;
    return nullptr;
}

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
    const QStringList w = line.simplified().split(' ', Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("ERROR empty command");
    const QString cmd = w[0].toLower();
    auto err = [](const QString& m) { return QStringLiteral("ERROR ") + m; };
    auto addrArg = [&](int i, QHostAddress* out) {
        if (i >= w.size())
            return false;
        *out = LoopbackAddress(w[i]);
        return !out->isNull();
    };
    auto intArg = [&](int i, int* out) {
        bool ok = false;
        if (i < w.size())
            *out = w[i].toInt(&ok);
        return ok;
    };
    // Everything after word i, as typed (keeps the spaces of a raw line).
    auto tail = [&](int i) {
        QString rest = line.trimmed();
        for (int k = 0; k < i; ++k) {
            rest = rest.mid(rest.indexOf(w[k]) + w[k].size()).trimmed();
        }
        return rest;
    };
    auto endpointArg = [&](int i) -> LineEndpoint* {
        QHostAddress a;
        int port = 0;
        if (!addrArg(i, &a) || !intArg(i + 1, &port))
            return nullptr;
        for (LineEndpoint* e : endpoints(a))
            if (e->port() == port)
                return e;
        return nullptr;
    };

    if (cmd == "help")
        return QStringLiteral("OK ") + ControlHelp().replace('\n', QStringLiteral(" | "));
    if (cmd == "list")
        return QStringLiteral("OK ") + endpointLines().join(QStringLiteral("; "));
    if (cmd == "quit") {
        emit quitRequested();
        return QStringLiteral("OK");
    }
    if (cmd == "fader" || cmd == "faderset" || cmd == "profile" || cmd == "mon" || cmd == "vmix") {
        QHostAddress a;
        SimConsole* c = addrArg(1, &a) ? console(a) : nullptr;
        if (!c)
            return err(QStringLiteral("no console at that address"));
        int n = 0;
        if (cmd == "profile") {
            if (!intArg(2, &n) || !c->surface->loadProfile(n))
                return err(QStringLiteral("unknown profile"));
            return QStringLiteral("OK");
        }
        if (cmd == "mon") {
            if (w.size() != 4)
                return err(QStringLiteral("mon ADDR KEY VALUE|auto"));
            const QByteArray v = w[3].toLower() == "auto" ? QByteArray() : w[3].toUtf8();
            return c->surface->forceMonitor(w[2].toLower().toUtf8(), v)
                       ? QStringLiteral("OK")
                       : err(QStringLiteral("bad monitor key or value"));
        }
        QList<QPair<QByteArray, QByteArray>> params;
        QByteArray reply;
        if (cmd == "fader") {
            if (w.size() != 4 || !intArg(2, &n))
                return err(QStringLiteral("fader ADDR N GAIN_DB"));
            reply = c->surface->setFader(n, {{"Fader_Gain", w[3].toUtf8()}});
        } else if (cmd == "faderset") {
            if (!intArg(2, &n) || !ParseSetParams(tail(3).toUtf8(), &params) || params.isEmpty())
                return err(QStringLiteral("faderset ADDR N k=v[,k=v]"));
            reply = c->surface->setFader(n, params);
        } else {
            int input = 0;
            if (!intArg(2, &n) || w.size() < 5 || (w[3].toLower() != "master" && !intArg(3, &input)) ||
                !ParseSetParams(tail(4).toUtf8(), &params) || params.isEmpty())
                return err(QStringLiteral("vmix ADDR SUB IN|master k=v[,k=v]"));
            reply = c->surface->setVmix(n, input, params);
        }
        return reply.isEmpty() ? QStringLiteral("OK") : err(QString::fromUtf8(reply));
    }
    if (cmd == "gpi" || cmd == "gpo") {
        QHostAddress a;
        LwrpDevice* d = addrArg(1, &a) ? node(a) : nullptr;
        int port = 0;
        if (!d || !intArg(2, &port) || w.size() != 4)
            return err(cmd + QStringLiteral(" ADDR PORT PINS (an xNode or console address)"));
        const QByteArray pins = w[3].toUtf8();
        const bool ok = cmd == "gpi" ? d->setGpi(port, pins) : d->setGpo(port, pins);
        return ok ? QStringLiteral("OK") : err(QStringLiteral("unknown port or bad pins"));
    }
    if (cmd == "meter") {
        QHostAddress a;
        LwrpDevice* d = addrArg(1, &a) ? lwrp(a) : nullptr;
        int n = 0, v[4] = {0, 0, 0, 0};
        const QString dir = w.size() > 2 ? w[2].toUpper() : QString();
        if (!d || (dir != "ICH" && dir != "OCH") || !intArg(3, &n) || !intArg(4, &v[0]) ||
            !intArg(5, &v[1]) || (w.size() != 6 && w.size() != 8) ||
            (w.size() == 8 && (!intArg(6, &v[2]) || !intArg(7, &v[3]))))
            return err(QStringLiteral("meter ADDR ICH|OCH N PL PR [RL RR]"));
        auto& table = dir == "ICH" ? d->inputMeters() : d->outputMeters();
        if (!table.contains(n))
            return err(QStringLiteral("no such channel"));
        MeterLevels m{v[0], v[1], w.size() == 8 ? v[2] : v[0] - 60, w.size() == 8 ? v[3] : v[1] - 60};
        table[n] = m;
        return QStringLiteral("OK");
    }
    if (cmd == "drop" || cmd == "refuse" || cmd == "stall") {
        QHostAddress a;
        int ms = 0;
        const bool all = w.size() < 2 || w[1].toLower() == "all";
        if (!all && !addrArg(1, &a))
            return err(QStringLiteral("bad address"));
        if (cmd != "drop" && !intArg(2, &ms))
            return err(cmd + QStringLiteral(" ADDR|all MS"));
        const QList<LineEndpoint*> targets = endpoints(all ? QHostAddress() : a);
        if (targets.isEmpty())
            return err(QStringLiteral("nothing at that address"));
        for (LineEndpoint* e : targets) {
            if (cmd == "drop")
                e->dropAll();
            else if (cmd == "refuse")
                e->refuseFor(ms);
            else
                e->stallFor(ms);
        }
        return QStringLiteral("OK");
    }
    if (cmd == "garble" || cmd == "half" || cmd == "raw") {
        LineEndpoint* e = endpointArg(1);
        if (!e)
            return err(QStringLiteral("no endpoint at ADDR PORT"));
        if (cmd == "garble") {
            // Control bytes, a NUL, bytes that are not UTF-8 and broken
            // parameter syntax, ended like a proper line.
            static const char junk[] = "EV\xff"
                                       "NT Fa\x00"
                                       "CH#?? \x1b[31m==\",,=\xc3\x28 \x01\x02\r\n";
            e->sendRawToAll(QByteArray(junk, sizeof junk - 1));
            return QStringLiteral("OK");
        }
        if (cmd == "raw") {
            e->broadcast(tail(3).toUtf8());
            return QStringLiteral("OK");
        }
        int gap = 0;
        if (!intArg(3, &gap) || tail(4).isEmpty())
            return err(QStringLiteral("half ADDR PORT GAP_MS LINE"));
        e->sendHalfLine(tail(4).toUtf8(), gap);
        return QStringLiteral("OK");
    }
    return err(QStringLiteral("unknown command (try help)"));
}

// ---- Host thread --------------------------------------------------------

void Simulator::post(std::function<void()> fn) {
    {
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
        fn();
    }
}

SimulatorHost::~SimulatorHost() {
    stop();
}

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
    FThread = std::make_unique<QThread>();
    FThread->setObjectName(QStringLiteral("lumetra-sim"));
    FSim = new Simulator;
    FSim->moveToThread(FThread.get());
    FThread->start();
    bool ok = false;
    QString err;
    runAndWait([&] { ok = FSim->start(config, &err); });
    if (!ok) {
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
    FThread->quit();
    FThread->wait();
    delete FSim;
    FSim = nullptr;
    FThread.reset();
}

QString SimulatorHost::command(const QString& line) {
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
