#pragma once
// The Callvane controller's wire format: fixed 1021-byte little-endian
// records, each datagram one raw DEFLATE stream. Pure functions, no sockets,
// so that every offset and every malformed input is tested on its own.

#include "PhoneInterfaces.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace lumetra::callvane {

constexpr int kRecordSize = 1021;
// A datagram never inflates past this many records; a larger stream is
// treated as one that does not inflate.
constexpr int kMaxRecordsPerDatagram = 64;

namespace off {
constexpr int Command = 0;   // int32
constexpr int Flag = 4;      // uint8
constexpr int Line = 5;      // uint8
constexpr int State = 7;     // uint8
constexpr int Level1 = 9;    // int8, command 33
constexpr int Selector = 10; // uint8: 2 TelProf, 3 TelPort, else TelPerso
constexpr int TelPerso = 11;
constexpr int TelProf = 75;
constexpr int TelPort = 139;
constexpr int Champs1 = 203; // Champs2..4 follow, 64 bytes apart
constexpr int TextSize = 64;
constexpr int Message = 459;
constexpr int MessageSize = 512;
constexpr int RecallId = 971;    // int32
constexpr int Attenuation = 975; // int8
constexpr int LineCount = 976;   // uint8, command 35
constexpr int Dtmf = 978;        // command 40
// Level of line k (2..16) is at 1000 + k; line 1's is at Level1.
constexpr int LevelBase = 1000;
} // namespace off

enum Command : int32_t {
    cmdPoll = 1,
    cmdCall = 2,
    cmdDrop = 3,
    cmdHold = 7,
    cmdOnAir = 10,
    cmdAskLineCount = 11,
    cmdCommit = 12,
    cmdClear = 13,
    cmdInstantMsg = 19,
    cmdAccept = 20,
    cmdPretalk = 21,
    cmdLineState = 32,
    cmdLevels = 33,
    cmdLineCount = 35,
    cmdError = 37,
    cmdDtmf = 40,
};

// The line status a received state code stands for; psEmpty for codes the
// controller does not define.
TPhoneStatus StatusFromCode(int code);
// The state code DoUpdate sends for a status.
uint8_t CodeFromStatus(TPhoneStatus status);

// Text of a field as received: Windows-1252, trimmed of codes up to 32 at
// both ends (spaces and the NUL padding).
QString TrimmedText(const char* data, int size);
// Markup removal: every "<...>" goes. Always ends: a "<" without a ">" after
// it is kept as text, a ">" before the first "<" is ordinary text.
QString StripMarkup(const QString& html);
// The caller text: the four caller fields, each without its first two
// characters (the "N:" style prefix), joined as "%s  %s  %s  %s ", with
// every currency sign removed.
QString CallerText(const QString& c1, const QString& c2, const QString& c3, const QString& c4);

// What a command-32 record says about one line, already decoded.
struct TLineState {
    uint8_t state = 0;
    uint8_t selector = 0;
    QString telPerso, telProf, telPort;
    std::array<QString, 4> champs;
    QString auditeur;
    QString messageHTM; // with the unidentified-caller text filled in
    QString messageCLR;
    int32_t recallId = 0;
    int8_t attenuation = 0;
    // The number the selector names.
    QString CurrentNumber() const;
};

struct TRecord {
    int32_t command = 0;
    uint8_t line = 0;
    TLineState lineState;            // 32
    std::array<int8_t, 16> levels{}; // 33: element k-1 for line k
    int lineCount = 0;               // 35
    QString text;                    // 19, 37
    QChar dtmf;                      // 40
};

// One record from exactly kRecordSize bytes.
TRecord DecodeRecord(const char* data);

struct TParsed {
    bool inflated = false;
    int droppedBytes = 0; // a trailing part shorter than a record
    std::vector<TRecord> records;
};
// Inflates one datagram and decodes its whole records.
TParsed ParseDatagram(const QByteArray& datagram);

// zlib's raw DEFLATE (no header), as the controller speaks it.
QByteArray Deflate(const QByteArray& raw);
// False when the stream is not valid raw DEFLATE, is cut short, or would
// grow past `maxBytes`.
bool Inflate(const QByteArray& compressed, int maxBytes, QByteArray* out);

// Record builders (kRecordSize bytes each).
QByteArray NewRecord(int32_t command, uint8_t flag, uint8_t line, uint8_t state);
void PutText(QByteArray& record, int offset, int size, const QString& text);
// The fields DoCall sends back: the line as the controller last described it.
struct TCallFields {
    uint8_t selector = 0;
    QString telPerso, telProf, telPort;
    std::array<QString, 4> champs;
    QString messageHTM;
};
QByteArray BuildPoll();
QByteArray BuildCall(int line, TPhoneStatus requested, const TCallFields& fields);
QByteArray BuildUpdate(int line, const QString& phoneNumber, TPhoneStatus status, const QString& message);
QByteArray BuildAccept(int line, TPhoneStatus requested);
// Drop, hold, on air, pretalk, clear, and the poll thread's 11 and 32.
QByteArray BuildSimple(Command command, int line);
// A record read back: command, flag, line, state (for tests and the simulator).
int32_t CommandOf(const QByteArray& record);

} // namespace lumetra::callvane
