#include "AxiaEmulator.h"

#include "AxiaLineGrammar.h"
#include "FileLogger.h"
#include "Guarded.h"
#include "LineFramer.h"
#include "UiDispatch.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <algorithm>
#include <stdexcept>

using namespace lumetra::axia;

namespace {
QString Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss.zzz"));
}

// Where `key` starts in `text`, compared without regard to case, -1 when it is
// absent. Only whole keys outside double-quoted values count: a caption such
// as TEXT="WIND=3" holds no IND key, and MYTEXT= is not TEXT=.
qsizetype FindKey(const QString& text, const QString& key) {
    bool quoted = false;
    for (qsizetype i = 0; i + key.size() <= text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (i > 0 && (text.at(i - 1).isLetterOrNumber() || text.at(i - 1) == QLatin1Char('_')))
            continue;
        if (QStringView(text).mid(i, key.size()).compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The text after `key` (found as FindKey does) up to the first of `stops`.
QString CutValue(const QString& text, const QString& key, const QString& stops) {
    const qsizetype at = FindKey(text, key);
    if (at < 0)
        return QString();
    const qsizetype from = at + key.size();
    qsizetype end = text.size();
    for (QChar s : stops) {
        const qsizetype e = text.indexOf(s, from);
        if (e >= 0 && e < end)
            end = e;
    }
    return text.mid(from, end - from);
}

// The text after `key` in an object name (no quotes there) up to the next `stop`.
QString CutObject(const QString& object, const QString& key, QChar stop) {
    const qsizetype at = object.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return QString();
    const qsizetype from = at + key.size();
    const qsizetype end = object.indexOf(stop, from);
    return object.mid(from, end < 0 ? -1 : end - from);
}

// A quoted value: KEY=" ... ". Throws when the quotes are missing.
QString Quoted(const QString& text, const QString& key) {
    const qsizetype at = FindKey(text, key);
    const qsizetype open = at + key.size();
    if (at < 0 || open >= text.size() || text.at(open) != QLatin1Char('"'))
        throw std::invalid_argument("quote expected");
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        throw std::invalid_argument("closing quote expected");
    return text.mid(open + 1, close - open - 1);
}

bool Has(const QString& text, const QString& key) {
    return FindKey(text, key) >= 0;
}

// A module or button number as a console reads it: digits only, within range.
bool ParseIndex(const QString& text, int& out) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < 0 || v > 1'000'000 || text.trimmed() != text || text.startsWith(QLatin1Char('+')))
        return false;
    out = int(v);
    return true;
}

// The address replies name when no connection says which one the client
// reached: the listening address, or the machine's first outside one.
QString FallbackIp(const QString& listening) {
    if (listening != QLatin1String("0.0.0.0") && !listening.isEmpty())
        return listening;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// Both ports serve automation that connects once and listens for days: no
// idle time-out (keep-alive probes find peers that vanished). One host
// cannot take every place, and a client turned away is held a while before
// it is closed, so that one redialling at once costs next to nothing.
TLineServer::TOptions EmulatorOptions(const QString& name, int maxClients, int perAddress) {
    TLineServer::TOptions o;
    o.name = name;
    o.maxClients = maxClients;
    o.maxClientsPerAddress = std::max(perAddress, 0);
    o.turnAwayDelayMs = TAxiaModuleEmulator::kTurnAwayDelayMs;
    o.idleTimeoutMs = 0;
    return o;
}

// A value a node takes into its tables: printable, bounded.
bool Printable(const QString& v, qsizetype maxSize) {
    if (v.size() > maxSize)
        return false;
    return std::none_of(v.begin(), v.end(),
                        [](QChar c) { return c.unicode() < 32 || c == QLatin1Char('"'); });
}

bool SmallInt(const QString& v, int lo, int hi, int& out) {
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok || n < lo || n > hi)
        return false;
    out = n;
    return true;
}

const QString kBadCommand = QStringLiteral("ERROR 1000 bad command");

} // namespace

namespace lumetra::axia {

const QStringList& LampModeNames() {
    static const QStringList names{"OFF",          "ON",         "FLASH",         "FLASH_ULTRA", "FLASH_FAST",
                                   "FLASH_MEDIUM", "FLASH_SLOW", "WINK",          "FLASH_1000",  "FLASH_500",
                                   "FLASH_250",    "FLASH_125",  "FLASH_375_125", "DBL_WINK_125"};
    return names;
}

quint8 LampModeFromName(const QString& name) {
    const QStringList& names = LampModeNames();
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return static_cast<quint8>(i);
    return 255;
}

quint32 ParseEmulatorColour(const QString& value) {
    if (value.contains(QLatin1Char('['))) {
        QString v = value;
        v.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        quint32 colour = 0;
        for (int i = 1; i <= 3; ++i) {
            bool ok = false;
            const int c = ExtractField(v, QLatin1Char(','), i).trimmed().toInt(&ok);
            if (!ok || c < 0 || c > 255)
                throw std::invalid_argument("colour component");
            colour = colour * 256 + static_cast<quint32>(c);
        }
        return colour;
    }
    const qsizetype hash = value.indexOf(QLatin1Char('#'));
    if (hash < 0)
        return 0;
    // "#RRGGBB", red first as everywhere else; a separating comma may follow.
    QString hex = value.mid(hash + 1);
    while (hex.endsWith(QLatin1Char(',')))
        hex.chop(1);
    bool ok = false;
    const quint32 rgb = hex.toUInt(&ok, 16);
    if (hex.size() != 6 || !ok)
        throw std::invalid_argument("colour hex");
    return rgb;
}

void ApplyButtonParameters(TButtonProperties& props, const QString& params) {
    TButtonProperties next = props;
    const QString space = QStringLiteral(" ");
    if (Has(params, QStringLiteral("BACKCOLORON=")))
        next.BackColorON = ParseEmulatorColour(CutValue(params, QStringLiteral("BACKCOLORON="), space));
    if (Has(params, QStringLiteral("BACKCOLOROFF=")))
        next.BackColorOFF = ParseEmulatorColour(CutValue(params, QStringLiteral("BACKCOLOROFF="), space));
    if (Has(params, QStringLiteral("TEXT="))) {
        const QString text = Quoted(params, QStringLiteral("TEXT="));
        if (text != TButtonProperties::NoText())
            next.Text = text.trimmed();
    }
    if (Has(params, QStringLiteral("IND="))) {
        // Names never hold spaces: a key that follows without a comma is not part of it.
        const QString name = CutValue(params, QStringLiteral("IND="), QStringLiteral(",")).trimmed();
        next.Display = LampModeFromName(name.section(QLatin1Char(' '), 0, 0));
    }
    if (Has(params, QStringLiteral("ICON=")))
        next.Icon = Quoted(params, QStringLiteral("ICON="));
    props = next;
}

} // namespace lumetra::axia

TAxiaModule::TAxiaModule(int buttons) {
    for (int b = 1; b <= buttons; ++b)
        FButtons.emplace(b, TAxiaButton{});
}

TAxiaButton* TAxiaModule::Button(int id) {
    const auto it = FButtons.find(id);
    return it == FButtons.end() ? nullptr : &it->second;
}

TAxiaModuleEmulator::TAxiaModuleEmulator(QString address, int port)
    : FAddress(std::move(address)), FPort(port),
      FLog(std::make_unique<TFileLogger>(QStringLiteral("logs/in-127.0.0.1-4010"), QString(), false)) {
    FFallbackIp = FallbackIp(FAddress);
    SetMaxClientsPerAddress(FMaxPerAddress);
    FTcp.SetHandler([this](TLineServer::Client& client, const QByteArray& line) {
        const QByteArray reply = HandleLine(line, client.LocalAddress());
        if (!reply.isEmpty())
            client.WriteLine(reply);
    });
}

TAxiaModuleEmulator::~TAxiaModuleEmulator() {
    FTcp.Stop();
}

void TAxiaModuleEmulator::SetActive(bool on) {
    if (on) {
        FTcp.Start(FAddress, FPort);
        FServing->store(true);
    } else {
        FServing->store(false);
        FTcp.Stop();
    }
}

void TAxiaModuleEmulator::SetMaxClientsPerAddress(int n) {
    if (FTcp.Listening())
        return; // the I/O thread reads the options
    FMaxPerAddress = std::max(n, 0);
    FTcp.SetOptions(EmulatorOptions(QStringLiteral("Console emulator"), kMaxClients, FMaxPerAddress));
}

void TAxiaModuleEmulator::AddModule(int id, int buttons) {
    std::lock_guard<std::mutex> g(FModulesLock);
    FModules.insert_or_assign(id, TAxiaModule(buttons));
}

int TAxiaModuleEmulator::ModuleCount() const {
    std::lock_guard<std::mutex> g(FModulesLock);
    return static_cast<int>(FModules.size());
}

void TAxiaModuleEmulator::SetOnButtonAppearance(TOnButtonAppearance cb) {
    std::lock_guard<std::mutex> g(FHandlerLock);
    FOnButtonAppearance = std::move(cb);
}

void TAxiaModuleEmulator::InternalUpdateButton(int moduleid, int buttonid,
                                               const TButtonProperties& properties) {
    std::lock_guard<std::mutex> g(FModulesLock);
    const auto m = FModules.find(moduleid);
    if (m == FModules.end())
        return;
    if (TAxiaButton* b = m->second.Button(buttonid)) {
        b->properties = properties;
        b->assigned = true;
    }
}

bool TAxiaModuleEmulator::Button(int moduleid, int buttonid, TAxiaButton& out) const {
    std::lock_guard<std::mutex> g(FModulesLock);
    const auto m = FModules.find(moduleid);
    if (m == FModules.end())
        return false;
    const auto b = m->second.FButtons.find(buttonid);
    if (b == m->second.FButtons.end())
        return false;
    out = b->second;
    return true;
}

int TAxiaModuleEmulator::sendEvent(int moduleid, int buttonid, TButtonStatus status) {
    TAxiaButton unused;
    if (!Button(moduleid, buttonid, unused))
        return 0;
    const QByteArray line = QStringLiteral("EVENT MOD_USER#%1.BUT#%2 KEY=%3")
                                .arg(moduleid)
                                .arg(buttonid)
                                .arg(status == DOWN ? QStringLiteral("DOWN") : QStringLiteral("UP"))
                                .toLatin1();
    if (FLog->ModeDebug())
        FLog->AddLog(QStringLiteral("%1 > %2").arg(Now(), QString::fromLatin1(line)));
    return FTcp.Broadcast(line);
}

void TAxiaModuleEmulator::RefreshAll() {
    // A snapshot first: the handler runs without the table lock held.
    std::vector<std::tuple<int, int, TAxiaButton>> all;
    {
        std::lock_guard<std::mutex> g(FModulesLock);
        for (const auto& [mid, module] : FModules)
            for (const auto& [bid, button] : module.FButtons)
                all.emplace_back(mid, bid, button);
    }
    TOnButtonAppearance cb;
    {
        std::lock_guard<std::mutex> g(FHandlerLock);
        cb = FOnButtonAppearance;
    }
    if (!cb)
        return;
    for (const auto& [mid, bid, button] : all)
        cb(this, mid, bid, button);
}

void TAxiaModuleEmulator::RaiseAppearance(int module, int key, const TAxiaButton& button) {
    TOnButtonAppearance cb;
    {
        std::lock_guard<std::mutex> g(FHandlerLock);
        cb = FOnButtonAppearance;
    }
    if (!cb)
        return;
    // The pages change on the UI thread, in the order the lines came. The
    // client's thread does not wait for that: the table its next line reads
    // has changed already, and a busy UI thread must not hold every
    // automation client of the port.
    const std::weak_ptr<std::atomic<bool>> serving = FServing;
    SafeSync([serving, cb = std::move(cb), this, module, key, button] {
        if (const auto s = serving.lock(); s && s->load())
            cb(this, module, key, button);
    });
}

QByteArray TAxiaModuleEmulator::HandleLine(const QByteArray& raw, const QString& localAddress) {
    // Automation sends captions in UTF-8; older tools in an 8-bit code page.
    const QString line = lumetra::net::DecodeLine(raw);
    QString reply = QStringLiteral("UNKNOWN COMMAND");
    const TAxiaLine parts = SplitLine(line);
    const QString params =
        parts.object.isEmpty() ? QString() : line.mid(line.indexOf(parts.object) + parts.object.size());
    const bool logging = FLog->ModeDebug();
    if (logging)
        FLog->AddLog(QStringLiteral("%1 < %2").arg(Now(), line));

    if (parts.verb.compare(QLatin1String("SET"), Qt::CaseInsensitive) == 0) {
        const QString object = parts.object;
        if (object.contains(QLatin1String("MOD_USER#"))) {
            // A console answers a malformed module or button part as a bad
            // command; clients wait for that answer to fire their own handling.
            int module = -1;
            int button = -1;
            const bool ok =
                object.contains(QLatin1String("BUT#")) &&
                ParseIndex(CutObject(object, QStringLiteral("MOD_USER#"), QLatin1Char('.')), module) &&
                ParseIndex(CutObject(object, QStringLiteral("BUT#"), QLatin1Char('.')), button);
            if (!ok) {
                reply = QStringLiteral("INVALID COMMAND");
            } else {
                TAxiaButton changed;
                bool apply = false;
                {
                    std::lock_guard<std::mutex> g(FModulesLock);
                    const auto m = FModules.find(module);
                    TAxiaButton* b = m == FModules.end() ? nullptr : m->second.Button(button);
                    if (m == FModules.end()) {
                        reply = QStringLiteral("UNKNOWN DEVICE");
                    } else if (b == nullptr) {
                        reply = QStringLiteral("UNKNOWN BUTTON");
                    } else {
                        try {
                            ApplyButtonParameters(b->properties, params);
                            b->assigned = true;
                            changed = *b;
                            apply = true;
                            reply.clear();
                        } catch (...) {
                            lumetra::ReportFailure(QStringLiteral("emulator: button update"));
                            reply = QStringLiteral("INVALID COMMAND");
                        }
                    }
                }
                if (apply)
                    RaiseAppearance(module, button, changed);
            }
        } else if (!object.isEmpty()) {
            // A console answers a SET of an object it does not have (a
            // fader, on this console of buttons only) as it answers a GET.
            reply = QStringLiteral("ACK $STATUS=UNKNOWN_OBJECT");
        }
    } else if (parts.verb.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0) {
        reply = QStringLiteral("ACK $STATUS=UNKNOWN_OBJECT");
        const QString whole = line.trimmed();
        auto is = [&](const char* s) { return whole.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
        // The marker is spelt as consoles spell it (clients compare it as
        // it is), and an empty list is an empty element.
        if (is("Get Appcontrol ShowProfList"))
            reply = QStringLiteral("INDI AppControl ShowProfList=%BeginEncap%\r\n<list/>\r\n%EndEncap%");
        else if (is("Get AppControl FaderList"))
            reply = QStringLiteral("INDI AppControl FaderList=[]");
        else if (is("Get Appcontrol ShowProfStat"))
            reply = QStringLiteral("INDI AppControl ShowProfStat=READY");
        else if (is("GET SUPV STATE"))
            // The address the client reached: one that adopts it reconnects
            // to the same place.
            reply = QStringLiteral("INDI supv STATE=WORKING,device_type=POWERSTATION,version=\"3.0.li\","
                                   "console_ip=\"%1\"")
                        .arg(localAddress.isEmpty() ? FFallbackIp : localAddress);
    } else if (parts.verb.compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) == 0) {
        reply.clear();
    }
    if (logging)
        FLog->AddLog(QStringLiteral("%1 > %2").arg(Now(), reply));
    return reply.toUtf8();
}

TAxia93ProtocolEmulator::TAxia93ProtocolEmulator(QString address, int port)
    : FAddress(std::move(address)), FPort(port),
      FLog(std::make_unique<TFileLogger>(QStringLiteral("logs/in-127.0.0.1-93"), QString(), false)) {
    FFallbackIp = FallbackIp(FAddress);
    FHostName = QHostInfo::localHostName();
    SetMaxClientsPerAddress(FMaxPerAddress);
    FTcp.SetHandler([this](TLineServer::Client& client, const QByteArray& line) {
        const TAnswer a = Answer(line, client.LocalAddress());
        if (a.send)
            client.WriteLine(a.reply);
        // A change reaches every client as one line, as a node announces it.
        if (!a.announce.isEmpty())
            FTcp.Broadcast(a.announce);
    });
}

TAxia93ProtocolEmulator::~TAxia93ProtocolEmulator() {
    SetActive(false);
}

void TAxia93ProtocolEmulator::SetMaxClientsPerAddress(int n) {
    if (FTcp.Listening())
        return; // the I/O thread reads the options
    FMaxPerAddress = std::max(n, 0);
    TLineServer::TOptions o =
        EmulatorOptions(QStringLiteral("Routing emulator"), kMaxClients, FMaxPerAddress);
    // A node answers a blank line with its error.
    o.deliverEmptyLines = true;
    FTcp.SetOptions(o);
}

void TAxia93ProtocolEmulator::SetActive(bool on) {
    if (on)
        FTcp.Start(FAddress, FPort);
    else
        FTcp.Stop();
    FActive = FTcp.Listening();
}

QString TAxia93ProtocolEmulator::SourceLine() const {
    return QStringLiteral("SRC 1 PSNM:\"%1\" FASM:1 RTPE:%2 RTPA:\"%3\" INGN:%4 SHAB:%5 NCHN:2 RTPP:240")
        .arg(FSource.name)
        .arg(FSource.rtpe)
        .arg(FSource.rtpa)
        .arg(FSource.ingn)
        .arg(FSource.shab);
}

QString TAxia93ProtocolEmulator::DestinationLine() const {
    return QStringLiteral("DST 1 NAME:\"%1\" ADDR:\"%2\" NCHN:2 LOAD:0 OUGN:%3")
        .arg(FDestination.name, FDestination.addr)
        .arg(FDestination.ougn);
}

TAxia93ProtocolEmulator::TAnswer TAxia93ProtocolEmulator::Route(const QString& verb, const QString& object,
                                                                const QString& remainder) {
    TAnswer a;
    a.send = true;
    a.reply = kBadCommand.toUtf8();
    const bool source = verb.compare(QLatin1String("SRC"), Qt::CaseInsensitive) == 0;
    // One source and one destination, numbered 1, as listed.
    if (object != QLatin1String("1"))
        return a;
    std::lock_guard<std::mutex> g(FNodeLock);
    if (TrimControl(remainder).isEmpty()) {
        a.reply = (source ? SourceLine() : DestinationLine()).toUtf8();
        return a;
    }
    // Settings are taken as a whole or not at all.
    TSource src = FSource;
    TDestination dst = FDestination;
    for (const QString& entry : SplitParams(remainder, QLatin1Char(' '), QLatin1Char(':'))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return a;
        const QString key = entry.left(eq).toUpper();
        const QString value = entry.mid(eq + 1).trimmed();
        int n = 0;
        if (key == QLatin1String("PSNM") && source && Printable(value, 64)) {
            src.name = value;
        } else if (key == QLatin1String("RTPA") && source && Printable(value, 64)) {
            src.rtpa = value;
        } else if (key == QLatin1String("RTPE") && source && SmallInt(value, 0, 1, n)) {
            src.rtpe = n;
        } else if (key == QLatin1String("SHAB") && source && SmallInt(value, 0, 1, n)) {
            src.shab = n;
        } else if (key == QLatin1String("INGN") && source && SmallInt(value, -1000, 1000, n)) {
            src.ingn = n;
        } else if (key == QLatin1String("NAME") && !source && Printable(value, 64)) {
            dst.name = value;
        } else if (key == QLatin1String("ADDR") && !source && Printable(value, 128)) {
            // "239.192.0.5 <Studio 1>": the part in angle brackets names the
            // stream and is not part of the address.
            const qsizetype bracket = value.indexOf(QLatin1Char('<'));
            dst.addr = (bracket < 0 ? value : value.left(bracket)).trimmed();
        } else if (key == QLatin1String("OUGN") && !source && SmallInt(value, -1000, 1000, n)) {
            // No gain control here: the gain stays as it is, and the answer says so.
        } else {
            return a;
        }
    }
    FSource = src;
    FDestination = dst;
    a.send = false;
    a.reply.clear();
    a.announce = (source ? SourceLine() : DestinationLine()).toUtf8();
    return a;
}

TAxia93ProtocolEmulator::TAnswer TAxia93ProtocolEmulator::Answer(const QByteArray& raw,
                                                                 const QString& localAddress) {
    const QString line = lumetra::net::DecodeLine(raw);
    const bool logging = FLog->ModeDebug();
    if (logging)
        FLog->AddLog(QStringLiteral("%1 [93] < %2").arg(Now(), line));
    const QString whole = TrimControl(line);
    const TAxiaLine parts = SplitLine(whole);
    TAnswer a;
    // LOGIN, with a password or without, in any letter case: never answered,
    // as a node does.
    if (parts.verb.compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) == 0) {
        if (logging)
            FLog->AddLog(QStringLiteral("%1 [93] > ").arg(Now()));
        return a;
    }
    auto is = [&](const char* s) { return whole.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    auto verbIs = [&](const char* s) {
        return parts.verb.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
    };
    a.send = true;
    // Anything else a node does not know, a blank line included, gets its
    // error: clients wait for it to fire their own handling.
    QString reply = kBadCommand;
    if (is("SET"))
        reply = QStringLiteral(
            "SET LWS_802_1p_TAGE:1 LWS_802_1p_VLAN:0 LWS_802_1Q_PRIO:6 RTP_802_1p_TAGE:0 "
            "RTP_802_1p_VLAN:0 RTP_802_1Q_PRIO:5 RTP_IP_TOS:46 LWCLK_PRIO:0 "
            "LWCLK_ADDR:\"239.192.255.1\" IPCLK_ADDR:\"239.192.255.2\" ADIP:\"239.192.255.3\" RTPP:0");
    // The counts agree with the one source and one destination listed below.
    else if (is("VER"))
        reply = QStringLiteral("VER LWRP:1.1 DEVN:\"RA_Rizora\" SYSV:3.0.1i NSRC:1 NDST:1 NGPI:0 NGPO:0");
    else if (is("IP"))
        // The address the client reached: one that adopts it reconnects to the same place.
        reply = QStringLiteral("IP address %1 netmask 255.255.255.0 gateway 0.0.0.0 hostname %2")
                    .arg(localAddress.isEmpty() ? FFallbackIp : localAddress, FHostName);
    else if (is("SRC") || is("DST")) {
        std::lock_guard<std::mutex> g(FNodeLock);
        reply = QStringLiteral("BEGIN\r\n%1\r\nEND").arg(is("SRC") ? SourceLine() : DestinationLine());
    } else if (is("MTR"))
        reply = QStringLiteral("BEGIN\r\nEND");
    else if (verbIs("SRC") || verbIs("DST")) {
        a = Route(parts.verb, parts.object, parts.remainder);
        reply = QString::fromUtf8(a.send ? a.reply : a.announce);
    }
    if (logging)
        FLog->AddLog(QStringLiteral("%1 [93] > %2").arg(Now(), reply));
    if (a.send)
        a.reply = reply.toUtf8();
    return a;
}

QByteArray TAxia93ProtocolEmulator::HandleLine(const QByteArray& line, bool& send,
                                               const QString& localAddress) {
    const TAnswer a = Answer(line, localAddress);
    send = a.send || !a.announce.isEmpty();
    return a.send ? a.reply : a.announce;
}
