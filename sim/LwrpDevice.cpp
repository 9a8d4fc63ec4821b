/*
 * Simulates an LWRP device, a console engine or an xNode, on one LineEndpoint. Each incoming line
 * is split into words, checked against the client's login, and dispatched on its first word to a
 * handler for sources, destinations, meters, GPIO, subscriptions, level alerts or GPO
 * configuration. Sources, destinations, pin states, meter levels and alert thresholds are members
 * of the device. Handlers read them to answer and change them only after the whole command has
 * been checked. Source and destination changes are broadcast to every client, pin changes reach
 * clients subscribed by tag, and level alerts are judged by a timer that starts when thresholds
 * are first set.
 */
#include "LwrpDevice.h"

#include <utility>

namespace lumetra::sim {

namespace {

// The one reply to any line that is malformed or unknown, or that names a source, destination,
// port or meter the device lacks.
const QByteArray kBadCommand = "ERROR 1000 bad command";
// What a node with a password answers a change from a client that has not
// logged in with it.
const QByteArray kNoAccess = "ERROR 1004 access denied";
// Endpoint tag of a client whose LOGIN matched the password; with no password set, any LOGIN
// grants it.
const QByteArray kLoggedIn = "LOGIN";
// Period of the level-alert timer, so an alert's time threshold is met at the first check at or
// after it elapses.
constexpr int kLevelCheckMs = 100;

// Words of an LWRP line; a double-quoted part keeps its spaces and stays in
// its word (NAME:"CR Monitor" is one word).
QList<QByteArray> Words(const QByteArray& line) {
    QList<QByteArray> out;
    QByteArray cur;
    bool inQuote = false, any = false;
    for (char ch : line) {
        if (ch == '"')
            inQuote = !inQuote;
        // Quote characters stay in the word for SplitParam to strip, and runs of spaces produce no
        // empty words.
        if (ch == ' ' && !inQuote) {
            if (any)
                out.append(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur += ch;
        any = true;
    }
    if (any)
        out.append(cur);
    return out;
}

// NAME:value with the quotes of the value removed.
bool SplitParam(const QByteArray& word, QByteArray* name, QByteArray* value) {
    // No colon, or a colon first, means the word is not a parameter. Only the first colon splits,
    // so ADDR:"sip:a@b" gives ADDR and sip:a@b; one leading and one trailing quote are removed.
    const qsizetype colon = word.indexOf(':');
    if (colon <= 0)
        return false;
    *name = word.left(colon).toUpper();
    QByteArray v = word.mid(colon + 1);
    if (v.startsWith('"'))
        v = v.mid(1);
    if (v.endsWith('"'))
        v.chop(1);
    *value = v;
    return true;
}

QByteArray Quoted(const QString& s) {
    return '"' + s.toUtf8() + '"';
}

} // namespace

LwrpDevice::LwrpDevice(Kind kind, QHostAddress address, quint16 port, QString deviceName,
                       QList<LwSource> sources, QList<LwDestination> destinations, int gpioPorts,
                       QObject* parent)
    : QObject(parent), FKind(kind), FDeviceName(std::move(deviceName)),
      FEndpoint(new LineEndpoint(std::move(address), port, this)), FSources(std::move(sources)),
      FDestinations(std::move(destinations)), FGpioPorts(gpioPorts),
      FProduct(kind == Kind::XNode ? QStringLiteral("xNode GPIO") : QStringLiteral("PowerStation Engine")) {
    // Each port starts with all pins high and a default output name, such as "GPIO 3" for port 3.
    for (int p = 1; p <= FGpioPorts; ++p) {
        FGpi.insert(p, "hhhhh");
        FGpo.insert(p, "hhhhh");
        FGpoNames.insert(p, "GPIO " + QByteArray::number(p));
    }
    FClock.start();
    FLevelTimer.setInterval(kLevelCheckMs);
    connect(&FLevelTimer, &QTimer::timeout, this, [this] { checkLevelAlerts(FClock.elapsed()); });
    // Quiet programme until something (the animation, a test) moves them.
    for (const LwSource& s : FSources)
        FInputMeters.insert(s.number, MeterLevels{-200 - 10 * s.number, -205 - 10 * s.number,
                                                  -260 - 10 * s.number, -265 - 10 * s.number});
    // Levels follow from the number, so each meter reads differently: source 1 starts at -210,
    // -215, -270 and -275, destination 1 at -190, -195, -250 and -255.
    for (const LwDestination& d : FDestinations)
        FOutputMeters.insert(d.number, MeterLevels{-180 - 10 * d.number, -185 - 10 * d.number,
                                                   -240 - 10 * d.number, -245 - 10 * d.number});
    FEndpoint->setLineHandler([this](LineEndpoint::Client c, const QByteArray& l) { onLine(c, l); });
}

// The pointer is into FDestinations and stays valid only while that list is not resized.
const LwDestination* LwrpDevice::destination(int number) const {
    for (const LwDestination& d : FDestinations)
        if (d.number == number)
            return &d;
    return nullptr;
}

QByteArray LwrpDevice::srcLine(const LwSource& s) const {
    // A source with no stream reports RTPE:0 and an empty RTPA, as nodes do.
    return "SRC " + QByteArray::number(s.number) + " PSNM:" + Quoted(s.name) +
           " FASM:1 RTPE:" + (s.lwch > 0 ? "1" : "0") + " RTPA:\"" + StreamAddress(s.lwch) +
           "\" INGN:" + QByteArray::number(s.gainTenthsDb) + " SHAB:0 NCHN:2 RTPP:240";
}

// Every source that carries the destination's channel adds its name; an address with no positive
// channel adds none.
QByteArray LwrpDevice::dstLine(const LwDestination& d) const {
    QByteArray addr = d.address;
    // A console engine labels the stream with the name of its own source
    // ("239.192.7.217 <Playout A>"); an xNode reports the bare address.
    if (FKind == Kind::Engine) {
        const int ch = ChannelFromAddress(d.address);
        for (const LwSource& s : FSources)
            if (ch > 0 && s.lwch == ch)
                addr += " <" + s.name.toUtf8() + ">";
    }
    return "DST " + QByteArray::number(d.number) + " NAME:" + Quoted(d.name) + " ADDR:\"" + addr +
           "\" NCHN:2 LOAD:0 OUGN:" + QByteArray::number(d.gainTenthsDb);
}

// Prints PEEK as left:right, then RMS as left:right, as whole numbers.
QByteArray LwrpDevice::mtrLine(const char* dir, int n, const MeterLevels& m) const {
    return QByteArray("MTR ") + dir + " " + QByteArray::number(n) + " PEEK:" + QByteArray::number(m.peakL) +
           ":" + QByteArray::number(m.peakR) + " RMS:" + QByteArray::number(m.rmsL) + ":" +
           QByteArray::number(m.rmsR);
}

QByteArray LwrpDevice::verLine() const {
    const bool node = FKind == Kind::XNode;
    return "VER LWRP:1.4.3 DEVN:" + Quoted(FDeviceName) + " SYSV:" + (node ? "2.1.5" : "4.1.2a") +
           " NSRC:" + QByteArray::number(FSources.size()) +
           "/2 NDST:" + QByteArray::number(FDestinations.size()) + " NGPI:" + QByteArray::number(FGpioPorts) +
           " NGPO:" + QByteArray::number(FGpioPorts) + " PRODUCT:" + Quoted(FProduct);
}

QByteArray LwrpDevice::settingsLine() const {
    return "SET LWS_802_1p_TAGE:0 ADIP:\"" + FEndpoint->address().toString().toUtf8() +
           "\" DEVN:" + Quoted(FDeviceName);
}

// Decides by word count alone: "SRC 1" reads and "SRC 1 NAME:x" writes. CFG and LVL need a fourth
// word because their third is still part of the address, so "LVL ICH 1" only reads. SET with
// anything after it counts as a write.
bool LwrpDevice::isWrite(const QByteArray& verb, const QList<QByteArray>& words) const {
    if (verb == "SRC" || verb == "DST")
        return words.size() > 2;
    if (verb == "GPI" || verb == "GPO")
        return words.size() > 2;
    if (verb == "CFG" || verb == "LVL")
        return words.size() > 3;
    return verb == "SET" && words.size() > 1;
}

void LwrpDevice::onLine(LineEndpoint::Client c, const QByteArray& rawLine) {
    // Example: 'GPO 1 hhhhh"' has one quote and ends with it, so it becomes 'GPO 1 hhhhh'.
    QByteArray line = rawLine.trimmed();
    // One automation client in the field leaves a stray quote after its
    // logic-port commands; a real node shrugs it off.
    if (line.count('"') % 2 == 1 && line.endsWith('"'))
        line.chop(1);
    const QList<QByteArray> words = Words(line);
    // A line of spaces only gets the bad-command reply.
    if (words.isEmpty()) {
        FEndpoint->send(c, kBadCommand);
        return;
    }
    const QByteArray verb = words[0].toUpper();
    if (verb == "LOGIN") {
        ++FLogins;
        // Never answered, right or wrong: a wrong password leaves the client
        // reading only, and its first change says so.
        const QByteArray given = words.size() > 1 ? line.mid(line.indexOf(' ') + 1).trimmed() : QByteArray();
        FEndpoint->setTag(c, kLoggedIn, FPassword.isEmpty() || given == FPassword);
        return;
    }
    // Reads are open to any client; only writes need the tag, and only while a password is set.
    if (!FPassword.isEmpty() && !FEndpoint->hasTag(c, kLoggedIn) && isWrite(verb, words)) {
        FEndpoint->send(c, kNoAccess);
        return;
    }
    if (verb == "VER" && words.size() == 1) {
        FEndpoint->send(c, verLine());
    } else if (verb == "IP" && words.size() == 1) {
        // Each unit's host name is its own, though they share a device name.
        QByteArray host = FDeviceName.toUtf8() + '-' + FEndpoint->address().toString().toUtf8();
        host.replace(' ', '-').replace('.', '-');
        FEndpoint->send(c, "IP address " + FEndpoint->address().toString().toUtf8() +
                               " netmask 255.0.0.0 gateway 127.0.0.1 hostname " + host);
    } else if (verb == "SRC") {
        handleSrc(c, words);
    } else if (verb == "SET" && words.size() == 1) {
        FEndpoint->send(c, settingsLine());
    } else if (verb == "SET" && words.size() >= 2) {
        // Device settings (DEVN and the like) are taken without an answer,
        // as a node does; this device models none of them.
        QByteArray name, value;
        // Every word must still be NAME:value; one that is not rejects the whole line.
        for (int i = 1; i < words.size(); ++i)
            if (!SplitParam(words[i], &name, &value)) {
                FEndpoint->send(c, kBadCommand);
                return;
            }
    } else if (verb == "DST") {
        handleDst(c, words);
    } else if (verb == "MTR") {
        handleMtr(c, words);
    } else if (verb == "GPI" || verb == "GPO") {
        handleGpio(c, verb, words);
    } else if ((verb == "ADD" || verb == "DEL") && (words.size() == 2 || words.size() == 3) &&
               FGpioPorts > 0 && (words[1].toUpper() == "GPI" || words[1].toUpper() == "GPO")) {
        handleSubscription(c, verb, words);
    } else if (verb == "LVL" && words.size() >= 3) {
        handleLvl(c, words);
    } else if (verb == "CFG" && words.size() >= 2 && words[1].toUpper() == "GPO" && FGpioPorts > 0) {
        handleCfgGpo(c, words);
    } else {
        FEndpoint->send(c, kBadCommand);
    }
}

// SRC alone lists every source between BEGIN and END, SRC n answers one, and SRC n with parameters
// changes it.
void LwrpDevice::handleSrc(LineEndpoint::Client c, const QList<QByteArray>& words) {
    if (words.size() == 1) {
        QList<QByteArray> out{"BEGIN"};
        for (const LwSource& s : FSources)
            out.append(srcLine(s));
        out.append("END");
        FEndpoint->send(c, out);
        return;
    }
    bool ok = false;
    // A number that does not parse leaves ok false, so it matches no source even if one is
    // numbered 0.
    const int n = words[1].toInt(&ok);
    LwSource* src = nullptr;
    for (LwSource& s : FSources)
        if (ok && s.number == n)
            src = &s;
    if (!src) {
        FEndpoint->send(c, kBadCommand);
        return;
    }
    if (words.size() == 2) {
        FEndpoint->send(c, srcLine(*src));
        return;
    }
    // Checked whole before anything changes, as for destinations.
    LwSource next = *src;
    for (int i = 2; i < words.size(); ++i) {
        QByteArray name, value;
        if (!SplitParam(words[i], &name, &value)) {
            FEndpoint->send(c, kBadCommand);
            return;
        }
        if (name == "INGN") {
            const int g = value.toInt(&ok);
            // Gain in tenths of a dB, -800 to 240; anything outside, or not an integer, rejects
            // the whole command.
            if (!ok || g < -800 || g > 240) {
                FEndpoint->send(c, kBadCommand);
                return;
            }
            next.gainTenthsDb = g;
        } else if (name == "RTPA") {
            // Anything after a space in the address is ignored, and an empty value clears the
            // stream (channel 0, reported as RTPE:0). A negative channel is refused.
            const int ch = value.isEmpty() ? 0 : ChannelFromAddress(value.split(' ').value(0));
            if (ch < 0) {
                FEndpoint->send(c, kBadCommand);
                return;
            }
            next.lwch = ch;
        } else if (name == "PSNM") {
            next.name = QString::fromUtf8(value);
        } else if (name == "RTPE" || name == "FASM" || name == "SHAB" || name == "NCHN" || name == "RTPP") {
            continue; // fixed on this hardware
        } else {
            FEndpoint->send(c, kBadCommand);
            return;
        }
    }
    *src = next;
    // The changed line goes to every client; it is also the sender's only answer.
    FEndpoint->broadcast(srcLine(*src));
}

void LwrpDevice::handleSubscription(LineEndpoint::Client c, const QByteArray& verb,
                                    const QList<QByteArray>& words) {
    // "ADD GPI" uses the tag "GPI" for every input port, and "ADD GPI 3" uses "GPI 3". DEL removes
    // only the tag its own words name, so "DEL GPI" leaves a "GPI 3" subscription in place.
    const QByteArray what = words[1].toUpper();
    const auto& table = what == "GPI" ? FGpi : FGpo;
    QList<int> ports = table.keys();
    QByteArray tag = what;
    if (words.size() == 3) {
        // One port only: its changes, and nothing of the others.
        bool ok = false;
        const int port = words[2].toInt(&ok);
        if (!ok || !table.contains(port)) {
            FEndpoint->send(c, kBadCommand);
            return;
        }
        ports = {port};
        tag += " " + QByteArray::number(port);
    }
    FEndpoint->setTag(c, tag, verb == "ADD");
    if (verb == "ADD" && FEchoOnSubscribe) {
        // A node answers a subscription with the present state of the
        // ports, so the subscriber starts in step.
        QList<QByteArray> out;
        for (int p : ports)
            out.append(what + " " + QByteArray::number(p) + " " + table.value(p));
        FEndpoint->send(c, out);
    }
}

// An empty source prints as "SRCA:" with nothing after it, not as an empty quoted string.
QByteArray LwrpDevice::cfgGpoLine(int port) const {
    const QByteArray source = FGpoSources.value(port);
    return "CFG GPO " + QByteArray::number(port) + " NAME:" + '"' + FGpoNames.value(port) + '"' +
           " SRCA:" + (source.isEmpty() ? QByteArray() : '"' + source + '"');
}

void LwrpDevice::handleCfgGpo(LineEndpoint::Client c, const QList<QByteArray>& words) {
    if (words.size() == 2) {
        QList<QByteArray> out;
        for (int p = 1; p <= FGpioPorts; ++p)
            out.append(cfgGpoLine(p));
        FEndpoint->send(c, out);
        return;
    }
    bool ok = false;
    const int port = words[2].toInt(&ok);
    if (!ok || port < 1 || port > FGpioPorts) {
        FEndpoint->send(c, kBadCommand);
        return;
    }
    // Checked whole before anything is stored, as for destinations. The
    // port's source (SRCA) and name are kept; other settings (modes) are
    // taken and not modelled.
    QByteArray name = FGpoNames.value(port), source = FGpoSources.value(port);
    // Keys other than SRCA and NAME are accepted and dropped; only a word that is not NAME:value
    // rejects the command.
    for (int i = 3; i < words.size(); ++i) {
        QByteArray key, value;
        if (!SplitParam(words[i], &key, &value)) {
            FEndpoint->send(c, kBadCommand);
            return;
        }
        if (key == "SRCA")
            source = value;
        else if (key == "NAME")
            name = value;
    }
    FGpoNames[port] = name;
    FGpoSources[port] = source;
    // Only the sender gets the answer, unlike SRC and DST changes, which are broadcast.
    FEndpoint->send(c, cfgGpoLine(port));
}

QByteArray LwrpDevice::lvlLine(const QByteArray& dir, int n, const LevelAlert& a) const {
    return "LVL " + dir + " " + QByteArray::number(n) + " LOW.LEVEL:" + QByteArray::number(a.lowLevel) +
           " LOW.TIME:" + QByteArray::number(a.lowTimeMs) + " CLIP.LEVEL:" + QByteArray::number(a.clipLevel) +
           " CLIP.TIME:" + QByteArray::number(a.clipTimeMs);
}

// "LVL ICH n" alone answers the stored thresholds, or a default LevelAlert without storing it.
// With parameters it stores them, subscribes the sender to alert lines and starts the timer.
void LwrpDevice::handleLvl(LineEndpoint::Client c, const QList<QByteArray>& words) {
    const QByteArray dir = words[1].toUpper();
    bool ok = false;
    const int n = words[2].toInt(&ok);
    const auto& meters = dir == "ICH" ? FInputMeters : FOutputMeters;
    if ((dir != "ICH" && dir != "OCH") || !ok || !meters.contains(n)) {
        FEndpoint->send(c, kBadCommand);
        return;
    }
    const QPair<QByteArray, int> key(dir, n);
    LevelAlert next = FLevelAlerts.value(key);
    // ok is still true from the channel number, so each value's parse decides. A word that is not
    // NAME:value leaves name empty and value 0, and is refused as an unknown key.
    for (int i = 3; i < words.size(); ++i) {
        QByteArray name, value;
        int v = 0;
        if (SplitParam(words[i], &name, &value))
            v = value.toInt(&ok);
        const bool time = name.endsWith(".TIME");
        // Times run from 0 to 3600000 ms, an hour; levels from -1280 to 240.
        if (!ok || (time && (v < 0 || v > 3600 * 1000)) || (!time && (v < -1280 || v > 240))) {
            FEndpoint->send(c, kBadCommand);
            return;
        }
        if (name == "LOW.LEVEL")
            next.lowLevel = v;
        else if (name == "LOW.TIME")
            next.lowTimeMs = v;
        else if (name == "CLIP.LEVEL")
            next.clipLevel = v;
        else if (name == "CLIP.TIME")
            next.clipTimeMs = v;
        else {
            FEndpoint->send(c, kBadCommand);
            return;
        }
    }
    if (words.size() > 3) {
        // New thresholds: the alert starts over.
        next = LevelAlert{next.lowLevel, next.lowTimeMs, next.clipLevel, next.clipTimeMs};
        FLevelAlerts.insert(key, next);
        FEndpoint->setTag(c, "LVL", true);
        // Once started the timer keeps running; later LVL commands leave it as it is.
        if (!FLevelTimer.isActive())
            FLevelTimer.start();
    }
    FEndpoint->send(c, lvlLine(dir, n, next));
}

void LwrpDevice::checkLevelAlerts(qint64 nowMs) {
    QList<QByteArray> out;
    for (auto it = FLevelAlerts.begin(); it != FLevelAlerts.end(); ++it) {
        const QByteArray& dir = it.key().first;
        const int n = it.key().second;
        const MeterLevels m = (dir == "ICH" ? FInputMeters : FOutputMeters).value(n);
        LevelAlert& a = it.value();
        for (int side = 0; side < 2; ++side) {
            const QByteArray channel =
                "LVL " + dir + " " + QByteArray::number(n) + (side == 0 ? ".L " : ".R ");
            // A condition must hold without a break for timeMs before its line, such as "LVL ICH
            // 2.L LOW", goes out once. When it stops holding, "NO-LOW" follows, but only if LOW
            // had been sent. Example: lowTimeMs 500 and RMS falling under lowLevel at 1000 ms:
            // since becomes 1000, and the first check at or after 1500 sends LOW.
            auto step = [&](bool holds, qint64& since, bool& shown, int timeMs, const char* word) {
                if (!holds) {
                    since = -1;
                    if (std::exchange(shown, false))
                        out.append(channel + "NO-" + word);
                    return;
                }
                if (since < 0)
                    since = nowMs;
                if (!shown && nowMs - since >= timeMs) {
                    shown = true;
                    out.append(channel + word);
                }
            };
            // LOW holds while RMS is below lowLevel, and CLIP while peak is at or above clipLevel,
            // for each side on its own.
            step((side == 0 ? m.rmsL : m.rmsR) < a.lowLevel, a.lowSince[side], a.lowShown[side], a.lowTimeMs,
                 "LOW");
            step((side == 0 ? m.peakL : m.peakR) >= a.clipLevel, a.clipSince[side], a.clipShown[side],
                 a.clipTimeMs, "CLIP");
        }
    }
    // Every line from one pass goes, as one block, to each client that ever set thresholds,
    // whichever meter the line is about.
    if (!out.isEmpty())
        FEndpoint->broadcast(out, "LVL");
}

void LwrpDevice::handleDst(LineEndpoint::Client c, const QList<QByteArray>& words) {
    if (words.size() == 1) {
        QList<QByteArray> out{"BEGIN"};
        for (const LwDestination& d : FDestinations)
            out.append(dstLine(d));
        out.append("END");
        FEndpoint->send(c, out);
        return;
    }
    bool ok = false;
    const int n = words[1].toInt(&ok);
    LwDestination* dst = nullptr;
    for (LwDestination& d : FDestinations)
        if (ok && d.number == n)
            dst = &d;
    if (!dst) {
        FEndpoint->send(c, kBadCommand);
        return;
    }
    if (words.size() == 2) {
        FEndpoint->send(c, dstLine(*dst));
        return;
    }
    // Check every parameter before touching anything: a half-applied
    // command would leave the client guessing.
    LwDestination next = *dst;
    for (int i = 2; i < words.size(); ++i) {
        QByteArray name, value;
        if (!SplitParam(words[i], &name, &value)) {
            FEndpoint->send(c, kBadCommand);
            return;
        }
        if (name == "ADDR") {
            // Accepted forms: dotted stream address, bare channel number,
            // empty or 0 for silence, and SIP addresses, which are kept as given.
            if (value.startsWith("sip:")) {
                next.address = value;
                continue;
            }
            // The form a device reports ("239.192.0.5 <Mic 1>"): the part in
            // angle brackets is a name and is ignored.
            value = value.split(' ').value(0);
            const int ch = ChannelFromAddress(value);
            if (ch < 0) {
                FEndpoint->send(c, kBadCommand);
                return;
            }
            next.address = StreamAddress(ch);
        } else if (name == "OUGN") {
            // Output gain is an integer in tenths of a dB; a node does not
            // take decimals here.
            const int g = value.toInt(&ok);
            if (!ok || g < -800 || g > 240) {
                FEndpoint->send(c, kBadCommand);
                return;
            }
            next.gainTenthsDb = g;
        } else if (name == "NAME") {
            next.name = QString::fromUtf8(value);
        } else if (name == "NCHN" || name == "LOAD") {
            continue; // fixed on this hardware
        } else {
            FEndpoint->send(c, kBadCommand);
            return;
        }
    }
    *dst = next;
    // Announced to every client, the sender included, as a single line.
    FEndpoint->broadcast(dstLine(*dst));
}

// MTR alone lists input meters, then output meters. MTR ICH or MTR OCH lists one side, and MTR ICH
// n answers one line without BEGIN and END. Four or more words are refused.
void LwrpDevice::handleMtr(LineEndpoint::Client c, const QList<QByteArray>& words) {
    const QByteArray dir = words.size() > 1 ? words[1].toUpper() : QByteArray();
    if (words.size() > 3 || (words.size() > 1 && dir != "ICH" && dir != "OCH")) {
        FEndpoint->send(c, kBadCommand);
        return;
    }
    if (words.size() == 3) {
        bool ok = false;
        const int n = words[2].toInt(&ok);
        const auto& table = dir == "ICH" ? FInputMeters : FOutputMeters;
        if (!ok || !table.contains(n)) {
            FEndpoint->send(c, kBadCommand);
            return;
        }
        FEndpoint->send(c, mtrLine(dir.constData(), n, table.value(n)));
        return;
    }
    QList<QByteArray> out{"BEGIN"};
    if (dir.isEmpty() || dir == "ICH")
        for (auto it = FInputMeters.begin(); it != FInputMeters.end(); ++it)
            out.append(mtrLine("ICH", it.key(), it.value()));
    if (dir.isEmpty() || dir == "OCH")
        for (auto it = FOutputMeters.begin(); it != FOutputMeters.end(); ++it)
            out.append(mtrLine("OCH", it.key(), it.value()));
    out.append("END");
    FEndpoint->send(c, out);
}

// GPI alone lists every port, GPI n reads one, and GPI n with pins sets it; more than three words
// are refused.
void LwrpDevice::handleGpio(LineEndpoint::Client c, const QByteArray& what, const QList<QByteArray>& words) {
    auto& table = what == "GPI" ? FGpi : FGpo;
    if (words.size() == 1) {
        QList<QByteArray> out{"BEGIN"};
        for (auto it = table.begin(); it != table.end(); ++it)
            out.append(what + " " + QByteArray::number(it.key()) + " " + it.value());
        out.append("END");
        FEndpoint->send(c, out);
        return;
    }
    bool ok = false;
    const int port = words[1].toInt(&ok);
    if (!ok || !table.contains(port) || words.size() > 3) {
        FEndpoint->send(c, kBadCommand);
        return;
    }
    if (words.size() == 2) {
        FEndpoint->send(c, what + " " + QByteArray::number(port) + " " + table.value(port));
        return;
    }
    // The port's set counter rises even when the pins then turn out invalid or unchanged.
    ++(what == "GPI" ? FGpiSets : FGpoSets)[port];
    // Setting an input from the network is what virtual GPIO is for; a
    // node accepts it the same way as an output.
    if (!setPins(table, what, port, words[2]))
        FEndpoint->send(c, kBadCommand);
}

// An "x" leaves a pin as it is and "l" or "h", in either case, sets it. Any other character
// refuses the whole string before anything changes, since next is stored only at the end. Changed
// pins show in upper case in the announcement. Example, with five pins: a port at hhhhh given
// "lxxxH" becomes lhhhh and is announced as "Lhhhh".
bool LwrpDevice::setPins(QMap<int, QByteArray>& table, const QByteArray& what, int port,
                         const QByteArray& pins) {
    auto it = table.find(port);
    if (it == table.end() || pins.size() != kPins)
        return false;
    QByteArray next = it.value();
    QByteArray shown = next;
    for (int i = 0; i < kPins; ++i) {
        const char p = char(QChar::toLower(uint(uchar(pins[i]))));
        if (p == 'x')
            continue;
        if (p != 'l' && p != 'h')
            return false;
        if (next[i] != p) {
            next[i] = p;
            shown[i] = char(QChar::toUpper(uint(uchar(p))));
        } else {
            shown[i] = p;
        }
    }
    if (next == it.value())
        return true; // nothing moved: nothing to announce
    it.value() = next;
    // To the subscribers of every port and to those of this one.
    const QByteArray line = what + " " + QByteArray::number(port) + " " + shown;
    const QByteArray portTag = what + " " + QByteArray::number(port);
    // A client with both tags still gets the line only once.
    for (LineEndpoint::Client c : FEndpoint->clients())
        if (FEndpoint->hasTag(c, what) || FEndpoint->hasTag(c, portTag))
            FEndpoint->send(c, line);
    return true;
}

// Sets pins with no client involved, announced the same way as a network set, but without counting
// a set.
bool LwrpDevice::setGpi(int port, const QByteArray& pins) {
    return setPins(FGpi, "GPI", port, pins);
}
bool LwrpDevice::setGpo(int port, const QByteArray& pins) {
    return setPins(FGpo, "GPO", port, pins);
}

} // namespace lumetra::sim
