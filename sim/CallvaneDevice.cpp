/*
 * Simulates a telephone controller on UDP. Arriving datagrams are inflated and split into
 * fixed-size records that update a list of line states, and every change goes back as a deflated
 * state record to the last sender, at the spec's txPort. listen() must succeed before anything is
 * sent, and nothing goes out until some client has spoken. Two timers add life: a 100 ms level
 * report while any line is busy and, after animate(), a 500 ms tick that drops unanswered calls
 * and now and then rings an idle line with a sample caller. Control commands edit the same lines
 * and announce each change the same way.
 */
#include "CallvaneDevice.h"

#include "CallvaneRecord.h"

#include <QUdpSocket>

using namespace lumetra::callvane;

namespace lumetra::sim {
namespace {
constexpr int kLevelMs = 100;
constexpr int kAnimateMs = 500;
// An incoming call nobody answers is given up by the caller.
constexpr int kRingForMs = 45000;

struct Caller {
    const char* number;
    const char* first;
    const char* last;
    const char* city;
    const char* message;
};
const Caller kCallers[] = {
    {"0478112233", "Jean", "Martin", "Lyon", "<b>Jean</b> de Lyon, au sujet du match"},
    {"0611223344", "Claire", "Dubois", "Nantes", "Claire veut parler de la m\u00e9t\u00e9o"},
    {"0145678910", "Ahmed", "Benali", "Paris", "<i>Habitu\u00e9</i> : jeu de midi"},
    {"0387654321", "Sophie", "Lef\u00e8vre", "Metz", "T\u00e9moin de l'accident sur l'A31"},
    {"0556123456", "Luc", "Moreau", "Bordeaux", "D\u00e9dicace pour sa m\u00e8re"},
};

// Only lines in these three statuses carry audio, so only they get moving levels; every other line
// reads -40.
bool Busy(int code) {
    const TPhoneStatus s = StatusFromCode(code);
    return s == psONAIR || s == psPRETALK || s == psHOLD;
}
} // namespace

CallvaneDevice::CallvaneDevice(const CallvaneSpec& spec, QObject* parent)
    : QObject(parent), FSpec(spec), FLevels(this), FAnimate(this) {
    // At most 16 lines, and a negative count gives none; line n is stored at FLines[n - 1].
    for (int i = 0; i < qBound(0, spec.lines, 16); ++i)
        FLines.append(Line{});
    FLevels.setInterval(kLevelMs);
    connect(&FLevels, &QTimer::timeout, this, [this] { levelsTick(); });
    FAnimate.setInterval(kAnimateMs);
    connect(&FAnimate, &QTimer::timeout, this, [this] { animateTick(); });
}

CallvaneDevice::~CallvaneDevice() = default;

bool CallvaneDevice::listen(QString* error) {
    FSocket = new QUdpSocket(this);
    if (!FSocket->bind(FSpec.address, FSpec.rxPort)) {
        *error = QStringLiteral("callvane %1:%2: %3")
                     .arg(FSpec.address.toString())
                     .arg(FSpec.rxPort)
                     .arg(FSocket->errorString());
        return false;
    }
    connect(FSocket, &QUdpSocket::readyRead, this, [this] { readPending(); });
    FLevels.start();
    return true;
}

void CallvaneDevice::animate(quint32 seed, int speedup) {
    FRandom.seed(seed);
    FSpeedup = qMax(1, speedup);
    // The first generated call comes after 5 s of simulated time. Example: speedup 5 gives 1000
    // ms, which is two ticks of FAnimate.
    FNextCallMs = 5000 / FSpeedup;
    FAnimate.start();
}

QString CallvaneDevice::endpointLine() const {
    return QStringLiteral("listening callvane %1:%2 answers-on %3 lines %4")
        .arg(FSpec.address.toString())
        .arg(FSpec.rxPort)
        .arg(FSpec.txPort)
        .arg(FLines.size());
}

void CallvaneDevice::readPending() {
    while (FSocket->hasPendingDatagrams()) {
        QHostAddress from;
        // pendingDatagramSize() is -1 when no datagram is waiting; qMax keeps the buffer size at
        // zero in that case.
        QByteArray data(int(qMax<qint64>(0, FSocket->pendingDatagramSize())), Qt::Uninitialized);
        const qint64 n = FSocket->readDatagram(data.data(), data.size(), &from);
        if (n < 0)
            continue;
        data.truncate(n);
        ++FReceived;
        QByteArray raw;
        // Inflated output is bounded by kMaxRecordsPerDatagram records. A datagram that fails to
        // inflate is counted in FReceived but otherwise ignored, and its sender does not become
        // the client.
        if (!Inflate(data, kRecordSize * kMaxRecordsPerDatagram, &raw))
            continue;
        FClient = from;
        // A silent controller still records its client, so answers go to the right address once
        // setSilent(false) is called.
        if (FSilent)
            continue;
        // Trailing bytes too short to form a whole record are dropped.
        for (int at = 0; at + kRecordSize <= raw.size(); at += kRecordSize)
            handle(raw.mid(at, kRecordSize));
    }
}

void CallvaneDevice::handle(const QByteArray& r) {
    const int command = CommandOf(r);
    // Line and state are read as unsigned bytes, so both fall in 0..255.
    const int lineNo = static_cast<unsigned char>(r[off::Line]);
    const int code = static_cast<unsigned char>(r[off::State]);
    auto text = [&](int offset, int size) { return TrimmedText(r.constData() + offset, size); };
    switch (command) {
    // Polls and state queries get the line count followed by one state record per line, all in one
    // datagram.
    case cmdPoll:
    case cmdLineState: {
        QList<QByteArray> out{countRecord()};
        out += allStates();
        sendRecords(out);
        return;
    }
    case cmdAskLineCount:
        sendRecords({countRecord()});
        return;
    case cmdCommit:
        return; // confirms the 13 just handled
    default:
        break;
    }
    // Only the commands below name a line; a line number outside 1..line count is ignored without
    // a reply.
    if (!validLine(lineNo))
        return;
    Line& l = FLines[lineNo - 1];
    switch (command) {
    case cmdCall: {
        // A call placed from the tablet (flag 1 with a manual number from the
        // dial pad, or a redial of the line's caller).
        const QString number = text(off::TelPerso, off::TextSize);
        if (r[off::Selector] == 1 && !number.isEmpty()) {
            l.number = number;
            l.message = text(off::Message, off::MessageSize);
            l.fields = QStringList{QString(), QString(), QString(), QString()};
        }
        // A call with state code 10 is stored as 11; any other code is kept as sent.
        l.state = code == 10 ? 11 : code;
        break;
    }
    case 0: // a status change without a call (ready, empty)
        l.number = text(off::TelPerso, off::TextSize);
        l.state = code;
        break;
    case cmdDrop:
        // Drop resets the whole line, including number, fields, message, level and ringing time.
        l = Line{};
        break;
    case cmdHold:
        l.state = 1;
        break;
    case cmdOnAir:
        l.state = 2;
        break;
    case cmdPretalk:
        l.state = 3;
        break;
    case cmdAccept:
        // Accept with code 2 gives state 14, and any other code gives 11; the ringing time
        // restarts at zero either way.
        l.state = code == 2 ? 14 : 11;
        l.ringingMs = 0;
        break;
    case cmdClear:
        // Clear with code 255 keeps a number and a message on the line under state 255; any other
        // code empties the line.
        if (code == 255) {
            l.number = text(off::TelPerso, off::TextSize);
            l.message = text(off::Message, off::MessageSize);
            l.state = 255;
        } else {
            l = Line{};
        }
        break;
    default:
        return;
    }
    // Every line command handled here answers with that line's state record, even when nothing
    // changed.
    changed(lineNo);
}

QByteArray CallvaneDevice::countRecord() const {
    QByteArray r = NewRecord(cmdLineCount, 0, 0, 0);
    r[off::LineCount] = static_cast<char>(FLines.size());
    return r;
}

QByteArray CallvaneDevice::stateRecord(int n) const {
    const Line& l = FLines[n - 1];
    // Selector is set to 1, the same value that handle() reads on cmdCall.
    QByteArray r = NewRecord(cmdLineState, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(l.state));
    r[off::Selector] = 1;
    PutText(r, off::TelPerso, off::TextSize, l.number);
    // Up to four fields are written, each TextSize bytes after the last, starting at Champs1; a
    // shorter list leaves the remaining fields as NewRecord made them.
    for (int i = 0; i < 4 && i < l.fields.size(); ++i)
        PutText(r, off::Champs1 + i * off::TextSize, off::TextSize, l.fields[i]);
    PutText(r, off::Message, off::MessageSize, l.message);
    return r;
}

QList<QByteArray> CallvaneDevice::allStates() const {
    QList<QByteArray> out;
    for (int n = 1; n <= FLines.size(); ++n)
        out << stateRecord(n);
    return out;
}

void CallvaneDevice::sendRecords(const QList<QByteArray>& records) {
    // Nothing is sent before a client has spoken, while the controller is silent, or before
    // listen() has created the socket.
    if (FClient.isNull() || FSilent || !FSocket)
        return;
    QByteArray raw;
    for (const QByteArray& r : records)
        raw += r;
    FSocket->writeDatagram(Deflate(raw), FClient, FSpec.txPort);
}

void CallvaneDevice::changed(int n) {
    sendRecords({stateRecord(n)});
}

void CallvaneDevice::levelsTick() {
    bool any = false;
    std::uniform_int_distribution<int> step(-6, 6);
    for (Line& l : FLines) {
        if (!Busy(l.state)) {
            l.level = -40;
            continue;
        }
        // A line that has just become busy (level below -35) restarts at -18 dB, then moves by up
        // to 6 dB per tick, held within -40..-3. Example: -18 with a step of +4 gives -14.
        any = true;
        // Speech wanders around -15 dB with syllable-sized jumps.
        l.level = qBound(-40, (l.level < -35 ? -18 : l.level) + step(FRandom), -3);
    }
    // No level record is sent while every line is idle.
    if (!any)
        return;
    QByteArray r = NewRecord(cmdLevels, 0, 0, 0);
    for (int k = 1; k <= FLines.size(); ++k)
        r[k == 1 ? off::Level1 : off::LevelBase + k] = static_cast<char>(FLines[k - 1].level);
    sendRecords({r});
}

void CallvaneDevice::animateTick() {
    for (int n = 1; n <= FLines.size(); ++n) {
        Line& l = FLines[n - 1];
        if (l.state != 7)
            continue;
        // Ringing time counts simulated time. Example: with speedup 3 each 500 ms tick adds 1500
        // ms, so the call is dropped after 30 ticks (15 s) instead of 90.
        l.ringingMs += kAnimateMs * FSpeedup;
        if (l.ringingMs >= kRingForMs)
            hangup(n);
    }
    // The countdown subtracts real milliseconds; the speedup was applied when the wait was drawn.
    FNextCallMs -= kAnimateMs;
    if (FNextCallMs > 0)
        return;
    // The next wait (20 to 40 s of simulated time) is drawn before looking for an idle line, so
    // when every line is busy the generator still waits a full interval.
    FNextCallMs = std::uniform_int_distribution<int>(20000, 40000)(FRandom) / FSpeedup;
    QList<int> idle;
    for (int n = 1; n <= FLines.size(); ++n)
        if (FLines[n - 1].state == 0)
            idle << n;
    if (idle.isEmpty())
        return;
    const int n = idle[std::uniform_int_distribution<int>(0, int(idle.size()) - 1)(FRandom)];
    const Caller& c = kCallers[std::uniform_int_distribution<int>(0, std::size(kCallers) - 1)(FRandom)];
    // One caller in five withholds the number.
    const bool hidden = std::uniform_int_distribution<int>(0, 4)(FRandom) == 0;
    Line& l = FLines[n - 1];
    l.state = 7;
    l.number = hidden ? QString() : QString::fromUtf8(c.number);
    l.fields = {QStringLiteral("N:") + QString::fromUtf8(c.first),
                QStringLiteral("P:") + QString::fromUtf8(c.last),
                QStringLiteral("V:") + QString::fromUtf8(c.city), QString()};
    l.message = hidden ? QString() : QString::fromUtf8(c.message);
    l.ringingMs = 0;
    changed(n);
}

QString CallvaneDevice::ring(int n, const QString& number, const QString& name) {
    if (!validLine(n))
        return QStringLiteral("ERROR no line %1").arg(n);
    Line& l = FLines[n - 1];
    // ring overwrites whatever the line held, even a call that is on air.
    l = Line{};
    l.state = 7;
    l.number = number;
    const QStringList parts = name.split(' ', Qt::SkipEmptyParts);
    // The first word of NAME goes to the N: field and the rest, rejoined with single spaces, to
    // P:. Example: "A B C" gives N:A and P:B C.
    l.fields = {parts.value(0).isEmpty() ? QString() : QStringLiteral("N:") + parts.value(0),
                parts.size() > 1 ? QStringLiteral("P:") + parts.mid(1).join(' ') : QString(), QString(),
                QString()};
    l.message = name.isEmpty() ? QString() : QStringLiteral("<b>%1</b> appelle").arg(name);
    changed(n);
    return QStringLiteral("OK line %1 rings").arg(n);
}

QString CallvaneDevice::hangup(int n) {
    if (!validLine(n))
        return QStringLiteral("ERROR no line %1").arg(n);
    FLines[n - 1] = Line{};
    changed(n);
    return QStringLiteral("OK line %1 hung up").arg(n);
}

QString CallvaneDevice::dtmf(int n, QChar digit) {
    if (!validLine(n))
        return QStringLiteral("ERROR no line %1").arg(n);
    // DTMF and error records are sent once and change no line state.
    QByteArray r = NewRecord(cmdDtmf, 0, static_cast<uint8_t>(n), 0);
    PutText(r, off::Dtmf, 1, QString(digit));
    sendRecords({r});
    return QStringLiteral("OK");
}

QString CallvaneDevice::error(int n, const QString& text) {
    if (!validLine(n))
        return QStringLiteral("ERROR no line %1").arg(n);
    QByteArray r = NewRecord(cmdError, 0, static_cast<uint8_t>(n), 0);
    PutText(r, off::Message, off::MessageSize, text);
    sendRecords({r});
    return QStringLiteral("OK");
}

QString CallvaneDevice::instantMessage(const QString& text) {
    QByteArray r = NewRecord(cmdInstantMsg, 0, 0, 0);
    PutText(r, off::Message, off::MessageSize, text);
    sendRecords({r});
    return QStringLiteral("OK");
}

QString CallvaneDevice::setState(int n, int code, const QString& number) {
    // The code must fit the single byte that stateRecord writes it into; an empty NUMBER keeps the
    // number the line already has.
    if (!validLine(n) || code < 0 || code > 255)
        return QStringLiteral("ERROR bad line or state");
    Line& l = FLines[n - 1];
    l.state = code;
    if (!number.isEmpty())
        l.number = number;
    changed(n);
    return QStringLiteral("OK");
}

} // namespace lumetra::sim
