/*
 * Simulates a Voco 8 voice processor that speaks a line protocol through a LineEndpoint. It holds
 * presets with uids 1..12 and one on-air preset uid per processor, and three processors are set
 * up. A client must LOGIN with credentials() before it can list licences or presets, read or set a
 * processor's on-air preset, or subscribe to it. Changes are broadcast to clients tagged for that
 * processor. The FSilent, FSlowMs and FRefuseLogin fields make the device drop, delay or refuse
 * replies. FReceived, FRecalls and FLogins record what clients sent.
 */
#include "VocoDevice.h"

#include <QRegularExpression>
#include <QTimer>

namespace lumetra::sim {

namespace {
// A client subscribed to processor 2 carries the tag "onair-2", and notify(2) broadcasts only to
// that tag.
const QByteArray kSubscriptionTag = "onair-";
// FReceived stops growing once it holds this many lines.
constexpr int kMaxReceived = 10000;
} // namespace

VocoDevice::VocoDevice(QHostAddress address, quint16 port, QObject* parent)
    : QObject(parent), FEndpoint(std::move(address), port, this) {
    const char* names[] = {"Natural Voice",     "Warm Talk",    "Bright Presence", "Night Whisper",
                           "Sports Shout",      "News Anchor",  "Phone Guest",     "De-ess Heavy",
                           "Broadcast Classic", "Podcast Soft", "Radio Drama",     "Flat"};
    // Preset uids run from 1 to 12 in the order of names.
    int uid = 1;
    for (const char* n : names)
        FPresets.insert(uid++, QString::fromLatin1(n));
    // Two simulated units side by side should not show the same presets.
    const int octet = int(FEndpoint.address().toIPv4Address() & 0xFF);
    FOnAir = {QString::number(1 + octet % 4), QStringLiteral("6"), QString::number(2 + octet % 3)};
    FEndpoint.setConnectHandler([this](LineEndpoint::Client c) { onConnect(c); });
    FEndpoint.setLineHandler([this](LineEndpoint::Client c, const QByteArray& l) { onLine(c, l); });
    // The device ends a command at the LF and keeps a CR before it as part of
    // the command, so a client that sends CR LF is refused as the real unit
    // refuses it.
    FEndpoint.setKeepCarriageReturn(true);
}

void VocoDevice::reply(LineEndpoint::Client c, const QList<QByteArray>& lines) {
    if (FSilent)
        return;
    // FSilent drops every reply. With FSlowMs set, each reply is delayed by that time, and
    // hasClient drops any reply whose client disconnected while it waited.
    if (FSlowMs <= 0) {
        FEndpoint.send(c, lines);
        return;
    }
    // Replies keep their order: each waits the same time after its request.
    QTimer::singleShot(FSlowMs, Qt::PreciseTimer, this, [this, c, lines] {
        if (FEndpoint.hasClient(c))
            FEndpoint.send(c, lines);
    });
}

void VocoDevice::onConnect(LineEndpoint::Client c) {
    // Any login left over for this client handle is cleared, and it is forgotten when the client
    // object is destroyed. Each new connection therefore starts logged out.
    FLoggedIn.remove(c);
    connect(c, &QObject::destroyed, this, [this, c] { FLoggedIn.remove(c); });
    reply(c, {"+Welcome to VOCO 8 (simulated)", "READY"});
}

void VocoDevice::notify(int processor) {
    // The uid is zero-padded to four digits. For example, processor 2 on uid 6 sends
    // "!CH2.PRESET.ONAIRID=0006". processor must already be in range, because it indexes FOnAir.
    const QByteArray line = QStringLiteral("!CH%1.PRESET.ONAIRID=%2")
                                .arg(processor)
                                .arg(FOnAir[processor - 1].toInt(), 4, 10, QLatin1Char('0'))
                                .toLatin1();
    if (!FSilent)
        FEndpoint.broadcast(line, kSubscriptionTag + QByteArray::number(processor));
}

bool VocoDevice::changePreset(int processor, const QString& uid) {
    // The uid is stored in normal form, so "07" becomes "7". Unlike a client's set command, this
    // notifies subscribers even when the preset was already on air.
    if (processor < 1 || processor > FOnAir.size() || !FPresets.contains(uid.toInt()))
        return false;
    FOnAir[processor - 1] = QString::number(uid.toInt());
    notify(processor);
    return true;
}

void VocoDevice::onLine(LineEndpoint::Client c, const QByteArray& raw) {
    const QString line = QString::fromUtf8(raw);
    // Every line is recorded, including empty ones and those sent before login, up to
    // kMaxReceived.
    if (FReceived.size() < kMaxReceived)
        FReceived.append(raw);
    if (line.isEmpty())
        return;
    if (line.startsWith(QLatin1String("LOGIN "))) {
        // The text after "LOGIN " must equal credentials() exactly. A failed login also logs out a
        // client that had logged in before, and FRefuseLogin makes every login fail.
        const bool ok = !FRefuseLogin && line.mid(6) == credentials();
        if (ok) {
            FLoggedIn.insert(c);
            ++FLogins;
        } else {
            FLoggedIn.remove(c);
        }
        reply(c, {ok ? "OK" : "NOT OK"});
        return;
    }
    if (!FLoggedIn.contains(c)) {
        reply(c, {"ERROR login required"});
        return;
    }
    if (line == QLatin1String("LIC.LIST?")) {
        QList<QByteArray> out;
        for (int i = 1; i <= FOnAir.size(); ++i)
            out << QStringLiteral("+VOCO8 CH%1 SN:V8-2231-%2").arg(i).arg(40 + i).toLatin1();
        out << "+DANTE 8x8"
            << "OK";
        reply(c, out);
        return;
    }
    if (line == QLatin1String("PRESET.LISTID?")) {
        QList<QByteArray> out;
        for (auto it = FPresets.cbegin(); it != FPresets.cend(); ++it)
            out << QStringLiteral("PRE %1 %2").arg(it.key(), 8).arg(it.value()).toUtf8();
        out << "OK";
        reply(c, out);
        return;
    }
    // "!" subscribes, "?" reads and "=" sets, for example "CH2.PRESET.ONAIRID=7". A line that
    // still ends in its kept CR does not match, so it is answered as an unknown command.
    static const QRegularExpression chRe(QStringLiteral("^CH(\\d+)\\.PRESET\\.ONAIRID([!?=])(\\d*)$"));
    const QRegularExpressionMatch m = chRe.match(line);
    if (!m.hasMatch()) {
        reply(c, {"ERROR unknown command"});
        return;
    }
    const int ch = m.captured(1).toInt();
    if (ch < 1 || ch > FOnAir.size()) {
        reply(c, {"ERROR no such channel"});
        return;
    }
    const QString op = m.captured(2);
    if (op == QLatin1String("!")) {
        FEndpoint.setTag(c, kSubscriptionTag + QByteArray::number(ch), true);
        reply(c, {QStringLiteral("*CH%1.PRESET.ONAIRID SUBSCRIBED").arg(ch).toLatin1()});
    } else if (op == QLatin1String("?")) {
        reply(c, {QStringLiteral("CH%1.PRESET.ONAIRID=%2").arg(ch).arg(FOnAir[ch - 1]).toLatin1(), "OK"});
    } else {
        // The recall is counted before the uid is checked, so a refused set still counts.
        ++FRecalls[ch];
        bool ok = false;
        const int uid = m.captured(3).toInt(&ok);
        if (!ok || !FPresets.contains(uid)) {
            reply(c, {"ERROR unknown preset"});
            return;
        }
        // OK goes out before the change notice. A subscribed client that sent the set therefore
        // sees OK first and then the "!" line. Setting the preset that is already on air sends no
        // notice.
        reply(c, {"OK"});
        if (FOnAir[ch - 1] != QString::number(uid)) {
            FOnAir[ch - 1] = QString::number(uid);
            notify(ch);
        }
    }
}

} // namespace lumetra::sim
