/*
 * Encodes and decodes the controller's fixed-size little-endian records and the raw DEFLATE
 * datagrams that carry them, with no state shared between calls. Incoming data goes through
 * ParseDatagram, which inflates under a size cap, cuts the result into whole records and hands
 * each to DecodeRecord; that reads the common header and then only the fields its command carries,
 * using TrimmedText, StripMarkup and CallerText. Outgoing records start from NewRecord's
 * zero-filled header, get their selector and texts from the Build* functions via PutText, and are
 * compressed with Deflate. StatusFromCode and CodeFromStatus are not exact inverses: psReady is
 * sent as 0, which reads back as psEmpty.
 */
#include "CallvaneRecord.h"

#include "Cp1252.h"

#include <cstring>
#include <zlib.h>

namespace lumetra::callvane {
namespace {

// Assembles the value from the highest byte down, so byte 0 ends in the low bits: bytes 20 00 00
// 00 give 32, and FF FF FF FF give -1.
int32_t ReadInt32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<int32_t>(v);
}

// Writes the lowest byte first, mirroring ReadInt32: 2 becomes 02 00 00 00.
void WriteInt32(char* p, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i, v >>= 8)
        p[i] = static_cast<char>(v & 0xFF);
}

// Replaces the marked-up message of an incoming call whose selected number is empty.
const QString kUnidentified = QStringLiteral("Appel Entrant Non Identifi\u00e9...");

} // namespace

// Several wire codes collapse onto one status, and any undefined code maps to psEmpty exactly as 0
// does, so a caller cannot tell the two apart.
TPhoneStatus StatusFromCode(int code) {
    switch (code) {
    case 0:
        return psEmpty;
    case 1:
        return psHOLD;
    case 2:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
        return psONAIR;
    case 3:
    case 11:
    case 12:
    case 13:
        return psPRETALK;
    case 5:
        return psCALLING;
    case 7:
        return psINCOMING_CALL;
    case 37:
        return psERROR;
    case 255:
        return psLOCKED;
    default:
        return psEmpty;
    }
}

// Each status gets one code that StatusFromCode maps back to that status, except psReady, which
// shares 0 with psEmpty.
uint8_t CodeFromStatus(TPhoneStatus status) {
    switch (status) {
    case psONAIR:
        return 2;
    case psPRETALK:
        return 3;
    case psHOLD:
        return 1;
    case psINCOMING_CALL:
        return 7;
    case psLOCKED:
        return 255;
    case psERROR:
        return 37;
    case psCALLING:
        return 5;
    case psEmpty:
    case psReady:
    default:
        return 0;
    }
}

// Bytes up to 32 cover both NUL padding and spaces; a field that is all padding ends with b equal
// to e and decodes to an empty string, and "  12" followed by NULs gives "12".
QString TrimmedText(const char* data, int size) {
    int b = 0, e = size;
    while (b < e && static_cast<unsigned char>(data[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(data[e - 1]) <= 32)
        --e;
    return cp1252::Decode(data + b, e - b);
}

// "a<b>c</b>" gives "ac"; "x>y<z" is left as it is, because its "<" has no ">" after it.
QString StripMarkup(const QString& html) {
    QString s = html;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = s.indexOf(u'<', from);
        if (open < 0)
            break;
        const qsizetype close = s.indexOf(u'>', open);
        if (close < 0)
            break; // no tag closes it: the rest is text
        // Removes the tag together with both of its brackets.
        s.remove(open, close - open + 1);
        // The search restarts at the removal point, because the text after the tag has moved
        // there; adjacent tags such as "<b><i>" both go.
        from = open;
    }
    return s;
}

QString CallerText(const QString& c1, const QString& c2, const QString& c3, const QString& c4) {
    // A field of two characters or fewer contributes nothing, so four empty fields still yield
    // seven spaces; "1:Jean" contributes "Jean".
    auto body = [](const QString& f) { return f.size() > 2 ? f.mid(2) : QString(); };
    QString s = body(c1) + QStringLiteral("  ") + body(c2) + QStringLiteral("  ") + body(c3) +
                QStringLiteral("  ") + body(c4) + QStringLiteral(" ");
    s.remove(QChar(0x00A4));
    return s;
}

// Selector 2 picks telProf and 3 picks telPort; every other value, 0 and 1 included, falls back to
// telPerso.
QString TLineState::CurrentNumber() const {
    if (selector == 2)
        return telProf;
    if (selector == 3)
        return telPort;
    return telPerso;
}

// Needs kRecordSize readable bytes at d. Command and line are read for every record; a command
// with no case here leaves every other field at its default.
TRecord DecodeRecord(const char* d) {
    TRecord r;
    r.command = ReadInt32(d + off::Command);
    r.line = static_cast<uint8_t>(d[off::Line]);
    switch (r.command) {
    case cmdLineState: {
        TLineState& s = r.lineState;
        s.state = static_cast<uint8_t>(d[off::State]);
        s.selector = static_cast<uint8_t>(d[off::Selector]);
        s.telPerso = TrimmedText(d + off::TelPerso, off::TextSize);
        s.telProf = TrimmedText(d + off::TelProf, off::TextSize);
        s.telPort = TrimmedText(d + off::TelPort, off::TextSize);
        // The four caller fields sit at offsets 203, 267, 331 and 395, each 64 bytes wide.
        for (int i = 0; i < 4; ++i)
            s.champs[i] = TrimmedText(d + off::Champs1 + i * off::TextSize, off::TextSize);
        // Must come after the loop, since it is built from the trimmed fields.
        s.auditeur = CallerText(s.champs[0], s.champs[1], s.champs[2], s.champs[3]);
        s.messageHTM = TrimmedText(d + off::Message, off::MessageSize);
        s.messageCLR = StripMarkup(s.messageHTM);
        s.recallId = ReadInt32(d + off::RecallId);
        // The byte is read as signed, so 0xF6 becomes -10.
        s.attenuation = static_cast<int8_t>(d[off::Attenuation]);
        // An unidentified caller still gets a line of text on the marked-up
        // side; the plain side keeps what the controller sent.
        if (s.state == 7 && s.CurrentNumber().isEmpty())
            s.messageHTM = kUnidentified;
        break;
    }
    case cmdLevels:
        r.levels[0] = static_cast<int8_t>(d[off::Level1]);
        for (int k = 2; k <= 16; ++k)
            r.levels[k - 1] = static_cast<int8_t>(d[off::LevelBase + k]);
        break;
    case cmdLineCount:
        // Read unsigned, so the count ranges from 0 to 255.
        r.lineCount = static_cast<unsigned char>(d[off::LineCount]);
        break;
    case cmdInstantMsg:
    case cmdError:
        // Both commands carry their text in the message area.
        r.text = TrimmedText(d + off::Message, off::MessageSize);
        break;
    case cmdDtmf:
        // A single byte decodes to a single character.
        r.dtmf = cp1252::Decode(d + off::Dtmf, 1).at(0);
        break;
    default:
        break;
    }
    return r;
}

// The cap is 1021 × 64 = 65344 bytes. If inflation fails, inflated stays false and records stays
// empty.
TParsed ParseDatagram(const QByteArray& datagram) {
    TParsed p;
    QByteArray raw;
    if (!Inflate(datagram, kRecordSize * kMaxRecordsPerDatagram, &raw))
        return p;
    p.inflated = true;
    // For 2100 inflated bytes, whole is 2 and droppedBytes is 2100 − 2042 = 58; the partial record
    // is not decoded.
    const int whole = static_cast<int>(raw.size()) / kRecordSize;
    p.droppedBytes = static_cast<int>(raw.size()) - whole * kRecordSize;
    p.records.reserve(whole);
    for (int i = 0; i < whole; ++i)
        p.records.push_back(DecodeRecord(raw.constData() + i * kRecordSize));
    return p;
}

// Window bits of −15 select raw DEFLATE without a zlib header. Sizing the output with deflateBound
// lets one Z_FINISH call complete the stream; any failure returns an empty array.
QByteArray Deflate(const QByteArray& raw) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(static_cast<int>(deflateBound(&z, static_cast<uLong>(raw.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    // total_out is read before deflateEnd releases the stream state.
    const auto produced = static_cast<qsizetype>(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        return {};
    out.truncate(produced);
    return out;
}

// out is cleared first, so every false return leaves it empty. Because inflation is a single
// Z_FINISH call, a truncated stream or one that needs more room never reaches Z_STREAM_END.
bool Inflate(const QByteArray& compressed, int maxBytes, QByteArray* out) {
    out->clear();
    if (compressed.isEmpty())
        return false;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    // One byte of room past the cap tells a stream that fits from one that
    // would have grown beyond it.
    out->resize(maxBytes + 1);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = reinterpret_cast<Bytef*>(out->data());
    z.avail_out = static_cast<uInt>(out->size());
    const int rc = inflate(&z, Z_FINISH);
    const auto produced = static_cast<qsizetype>(z.total_out);
    inflateEnd(&z);
    // A stream that ends after exactly maxBytes + 1 bytes does reach Z_STREAM_END, and this size
    // check still rejects it.
    if (rc != Z_STREAM_END || produced > maxBytes) {
        out->clear();
        return false;
    }
    out->truncate(produced);
    return true;
}

// Zero-filled, so every field not written afterwards reads back as NUL padding, which TrimmedText
// removes. Bytes 6 and 8 stay zero.
QByteArray NewRecord(int32_t command, uint8_t flag, uint8_t line, uint8_t state) {
    QByteArray r(kRecordSize, '\0');
    WriteInt32(r.data() + off::Command, command);
    r[off::Flag] = static_cast<char>(flag);
    r[off::Line] = static_cast<char>(line);
    r[off::State] = static_cast<char>(state);
    return r;
}

// Cuts the encoded bytes to the field width; because cp1252 uses one byte per character, this is
// also a character limit. Any shorter text leaves the rest of the field as it was.
void PutText(QByteArray& record, int offset, int size, const QString& text) {
    const QByteArray bytes = cp1252::Encode(text).left(size);
    std::memcpy(record.data() + offset, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Flag 22 and state 23, with no line.
QByteArray BuildPoll() {
    return NewRecord(cmdPoll, 22, 0, 23);
}

QByteArray BuildCall(int line, TPhoneStatus requested, const TCallFields& f) {
    // The state byte is 2 when on air is requested and 10 for anything else.
    QByteArray r = NewRecord(cmdCall, 1, static_cast<uint8_t>(line), requested == psONAIR ? 2 : 10);
    r[off::Selector] = static_cast<char>(f.selector);
    PutText(r, off::TelPerso, off::TextSize, f.telPerso);
    PutText(r, off::TelProf, off::TextSize, f.telProf);
    PutText(r, off::TelPort, off::TextSize, f.telPort);
    for (int i = 0; i < 4; ++i)
        PutText(r, off::Champs1 + i * off::TextSize, off::TextSize, f.champs[i]);
    PutText(r, off::Message, off::MessageSize, f.messageHTM);
    return r;
}

// Command 2 for on air, pretalk and hold, 13 for locked, and 0 for every other status. Selector 1
// makes CurrentNumber on the receiving side read the number from TelPerso.
QByteArray BuildUpdate(int line, const QString& phoneNumber, TPhoneStatus status, const QString& message) {
    int32_t command = 0;
    if (status == psONAIR || status == psPRETALK || status == psHOLD)
        command = cmdCall;
    else if (status == psLOCKED)
        command = cmdClear;
    QByteArray r = NewRecord(command, 1, static_cast<uint8_t>(line), CodeFromStatus(status));
    r[off::Selector] = 1;
    // 7 × 64 = 448 bytes, covering offsets 11 to 458: the three numbers and the four caller
    // fields, ending just before Message at 459. The texts written afterwards overwrite the start
    // of their areas, and TrimmedText strips the remaining spaces.
    std::memset(r.data() + off::TelPerso, ' ', 7 * off::TextSize);
    std::memset(r.data() + off::Message, ' ', off::MessageSize);
    PutText(r, off::TelPerso, off::TextSize, phoneNumber);
    PutText(r, off::Message, off::MessageSize, message);
    return r;
}

QByteArray BuildAccept(int line, TPhoneStatus requested) {
    // Flag 0, unlike BuildCall's 1.
    return NewRecord(cmdAccept, 0, static_cast<uint8_t>(line), requested == psONAIR ? 2 : 10);
}

QByteArray BuildSimple(Command command, int line) {
    const auto l = static_cast<uint8_t>(line);
    switch (command) {
    case cmdDrop:
        return NewRecord(cmdDrop, 1, l, 0);
    case cmdHold:
        return NewRecord(cmdHold, 1, l, 0);
    case cmdOnAir:
        return NewRecord(cmdOnAir, 1, l, 2);
    case cmdPretalk:
        return NewRecord(cmdPretalk, 1, l, 11);
    case cmdClear:
        return NewRecord(cmdClear, 0, l, 0);
    case cmdPoll:
        return BuildPoll();
    default:
        // 11 and 32 from the poll thread, and anything else: no line, no flag.
        return NewRecord(command, 0, 0, 0);
    }
}

// Anything shorter than 4 bytes yields 0, which matches no Command value.
int32_t CommandOf(const QByteArray& record) {
    return record.size() >= 4 ? ReadInt32(record.constData()) : 0;
}

} // namespace lumetra::callvane
