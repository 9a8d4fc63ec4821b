/*
 * Simulates a console surface speaking a line protocol. Each received line is split into verb,
 * object and parameters and routed to LOGIN, GET or SET handling, and answers go back through the
 * same LineEndpoint. State lives in a fader table, a submixer table, the monitor keys and the
 * active show profile. GET answers with INDI lines built from that state. A SET that works sends
 * nothing to its sender and instead broadcasts EVENT lines listing what changed to every client,
 * while a refused SET answers with an ACK status line. After each accepted fader SET,
 * recomputeMonitor derives the monitor keys from open microphones and talkback, overlaid by any
 * values forced through forceMonitor.
 */
#include "ConsoleSurface.h"

#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

namespace lumetra::sim {

namespace {

// Replies to requests the console cannot serve. A real surface answers a
// GET or SET it cannot serve with an ACK line carrying a status word.
const QByteArray kUnknownObject = "ACK $STATUS=UNKNOWN_OBJECT";
const QByteArray kUnknownProperty = "ACK $STATUS=UNKNOWN_PROPERTY";
const QByteArray kInvalidValue = "ACK $STATUS=INVALID_VALUE";
const QByteArray kUnknownCommand = "UNKNOWN COMMAND";

// Sets the fixed order of keys in every mon line; FMonitor is seeded with exactly these keys.
const char* kMonitorKeys[] = {"tt_st", "cr_dim", "st_dim", "cr_mute", "st_mute"};

QByteArray OnOff(bool b) {
    return b ? "ON" : "OFF";
}

bool ParseOnOff(const QByteArray& v, bool* out) {
    // Case and surrounding blanks are ignored, so " on " reads as true; anything else fails and
    // leaves *out untouched.
    const QByteArray u = v.trimmed().toUpper();
    if (u == "ON" || u == "OFF") {
        *out = u == "ON";
        return true;
    }
    return false;
}

QByteArray Quoted(const QString& s) {
    return '"' + s.toUtf8() + '"';
}

QByteArray OneDecimal(double v) {
    return QByteArray::number(v, 'f', 1);
}

// Splits at commas outside double quotes; entries trimmed, empty ones dropped.
QList<QByteArray> SplitTopLevel(const QByteArray& text) {
    QList<QByteArray> out;
    QByteArray cur;
    bool inQuote = false;
    for (char ch : text) {
        // A quote toggles the in-quote state and stays in the entry, so a=\"x,y\", b=1 splits into
        // two entries with the quotes kept.
        if (ch == '"')
            inQuote = !inQuote;
        if (ch == ',' && !inQuote) {
            if (!cur.trimmed().isEmpty())
                out.append(cur.trimmed());
            cur.clear();
            continue;
        }
        cur += ch;
    }
    if (!cur.trimmed().isEmpty())
        out.append(cur.trimmed());
    return out;
}

// "FaCH#12" -> 12 when the prefix matches (letter case ignored), else -1.
int ObjectNumber(const QByteArray& object, const QByteArray& prefix) {
    if (!object.toUpper().startsWith(prefix.toUpper()))
        return -1;
    bool ok = false;
    // toInt has to consume the whole rest: "FaCH#12x" and a bare "FaCH#" both give -1.
    const int n = object.mid(prefix.size()).toInt(&ok);
    return ok ? n : -1;
}

// "VMIX.SUB#3" -> (3, 0), "VMIX.SUB#3.IN#2" -> (3, 2); false otherwise.
bool VmixObject(const QByteArray& object, int* sub, int* input) {
    const QList<QByteArray> parts = object.toUpper().split('.');
    // Only two or three dot-separated parts are accepted: a submixer alone means its master, and a
    // third part picks an input.
    if (parts.size() < 2 || parts.size() > 3 || parts[0] != "VMIX")
        return false;
    *sub = ObjectNumber(parts[1], "SUB#");
    *input = parts.size() == 3 ? ObjectNumber(parts[2], "IN#") : 0;
    // The -1 that ObjectNumber returns for a malformed part fails these range checks, so sub must
    // be 1..kSubMixers and input 0..kSubInputs.
    return *sub >= 1 && *sub <= ConsoleSurface::kSubMixers && *input >= 0 &&
           *input <= ConsoleSurface::kSubInputs;
}

QList<QByteArray> NonEmptyLines(const QByteArray& text) {
    QList<QByteArray> out;
    for (const QByteArray& l : text.split('\n'))
        if (!l.trimmed().isEmpty())
            out.append(l);
    return out;
}

} // namespace

bool ParseSetParams(const QByteArray& text, QList<QPair<QByteArray, QByteArray>>* out) {
    for (const QByteArray& entry : SplitTopLevel(text)) {
        const qsizetype eq = entry.indexOf('=');
        // A missing '=' or an empty name (eq at 0) rejects the whole SET, even when every other
        // entry is well formed.
        if (eq <= 0)
            return false;
        QByteArray value = entry.mid(eq + 1).trimmed();
        // One pair of surrounding quotes is stripped from the value; a lone quote is kept as it
        // is.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        out->append({entry.left(eq).trimmed(), value});
    }
    return true;
}

ConsoleSurface::ConsoleSurface(ConsoleKind kind, QHostAddress address, quint16 port,
                               QList<SurfaceSource> sources, QList<ShowProfile> profiles, QObject* parent)
    : QObject(parent), FKind(kind), FEndpoint(new LineEndpoint(std::move(address), port, this)),
      FSources(std::move(sources)), FProfiles(std::move(profiles)) {
    // Faders past the profile's own ones carry the remaining sources in order.
    for (int n = 1; n <= kFaders; ++n)
        FFaders[size_t(n)].srcId = n <= FSources.size() ? FSources[n - 1].srcId : -1;
    // The first profile in the list is active at start, and its fader sources override the default
    // patching for as many faders as it names.
    if (!FProfiles.isEmpty()) {
        const ShowProfile& p = FProfiles.first();
        FActiveProfile = p.id;
        for (int i = 0; i < p.faderSources.size() && i < kFaders; ++i)
            FFaders[size_t(i + 1)].srcId = p.faderSources[i];
    }
    for (const char* k : kMonitorKeys)
        FMonitor.insert(k, {});
    // The starting monitor state is computed without a broadcast; later changes pass true and
    // announce themselves.
    recomputeMonitor(false);
    FEndpoint->setLineHandler([this](LineEndpoint::Client c, const QByteArray& l) { onLine(c, l); });
}

const SurfaceSource* ConsoleSurface::source(int srcId) const {
    for (const SurfaceSource& s : FSources)
        if (s.srcId == srcId)
            return &s;
    return nullptr;
}

void ConsoleSurface::onLine(LineEndpoint::Client c, const QByteArray& rawLine) {
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty())
        return;
    const qsizetype sp1 = line.indexOf(' ');
    // The verb is matched case-insensitively; the object and params keep their case, and the
    // handlers lower them where they compare.
    const QByteArray verb = (sp1 < 0 ? line : line.left(sp1)).toUpper();
    QByteArray rest = sp1 < 0 ? QByteArray() : line.mid(sp1 + 1).trimmed();
    const qsizetype sp2 = rest.indexOf(' ');
    const QByteArray object = sp2 < 0 ? rest : rest.left(sp2);
    const QByteArray params = sp2 < 0 ? QByteArray() : rest.mid(sp2 + 1);

    if (verb == "LOGIN") {
        ++FLogins;
        // Not answered. The surface then pushes its monitor state, which a
        // client has no other way to learn than waiting for a change.
        FEndpoint->send(c, monitorLine("EVENT"));
        return;
    }
    if (verb == "GET" && !object.isEmpty()) {
        handleGet(c, object, SplitTopLevel(params));
        return;
    }
    if (verb == "SET" && !object.isEmpty()) {
        Params p;
        // A SET with no parameters or a malformed one is refused before any object lookup, so even
        // an unknown object gets INVALID_VALUE here.
        if (!ParseSetParams(params, &p) || p.isEmpty()) {
            FEndpoint->send(c, kInvalidValue);
            return;
        }
        handleSet(c, object, p);
        return;
    }
    // Reached by unknown verbs and by a GET or SET that has no object.
    FEndpoint->send(c, kUnknownCommand);
}

// ---- GET ----------------------------------------------------------------

QByteArray ConsoleSurface::faderValue(int n, const QByteArray& lower) const {
    const FaderState& f = FFaders[size_t(n)];
    const SurfaceSource* s = source(f.srcId);
    // Property names arrive lowered, and the answer uses the console's own spelling, e.g.
    // fader_gain is answered as Fader_Gain=-12.5.
    if (lower == "src_id")
        return "src_id=" + QByteArray::number(f.srcId);
    if (lower == "src_name")
        return "src_name=" + Quoted(s ? s->name : QString());
    if (lower == "src_lwch")
        return "src_lwch=" + QByteArray::number(s ? s->lwch : 0);
    if (lower == "src_stat")
        return QByteArray("src_stat=") + (s ? "READY" : "NONE");
    if (lower == "fader_gain")
        return "Fader_Gain=" + OneDecimal(f.gainDb);
    if (lower == "on_state")
        return "ON_State=" + OnOff(f.on);
    if (lower == "asg_prev")
        return "Asg_PREV=" + OnOff(f.prev);
    if (lower == "talkback")
        return "talkback=" + OnOff(f.talkback);
    for (int b = 1; b <= 4; ++b)
        if (lower == "asg_pgm" + QByteArray::number(b))
            return "Asg_PGM" + QByteArray::number(b) + "=" + OnOff(f.pgm[size_t(b - 1)]);
    // An empty result tells the callers that the name is unknown.
    return {};
}

QList<QByteArray> ConsoleSurface::sourceListBlock() const {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartElement("list");
    for (const SurfaceSource& s : FSources) {
        w.writeStartElement("src");
        w.writeTextElement("id", QString::number(s.srcId));
        w.writeTextElement("name", s.name);
        w.writeTextElement("lwch", QString::number(s.lwch));
        w.writeEndElement();
    }
    w.writeEndElement();
    // Auto-formatting puts each element on its own line; NonEmptyLines drops the blank ones, so
    // each element goes out as one protocol line.
    return NonEmptyLines(xml);
}

QList<QByteArray> ConsoleSurface::profileListBlock() const {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartElement("list");
    // <showprofile>, as consoles name the entries of this list.
    for (const ShowProfile& p : FProfiles) {
        w.writeStartElement("showprofile");
        w.writeTextElement("id", QString::number(p.id));
        w.writeTextElement("name", p.name);
        w.writeEndElement();
    }
    w.writeEndElement();
    return NonEmptyLines(xml);
}

QList<QByteArray> ConsoleSurface::faderIndi(int n, const QList<QByteArray>& requested) const {
    static const QList<QByteArray> all = {"src_id",     "src_name", "src_lwch", "src_stat",
                                          "Fader_Gain", "ON_State", "Asg_PREV", "Asg_PGM1",
                                          "Asg_PGM2",   "Asg_PGM3", "Asg_PGM4", "talkback"};
    // An empty name list asks for every property.
    const QList<QByteArray>& names = requested.isEmpty() ? all : requested;
    QList<QByteArray> values;
    bool list = false;
    for (const QByteArray& name : names) {
        const QByteArray lower = name.toLower();
        if (lower == "src_list") {
            list = true;
            continue;
        }
        const QByteArray v = faderValue(n, lower);
        if (!v.isEmpty())
            values.append(v); // unknown property names are left out of the answer
    }
    // The GET fails as a whole only when nothing at all was recognised; a mix of known and unknown
    // names answers the known ones.
    if (values.isEmpty() && !list)
        return {kUnknownProperty};
    // The list is encapsulated and has to close the line, so it goes last
    // whatever its place in the request.
    if (list)
        values.append("src_list=%BeginEncap%");
    // Example: GET FaCH#2 ON_State, src_list gives "INDI FaCH#2 ON_State=OFF,
    // src_list=%BeginEncap%", then the XML lines, then "%EndEncap%".
    QList<QByteArray> out{"INDI FaCH#" + QByteArray::number(n) + " " + values.join(", ")};
    if (list) {
        out += sourceListBlock();
        out.append("%EndEncap%");
    }
    return out;
}

QList<QByteArray> ConsoleSurface::profileIndi(const QList<QByteArray>& requested) const {
    static const QList<QByteArray> all = {"ShowProfID", "ShowProfName", "ShowProfStat"};
    const QList<QByteArray>& names = requested.isEmpty() ? all : requested;
    QString activeName;
    // If no profile has the id FActiveProfile, the name answers as an empty quoted string.
    for (const ShowProfile& p : FProfiles)
        if (p.id == FActiveProfile)
            activeName = p.name;
    QList<QByteArray> values;
    bool list = false;
    for (const QByteArray& name : names) {
        const QByteArray lower = name.toLower();
        if (lower == "showproflist")
            list = true;
        else if (lower == "showprofid")
            values.append("ShowProfID=" + QByteArray::number(FActiveProfile));
        else if (lower == "showprofname")
            values.append("ShowProfName=" + Quoted(activeName));
        else if (lower == "showprofstat")
            values.append("ShowProfStat=READY");
    }
    QList<QByteArray> out;
    // Unknown names are skipped; only when neither a value nor the list was asked for does the
    // answer become UNKNOWN_PROPERTY.
    if (!values.isEmpty())
        out.append("INDI AppControl " + values.join(", "));
    // The list travels in a reply of its own: a client that sees a list
    // marker waits for the block and reads nothing else from that line.
    if (list) {
        out.append("INDI AppControl ShowProfList=%BeginEncap%");
        out += profileListBlock();
        out.append("%EndEncap%");
    }
    if (out.isEmpty())
        out.append(kUnknownProperty);
    return out;
}

QByteArray ConsoleSurface::vmixValue(int sub, int input, const QByteArray& name, bool* known) const {
    const bool element = FKind == ConsoleKind::MixEngine;
    const QByteArray lower = name.toLower();
    const VmixSub& s = FVmix[size_t(sub)];
    *known = true;
    // The two dialects differ in spelling and in number format: Fusion
    // writes tenths of a dB with a decimal, Element plain integers.
    auto tenths = [element](int t) { return element ? QByteArray::number(t) : OneDecimal(t); };
    // Example: a master at -65 tenths reads Master_Gain=-65 on a MixEngine console and
    // MASTER_GAIN=-65.0 on other kinds.
    if (input == 0 && lower == "master_gain")
        return (element ? "Master_Gain=" : "MASTER_GAIN=") + tenths(s.masterTenthsDb);
    if (input > 0) {
        const VmixInput& in = s.inputs[size_t(input - 1)];
        if (lower == "state")
            return (element ? "State=" : "STATE=") + OnOff(in.on);
        if (lower == "gain")
            return (element ? "Gain=" : "GAIN=") + tenths(in.gainTenthsDb);
        // TimeUp and TimeDown exist only on MixEngine consoles; other kinds treat them as unknown
        // names.
        if (element && lower == "timeup")
            return "TimeUp=" + QByteArray::number(in.timeUpMs);
        if (element && lower == "timedown")
            return "TimeDown=" + QByteArray::number(in.timeDownMs);
    }
    *known = false;
    // Reaching here means no name matched, including an input-only name asked of a master (input
    // 0), so *known is false.
    return {};
}

QByteArray ConsoleSurface::vmixEvent(int sub, int input) const {
    // Announcements carry the whole state of the input, so a listener never
    // has to combine several lines to know where it stands.
    QList<QByteArray> names;
    if (input == 0)
        names = {"Master_Gain"};
    else if (FKind == ConsoleKind::MixEngine)
        names = {"State", "Gain", "TimeUp", "TimeDown"};
    else
        names = {"State", "Gain"};
    QList<QByteArray> values;
    bool known = false;
    // Each name listed above is one that vmixValue knows for this kind and input, so the known
    // flag is not checked.
    for (const QByteArray& n : names)
        values.append(vmixValue(sub, input, n, &known));
    QByteArray object = "VMIX.SUB#" + QByteArray::number(sub);
    if (input > 0)
        object += ".IN#" + QByteArray::number(input);
    // Example on a console that is not MixEngine: "EVENT VMIX.SUB#3.IN#2 State=ON,Gain=-30.0" for
    // an input at -30 tenths.
    return "EVENT " + object + " " + values.join(",");
}

QByteArray ConsoleSurface::monitorLine(const char* verb) const {
    QList<QByteArray> values;
    for (const char* k : kMonitorKeys)
        values.append(QByteArray(k) + "=" + FMonitor.value(k));
    // EVENT lines go out with bare commas, INDI replies with comma-space:
    // consoles in the field use both.
    return QByteArray(verb) + " mon " + values.join(QByteArray(verb) == "EVENT" ? "," : ", ");
}

void ConsoleSurface::handleGet(LineEndpoint::Client c, const QByteArray& object,
                               const QList<QByteArray>& names) {
    const int fader = ObjectNumber(object, "FaCH#");
    // A fader number outside 1..kFaders falls through to the other object checks and ends as
    // UNKNOWN_OBJECT.
    if (fader >= 1 && fader <= kFaders) {
        FEndpoint->send(c, faderIndi(fader, names));
        return;
    }
    if (object.toLower() == "appcontrol") {
        FEndpoint->send(c, profileIndi(names));
        return;
    }
    if (object.toLower() == "mon") {
        FEndpoint->send(c, monitorLine("INDI"));
        return;
    }
    int sub = 0, input = 0;
    if (VmixObject(object, &sub, &input)) {
        QList<QByteArray> values;
        QList<QByteArray> wanted = names;
        // A GET with no names gives the master gain for a submixer, or State and Gain for an
        // input.
        if (wanted.isEmpty())
            wanted = input == 0 ? QList<QByteArray>{"Master_Gain"} : QList<QByteArray>{"State", "Gain"};
        for (const QByteArray& n : wanted) {
            bool known = false;
            const QByteArray v = vmixValue(sub, input, n, &known);
            // Unknown names are dropped without notice, as they are for faders.
            if (known)
                values.append(v);
        }
        if (values.isEmpty()) {
            FEndpoint->send(c, kUnknownProperty);
            return;
        }
        QByteArray obj = "VMIX.SUB#" + QByteArray::number(sub);
        if (input > 0)
            obj += ".IN#" + QByteArray::number(input);
        FEndpoint->send(c, "INDI " + obj + " " + values.join(", "));
        return;
    }
    FEndpoint->send(c, kUnknownObject);
}

// ---- SET ----------------------------------------------------------------

void ConsoleSurface::handleSet(LineEndpoint::Client c, const QByteArray& object, const Params& params) {
    QByteArray reply;
    const int fader = ObjectNumber(object, "FaCH#");
    int sub = 0, input = 0;
    if (fader >= 1 && fader <= kFaders) {
        // Counts every SET aimed at a valid fader, including ones that are then refused.
        ++FClientSets[fader];
        reply = setFader(fader, params);
    } else if (object.toLower() == "appcontrol") {
        bool ok = false;
        // A profile SET takes exactly one parameter, ShowProfID; an id that is not a number or not
        // in the list gives INVALID_VALUE.
        if (params.size() != 1 || params[0].first.toLower() != "showprofid")
            reply = kUnknownProperty;
        else if (const int id = params[0].second.toInt(&ok); !ok || !loadProfile(id))
            reply = kInvalidValue;
    } else if (VmixObject(object, &sub, &input)) {
        reply = setVmix(sub, input, params);
    } else {
        reply = kUnknownObject;
    }
    // A SET that worked is confirmed by its EVENT only.
    if (!reply.isEmpty())
        FEndpoint->send(c, reply);
}

QByteArray ConsoleSurface::setFader(int n, const Params& params) {
    if (n < 1 || n > kFaders)
        return kUnknownObject;
    // Changes go into a copy first, so one bad parameter rejects the whole SET and leaves the
    // fader as it was.
    FaderState next = FFaders[size_t(n)];
    bool srcChanged = false;
    for (const auto& [name, value] : params) {
        const QByteArray lower = name.toLower();
        bool b = false, ok = false;
        if (lower == "fader_gain") {
            const double g = value.toDouble(&ok); // C locale: point only
            if (!ok || !std::isfinite(g))
                return kInvalidValue;
            // Gain is clamped to the allowed range and rounded to 0.1 dB, e.g. -12.34 within range
            // is stored as -12.3.
            next.gainDb = std::round(std::clamp(g, kMinGainDb, kMaxGainDb) * 10.0) / 10.0;
        } else if (lower == "src_id") {
            const int id = value.toInt(&ok);
            // -1 unpatches the fader; any other id must name a known source.
            if (!ok || (id != -1 && !source(id)))
                return kInvalidValue;
            // srcChanged compares with the state built so far, so with several src_id entries only
            // the last comparison counts.
            srcChanged = id != next.srcId;
            next.srcId = id;
        } else if (lower == "on_state" || lower == "asg_prev" || lower == "talkback" ||
                   (lower.startsWith("asg_pgm") && lower.size() == 8 && lower[7] >= '1' && lower[7] <= '4')) {
            // Reached for on_state, asg_prev, talkback and asg_pgm1 to asg_pgm4; asg_pgm needs
            // exactly eight characters ending in 1..4, so asg_pgm5 or asg_pgm12 give
            // UNKNOWN_PROPERTY.
            if (!ParseOnOff(value, &b))
                return kInvalidValue;
            if (lower == "on_state")
                next.on = b;
            else if (lower == "asg_prev")
                next.prev = b;
            else if (lower == "talkback")
                next.talkback = b;
            else
                next.pgm[size_t(lower[7] - '1')] = b;
        } else {
            return kUnknownProperty;
        }
    }
    // A channel that is on air keeps its source: the console refuses to
    // swap what is being broadcast.
    if (srcChanged && FFaders[size_t(n)].on)
        return kInvalidValue;

    // The on-air test just above reads the fader's state before this SET, so turning a fader off
    // and changing its source in one line is refused, while turning it on with a new source is
    // accepted.
    const FaderState old = FFaders[size_t(n)];
    FFaders[size_t(n)] = next;
    QList<QByteArray> changes;
    // A source change sends id, name and lwch together, followed by one entry for each other
    // property that differs, all on one EVENT line.
    if (srcChanged) {
        changes << faderValue(n, "src_id") << faderValue(n, "src_name") << faderValue(n, "src_lwch");
    }
    if (old.gainDb != next.gainDb)
        changes << faderValue(n, "fader_gain");
    if (old.on != next.on)
        changes << faderValue(n, "on_state");
    if (old.prev != next.prev)
        changes << faderValue(n, "asg_prev");
    for (int b = 0; b < 4; ++b)
        if (old.pgm[size_t(b)] != next.pgm[size_t(b)])
            changes << faderValue(n, "asg_pgm" + QByteArray::number(b + 1));
    if (old.talkback != next.talkback)
        changes << faderValue(n, "talkback");
    // A SET that changes nothing broadcasts no EVENT and sends no reply.
    if (!changes.isEmpty())
        FEndpoint->broadcast("EVENT FaCH#" + QByteArray::number(n) + " " + changes.join(","));
    // On state, source and talkback all feed the monitor, so this runs after every accepted fader
    // SET; it broadcasts only when the result differs.
    recomputeMonitor(true);
    return {};
}

QByteArray ConsoleSurface::setVmix(int sub, int input, const Params& params) {
    if (sub < 1 || sub > kSubMixers || input < 0 || input > kSubInputs)
        return kUnknownObject;
    const bool element = FKind == ConsoleKind::MixEngine;
    VmixSub next = FVmix[size_t(sub)];
    for (const auto& [name, value] : params) {
        const QByteArray lower = name.toLower();
        bool ok = false;
        // MixEngine parses integer tenths, so "-35" gives -35 and "-3.5" fails; other kinds parse
        // a double and round it, so "-35.4" gives -35, and either way the result is clamped to the
        // tenths range.
        auto tenths = [&](int* out) {
            // Element takes whole tenths only; Fusion also takes a decimal.
            double v = element ? double(value.toInt(&ok)) : value.toDouble(&ok);
            if (!ok || !std::isfinite(v))
                return false;
            *out = int(std::lround(std::clamp(v, double(kMinVmixTenths), double(kMaxVmixTenths))));
            return true;
        };
        if (input == 0) {
            // A master (input 0) accepts only master_gain.
            if (lower != "master_gain")
                return kUnknownProperty;
            if (!tenths(&next.masterTenthsDb))
                return kInvalidValue;
            continue;
        }
        // in refers into the copy, so edits take effect only once every parameter has passed.
        VmixInput& in = next.inputs[size_t(input - 1)];
        if (lower == "state") {
            if (!ParseOnOff(value, &in.on))
                return kInvalidValue;
        } else if (lower == "gain") {
            if (!tenths(&in.gainTenthsDb))
                return kInvalidValue;
        } else if (element && (lower == "timeup" || lower == "timedown")) {
            const int ms = value.toInt(&ok);
            if (!ok || ms < 0)
                return kInvalidValue;
            (lower == "timeup" ? in.timeUpMs : in.timeDownMs) = ms;
        } else {
            return kUnknownProperty;
        }
    }
    const VmixSub old = FVmix[size_t(sub)];
    FVmix[size_t(sub)] = next;
    bool changed = false;
    if (input == 0) {
        changed = old.masterTenthsDb != next.masterTenthsDb;
    } else {
        const VmixInput &a = old.inputs[size_t(input - 1)], &b = next.inputs[size_t(input - 1)];
        // Any of the four input fields counts, so a SET that only changes timing still broadcasts
        // the input's full state.
        changed = a.on != b.on || a.gainTenthsDb != b.gainTenthsDb || a.timeUpMs != b.timeUpMs ||
                  a.timeDownMs != b.timeDownMs;
    }
    if (changed)
        FEndpoint->broadcast(vmixEvent(sub, input));
    return {};
}

bool ConsoleSurface::loadProfile(int id) {
    const ShowProfile* profile = nullptr;
    for (const ShowProfile& p : FProfiles)
        if (p.id == id)
            profile = &p;
    if (!profile)
        return false;
    // Loading a profile re-patches the faders it names, except those on air.
    for (int i = 0; i < profile->faderSources.size() && i < kFaders; ++i) {
        const int n = i + 1;
        // Each re-patch goes through setFader, so it broadcasts its own fader EVENT and recomputes
        // the monitor.
        if (!FFaders[size_t(n)].on && FFaders[size_t(n)].srcId != profile->faderSources[i])
            setFader(n, {{"src_id", QByteArray::number(profile->faderSources[i])}});
    }
    // The profile EVENT goes out even when this profile was already active and no fader changed.
    FActiveProfile = id;
    FEndpoint->broadcast("EVENT AppControl ShowProfID=" + QByteArray::number(id) +
                         ",ShowProfName=" + Quoted(profile->name) + ",ShowProfStat=READY");
    return true;
}

// ---- Monitor section ----------------------------------------------------

bool ConsoleSurface::forceMonitor(const QByteArray& key, const QByteArray& value) {
    if (!FMonitor.contains(key))
        return false;
    const QByteArray v = value.toUpper();
    // An empty value lifts the force on that key, so the key returns to its computed value.
    if (v.isEmpty()) {
        FMonitorForced.remove(key);
    } else {
        // Allowed values depend on the key: tt_st takes ON or OFF, the dim keys DIMMED or NORMAL,
        // the mute keys MUTED or NORMAL. Value case is ignored, key case is not.
        const bool ok = key == "tt_st"        ? (v == "ON" || v == "OFF")
                        : key.endsWith("dim") ? (v == "DIMMED" || v == "NORMAL")
                                              : (v == "MUTED" || v == "NORMAL");
        if (!ok)
            return false;
        FMonitorForced.insert(key, v);
    }
    recomputeMonitor(true);
    return true;
}

void ConsoleSurface::recomputeMonitor(bool announce) {
    // Opening a microphone mutes the loudspeakers of its room, a fader in
    // talkback dims the control room, and the talkback key dims the studio.
    bool crMic = false, stMic = false, talk = false;
    for (int n = 1; n <= kFaders; ++n) {
        const FaderState& f = FFaders[size_t(n)];
        const SurfaceSource* s = source(f.srcId);
        if (f.on && s && s->mic == SurfaceSource::Mic::ControlRoom)
            crMic = true;
        if (f.on && s && s->mic == SurfaceSource::Mic::Studio)
            stMic = true;
        talk = talk || f.talkback;
    }
    // The new state is built from scratch each time, so a lifted force falls back to the computed
    // value.
    QMap<QByteArray, QByteArray> next;
    next["tt_st"] = "OFF";
    next["cr_mute"] = crMic ? "MUTED" : "NORMAL";
    next["st_mute"] = stMic ? "MUTED" : "NORMAL";
    next["cr_dim"] = talk ? "DIMMED" : "NORMAL";
    for (auto it = FMonitorForced.begin(); it != FMonitorForced.end(); ++it)
        next[it.key()] = it.value();
    // st_dim follows tt_st after the forced values are applied, so a forced tt_st=ON also dims the
    // studio unless st_dim is itself forced.
    next["st_dim"] = next["tt_st"] == "ON" ? "DIMMED" : "NORMAL";
    if (FMonitorForced.contains("st_dim"))
        next["st_dim"] = FMonitorForced.value("st_dim");
    // An identical result announces nothing, so SETs that leave the monitor alone stay quiet.
    if (next == FMonitor)
        return;
    FMonitor = next;
    if (announce)
        FEndpoint->broadcast(monitorLine("EVENT"));
}

} // namespace lumetra::sim
