/*
 * Splits control-channel lines into words and maps the first word, ignoring case, to a handler
 * held in a ControlTable; every handler returns one reply string beginning with OK or ERROR. The
 * Add*Commands functions register the handlers in groups. Console commands go through the console
 * surface's own SET path, Livewire commands through the LwrpDevice found at an address, and fault
 * commands through the LineEndpoint objects at an address. General commands read counters or the
 * table itself. Addresses are turned into QHostAddress values with LoopbackAddress and then looked
 * up on the Simulator, so a handler answers with an error whenever nothing matches.
 */
#include "ControlCommands.h"

#include "Simulator.h"

namespace lumetra::sim {

// FWords comes from the simplified line, so runs of whitespace never yield empty words, while
// FLine keeps the original spacing for tail().
ControlArgs::ControlArgs(const QString& line)
    : FLine(line), FWords(line.simplified().split(' ', Qt::SkipEmptyParts)) {}

// False when word i is missing or LoopbackAddress gives a null address; in the second case *out is
// still overwritten.
bool ControlArgs::address(int i, QHostAddress* out) const {
    if (i >= count())
        return false;
    *out = LoopbackAddress(FWords[i]);
    return !out->isNull();
}

bool ControlArgs::integer(int i, int* out) const {
    bool ok = false;
    // *out is untouched when word i is missing, and otherwise gets toInt's result even on failure
    // (0 for a non-number), so only the return value tells success.
    if (i < count())
        *out = FWords[i].toInt(&ok);
    return ok;
}

// Returns the text after the first i words, cut from the original line so that spacing and quotes
// inside it survive; each pass drops the word now at the front of the trimmed rest. For "raw ADDR
// 4010 SET  x", tail(3) gives "SET  x" with both spaces kept.
QString ControlArgs::tail(int i) const {
    QString rest = FLine.trimmed();
    for (int k = 0; k < i && k < count(); ++k)
        rest = rest.mid(rest.indexOf(FWords[k]) + FWords[k].size()).trimmed();
    return rest;
}

QString ControlOk(const QString& detail) {
    return detail.isEmpty() ? QStringLiteral("OK") : QStringLiteral("OK ") + detail;
}

QString ControlError(const QString& message) {
    return QStringLiteral("ERROR ") + message;
}

void ControlTable::add(ControlCommand command) {
    // Names are stored lowercased and find() lowercases its key, so lookup ignores case; when two
    // commands share a name, the one added first wins.
    command.name = command.name.toLower();
    FCommands.push_back(std::move(command));
}

const ControlCommand* ControlTable::find(const QString& name) const {
    const QString key = name.toLower();
    for (const ControlCommand& c : FCommands)
        if (c.name == key)
            return &c;
    return nullptr;
}

// A blank line and an unknown first word both become ERROR replies; otherwise the handler gets the
// whole parsed line, including word 0.
QString ControlTable::dispatch(Simulator& sim, const QString& line) const {
    const ControlArgs args(line);
    if (args.count() == 0)
        return ControlError(QStringLiteral("empty command"));
    const ControlCommand* c = find(args.word(0));
    if (!c)
        return ControlError(QStringLiteral("unknown command (try help)"));
    return c->run(sim, args);
}

QString ControlTable::helpText() const {
    QStringList lines;
    for (const ControlCommand& c : FCommands) {
        QString s = c.synopsis;
        // Pads the synopsis to column 32 with at least two spaces: "help" (4 characters) gets 28
        // spaces, and a 31-character synopsis gets 2.
        s += QString(std::max<qsizetype>(2, 32 - s.size()), ' ');
        lines << s + c.help;
    }
    return lines.join('\n');
}

// ---- Consoles ------------------------------------------------------------

namespace {

SimConsole* ConsoleArg(Simulator& sim, const ControlArgs& a) {
    QHostAddress addr;
    // Null both for a malformed address and for an address with no console, so callers report one
    // error for both cases.
    return a.address(1, &addr) ? sim.console(addr) : nullptr;
}

QString SurfaceReply(const QByteArray& reply) {
    // An empty surface result means the change was taken; anything else is the ACK line a client
    // would have got, passed on as the error text.
    return reply.isEmpty() ? ControlOk() : ControlError(QString::fromUtf8(reply));
}

const QString kNoConsole = QStringLiteral("no console at that address");

} // namespace

void AddConsoleCommands(ControlTable& table) {
    table.add({"fader", "fader ADDR N GAIN_DB", "someone else moves fader N",
               [](Simulator& sim, const ControlArgs& a) {
                   SimConsole* c = ConsoleArg(sim, a);
                   if (!c)
                       return ControlError(kNoConsole);
                   int n = 0;
                   // Exactly four words are required. GAIN_DB goes in unparsed as a Fader_Gain
                   // parameter, so the surface applies its own range and format checks.
                   if (a.count() != 4 || !a.integer(2, &n))
                       return ControlError(QStringLiteral("fader ADDR N GAIN_DB"));
                   return SurfaceReply(c->surface->setFader(n, {{"Fader_Gain", a.word(3).toUtf8()}}));
               }});
    table.add({"faderset", "faderset ADDR N k=v[,k=v]", "any fader property (ON_State=ON, src_id=105, ...)",
               [](Simulator& sim, const ControlArgs& a) {
                   SimConsole* c = ConsoleArg(sim, a);
                   if (!c)
                       return ControlError(kNoConsole);
                   int n = 0;
                   QList<QPair<QByteArray, QByteArray>> params;
                   // Parameters come from tail(3) rather than from single words, so quoted values
                   // holding commas or spaces reach ParseSetParams whole; a line with no
                   // parameters is refused.
                   if (!a.integer(2, &n) || !ParseSetParams(a.tail(3).toUtf8(), &params) || params.isEmpty())
                       return ControlError(QStringLiteral("faderset ADDR N k=v[,k=v]"));
                   return SurfaceReply(c->surface->setFader(n, params));
               }});
    table.add(
        {"profile", "profile ADDR ID", "switch the show profile", [](Simulator& sim, const ControlArgs& a) {
             SimConsole* c = ConsoleArg(sim, a);
             if (!c)
                 return ControlError(kNoConsole);
             int n = 0;
             // A non-integer ID and an ID that loadProfile rejects get the same reply.
             if (!a.integer(2, &n) || !c->surface->loadProfile(n))
                 return ControlError(QStringLiteral("unknown profile"));
             return ControlOk();
         }});
    table.add({"mon", "mon ADDR KEY VALUE|auto",
               "force a monitor state (tt_st, cr_dim, st_dim, cr_mute, st_mute)",
               [](Simulator& sim, const ControlArgs& a) {
                   SimConsole* c = ConsoleArg(sim, a);
                   if (!c)
                       return ControlError(kNoConsole);
                   if (a.count() != 4)
                       return ControlError(QStringLiteral("mon ADDR KEY VALUE|auto"));
                   // "auto" in any case becomes an empty value, which hands the key back to the
                   // console's own logic; the key is lowercased, but any other value keeps its
                   // case.
                   const QByteArray v = a.lower(3) == "auto" ? QByteArray() : a.word(3).toUtf8();
                   return c->surface->forceMonitor(a.lower(2).toUtf8(), v)
                              ? ControlOk()
                              : ControlError(QStringLiteral("bad monitor key or value"));
               }});
    table.add(
        {"vmix", "vmix ADDR SUB IN|master k=v[,k=v]",
         "virtual mixer input or master, in the console's dialect", [](Simulator& sim, const ControlArgs& a) {
             SimConsole* c = ConsoleArg(sim, a);
             if (!c)
                 return ControlError(kNoConsole);
             int n = 0, input = 0;
             QList<QPair<QByteArray, QByteArray>> params;
             // input stays 0 for "master", which setVmix takes to mean the master; the parameters
             // start at word 4.
             if (!a.integer(2, &n) || a.count() < 5 || (a.lower(3) != "master" && !a.integer(3, &input)) ||
                 !ParseSetParams(a.tail(4).toUtf8(), &params) || params.isEmpty())
                 return ControlError(QStringLiteral("vmix ADDR SUB IN|master k=v[,k=v]"));
             return SurfaceReply(c->surface->setVmix(n, input, params));
         }});
}

// ---- Livewire nodes --------------------------------------------------------

namespace {

QString LogicCommand(Simulator& sim, const ControlArgs& a, bool inputs) {
    QHostAddress addr;
    // Resolves through sim.node, so a console address reaches its internal xNode. The usage reply
    // repeats the command name lowercased.
    LwrpDevice* d = a.address(1, &addr) ? sim.node(addr) : nullptr;
    int port = 0;
    if (!d || !a.integer(2, &port) || a.count() != 4)
        return ControlError(a.lower(0) + QStringLiteral(" ADDR PORT PINS (an xNode or console address)"));
    const QByteArray pins = a.word(3).toUtf8();
    const bool ok = inputs ? d->setGpi(port, pins) : d->setGpo(port, pins);
    return ok ? ControlOk() : ControlError(QStringLiteral("unknown port or bad pins"));
}

} // namespace

void AddLwrpCommands(ControlTable& table) {
    table.add({"gpi", "gpi ADDR PORT PINS",
               "set logic inputs (lhx...); a console ADDR means its internal xNode",
               [](Simulator& sim, const ControlArgs& a) { return LogicCommand(sim, a, true); }});
    table.add({"gpo", "gpo ADDR PORT PINS", "set logic outputs",
               [](Simulator& sim, const ControlArgs& a) { return LogicCommand(sim, a, false); }});
    table.add({"meter", "meter ADDR ICH|OCH N PL PR [RL RR]", "set meter levels, tenths of a dB",
               [](Simulator& sim, const ControlArgs& a) {
                   QHostAddress addr;
                   LwrpDevice* d = a.address(1, &addr) ? sim.lwrp(addr) : nullptr;
                   int n = 0, v[4] = {0, 0, 0, 0};
                   const QString dir = a.word(2).toUpper();
                   const int words = a.count();
                   // The channel number must be followed by exactly two or four levels, which
                   // makes 6 or 8 words in all.
                   if (!d || (dir != "ICH" && dir != "OCH") || !a.integer(3, &n) || !a.integer(4, &v[0]) ||
                       !a.integer(5, &v[1]) || (words != 6 && words != 8) ||
                       (words == 8 && (!a.integer(6, &v[2]) || !a.integer(7, &v[3]))))
                       return ControlError(QStringLiteral("meter ADDR ICH|OCH N PL PR [RL RR]"));
                   auto& meters = dir == "ICH" ? d->inputMeters() : d->outputMeters();
                   // meters is a reference into the device, and only channels it already has are
                   // set; no new channel is created here.
                   if (!meters.contains(n))
                       return ControlError(QStringLiteral("no such channel"));
                   // Without rear levels, each rear level is its front level minus 60 tenths: PL
                   // -200 and PR -150 give RL -260 and RR -210.
                   meters[n] =
                       MeterLevels{v[0], v[1], words == 8 ? v[2] : v[0] - 60, words == 8 ? v[3] : v[1] - 60};
                   return ControlOk();
               }});
    table.add({"gpio-echo", "gpio-echo ADDR on|off",
               "whether ADD GPI/GPO answer with every port's state (on) or only subscribe (off)",
               [](Simulator& sim, const ControlArgs& a) {
                   QHostAddress addr;
                   LwrpDevice* d = a.address(1, &addr) ? sim.lwrp(addr) : nullptr;
                   const QString mode = a.lower(2);
                   // mode is compared lowercased, so "On" or "OFF" are accepted too.
                   if (!d || a.count() != 3 || (mode != "on" && mode != "off"))
                       return ControlError(QStringLiteral("gpio-echo ADDR on|off"));
                   d->setEchoOnSubscribe(mode == "on");
                   return ControlOk();
               }});
}

// ---- Faults ----------------------------------------------------------------

namespace {

LineEndpoint* EndpointArg(Simulator& sim, const ControlArgs& a, int i) {
    QHostAddress addr;
    int port = 0;
    // Null when either word is bad or when no endpoint at that address listens on that port.
    if (!a.address(i, &addr) || !a.integer(i + 1, &port))
        return nullptr;
    for (LineEndpoint* e : sim.endpoints(addr))
        if (e->port() == port)
            return e;
    return nullptr;
}

// drop, refuse and stall act on every endpoint of an address, or everywhere.
QString ConnectionFault(Simulator& sim, const ControlArgs& a) {
    // drop, refuse and stall share this function and are told apart by the lowercased command
    // word.
    const QString cmd = a.lower(0);
    QHostAddress addr;
    int ms = 0;
    // No second word, or the word "all", selects every endpoint; the lookup then gets a null
    // QHostAddress.
    const bool all = a.count() < 2 || a.lower(1) == "all";
    if (!all && !a.address(1, &addr))
        return ControlError(QStringLiteral("bad address"));
    // Only refuse and stall need MS, read from word 2; drop ignores anything after the address.
    if (cmd != "drop" && !a.integer(2, &ms))
        return ControlError(cmd + QStringLiteral(" ADDR|all MS"));
    const QList<LineEndpoint*> targets = sim.endpoints(all ? QHostAddress() : addr);
    // An empty target list is reported as an error, so a fault command never appears to succeed
    // while acting on nothing.
    if (targets.isEmpty())
        return ControlError(QStringLiteral("nothing at that address"));
    for (LineEndpoint* e : targets) {
        if (cmd == "drop")
            e->dropAll();
        else if (cmd == "refuse")
            e->refuseFor(ms);
        else
            e->stallFor(ms);
    }
    return ControlOk();
}

const QString kNoEndpoint = QStringLiteral("no endpoint at ADDR PORT");

} // namespace

void AddFaultCommands(ControlTable& table) {
    table.add({"drop", "drop [ADDR]", "drop every connection (of ADDR, or everywhere)", ConnectionFault});
    table.add({"refuse", "refuse ADDR|all MS", "refuse connections for MS ms", ConnectionFault});
    table.add({"stall", "stall ADDR|all MS", "neither read nor write for MS ms", ConnectionFault});
    table.add({"garble", "garble ADDR PORT", "send a garbled line to every client of ADDR:PORT",
               [](Simulator& sim, const ControlArgs& a) {
                   LineEndpoint* e = EndpointArg(sim, a, 1);
                   if (!e)
                       return ControlError(kNoEndpoint);
                   // Control bytes, a NUL, bytes that are not UTF-8 and broken
                   // parameter syntax, ended like a proper line.
                   static const char junk[] = "EV\xff"
                                              "NT Fa\x00"
                                              "CH#?? \x1b[31m==\",,=\xc3\x28 \x01\x02\r\n";
                   // The length leaves out only the literal's terminating NUL, so the NUL inside
                   // the text is sent as well.
                   e->sendRawToAll(QByteArray(junk, sizeof junk - 1));
                   return ControlOk();
               }});
    table.add({"half", "half ADDR PORT GAP_MS [LINE]",
               "send LINE in two halves GAP_MS apart; without LINE, the device's own next line",
               [](Simulator& sim, const ControlArgs& a) {
                   LineEndpoint* e = EndpointArg(sim, a, 1);
                   if (!e)
                       return ControlError(kNoEndpoint);
                   int gap = 0;
                   if (!a.integer(3, &gap) || gap < 0 || gap > 60000)
                       return ControlError(QStringLiteral("half ADDR PORT GAP_MS [LINE] (GAP_MS 0..60000)"));
                   // With no text after GAP_MS, the endpoint splits its own next line instead of
                   // sending a line given here.
                   if (a.tail(4).isEmpty())
                       e->splitNextLine(gap);
                   else
                       e->sendHalfLine(a.tail(4).toUtf8(), gap);
                   return ControlOk();
               }});
    table.add({"raw", "raw ADDR PORT LINE", "send LINE to every client of ADDR:PORT",
               [](Simulator& sim, const ControlArgs& a) {
                   LineEndpoint* e = EndpointArg(sim, a, 1);
                   if (!e)
                       return ControlError(kNoEndpoint);
                   // The line is the original text after the port, so its inner spacing and quotes
                   // are sent unchanged.
                   e->broadcast(a.tail(3).toUtf8());
                   return ControlOk();
               }});
}

// ---- The channel itself ----------------------------------------------------

namespace {

// How often clients set one thing of the device at an address: a console's
// fader, a node's logic port (a console address means its internal node),
// a processor's preset.
QString SetCount(Simulator& sim, const ControlArgs& a) {
    const QString usage = QStringLiteral("sets ADDR fader|gpi|gpo|preset N");
    QHostAddress addr;
    int n = 0;
    // Exactly four words are required. N only has to be an integer; whether it names an existing
    // fader, port or preset is left to each counter.
    if (a.count() != 4 || !a.address(1, &addr) || !a.integer(3, &n))
        return ControlError(usage);
    const QString what = a.lower(2);
    if (what == "fader") {
        if (SimConsole* c = sim.console(addr))
            return ControlOk(QString::number(c->surface->clientSets(n)));
        return ControlError(QStringLiteral("no console at that address"));
    }
    if (what == "gpi" || what == "gpo") {
        if (LwrpDevice* d = sim.node(addr))
            return ControlOk(QString::number(d->clientSets(what.toUpper().toLatin1(), n)));
        return ControlError(QStringLiteral("no xNode at that address"));
    }
    if (what == "preset") {
        // A VocoDevice at the address is asked first; an OmniaDevice is asked only when there is
        // no VocoDevice.
        if (VocoDevice* v = sim.voco(addr))
            return ControlOk(QString::number(v->recalls(n)));
        if (OmniaDevice* o = sim.omnia(addr))
            return ControlOk(QString::number(o->presetSets(n)));
        return ControlError(QStringLiteral("no processor at that address"));
    }
    return ControlError(usage);
}

} // namespace

void AddGeneralCommands(ControlTable& table) {
    table.add({"sets", "sets ADDR fader|gpi|gpo|preset N",
               "how often clients set it, taken or not (OK COUNT)", SetCount});
    table.add({"list", "list", "listening endpoints", [](Simulator& sim, const ControlArgs&) {
                   // Endpoint lines are joined with "; " so that the reply stays on one line.
                   return ControlOk(sim.endpointLines().join(QStringLiteral("; ")));
               }});
    table.add({"help", "help", "this list", [](Simulator& sim, const ControlArgs&) {
                   // The multi-line help is folded with " | " because the channel sends exactly
                   // one reply line per command.
                   return ControlOk(sim.commands().helpText().replace('\n', QStringLiteral(" | ")));
               }});
    table.add({"quit", "quit", "stop the simulator", [](Simulator& sim, const ControlArgs&) {
                   // The signal is emitted before the OK reply is returned to the channel.
                   emit sim.quitRequested();
                   return ControlOk();
               }});
}

} // namespace lumetra::sim
