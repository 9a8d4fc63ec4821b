/*
 * Tests the Callvane record layer with no network involved. Records are made with NewRecord,
 * filled by writing raw bytes at the off:: offsets, and read back through DecodeRecord. The Build*
 * helpers are checked byte by byte. ParseDatagram is fed deflated datagrams, including partial,
 * corrupt and oversized ones. Decoded records are then passed to TCallvaneLines::Apply to show how
 * a line-count record sizes the table and how later records update, skip or report lines. Text
 * crosses in Windows-1252 both ways.
 */
#include "CallvaneRecord.h"
#include "CallvaneLines.h"
#include "Cp1252.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace lumetra::callvane;

namespace {

// Only command, line and state vary; the second NewRecord argument is 0 in every record these
// tests build.
QByteArray Record(int32_t command, uint8_t line = 0, uint8_t state = 0) {
    return NewRecord(command, 0, line, state);
}

// No bounds check: offset plus length must stay inside the record. A char literal converted to
// QByteArray stops at its first NUL, so the embedded NULs in "  0102030405\0\0" are never copied.
void Put(QByteArray& r, int offset, const QByteArray& bytes) {
    std::memcpy(r.data() + offset, bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The size check is an EXPECT, not an ASSERT, so a wrong-sized record is reported but still handed
// to DecodeRecord.
TRecord Decode(const QByteArray& r) {
    EXPECT_EQ(r.size(), kRecordSize);
    return DecodeRecord(r.constData());
}

} // namespace

// Numbers lose surrounding spaces and trailing NULs, and the current number follows the selector:
// 3 here picks telPort, and 2 picks telProf in the redial test. The champs keep their prefixes
// while auditeur drops them, and messageCLR is messageHTM with its tags removed.
TEST(CallvaneRecord, LineStateFieldsAtTheirOffsets) {
    QByteArray r = Record(cmdLineState, 5, 7);
    r[off::Selector] = 3;
    Put(r, off::TelPerso, "  0102030405\0\0");
    Put(r, off::TelProf, "0611223344");
    Put(r, off::TelPort, " 0699887766 ");
    Put(r, off::Champs1, "N:Jean");
    Put(r, off::Champs1 + 64, "P:Martin");
    Put(r, off::Champs1 + 128, "V:Lyon\xA4");
    Put(r, off::Champs1 + 192, "X");
    Put(r, off::Message, "<b>Jean</b> appelle");
    Put(r, off::RecallId, QByteArray("\x39\x30\x00\x00", 4)); // 12345
    // The attenuation byte is signed: -6 stored as a char must decode as -6, not 250.
    r[off::Attenuation] = static_cast<char>(-6);

    const TRecord d = Decode(r);
    EXPECT_EQ(d.command, cmdLineState);
    EXPECT_EQ(d.line, 5);
    const TLineState& s = d.lineState;
    EXPECT_EQ(s.state, 7);
    EXPECT_EQ(s.selector, 3);
    EXPECT_EQ(s.telPerso, "0102030405");
    EXPECT_EQ(s.telProf, "0611223344");
    EXPECT_EQ(s.telPort, "0699887766");
    EXPECT_EQ(s.CurrentNumber(), "0699887766");
    EXPECT_EQ(s.champs[0], "N:Jean");
    EXPECT_EQ(s.champs[2], QString::fromUtf8("V:Lyon\u00a4")); // the field keeps its sign
    EXPECT_EQ(s.auditeur, QStringLiteral("Jean  Martin  Lyon   "));
    EXPECT_EQ(s.messageHTM, "<b>Jean</b> appelle");
    EXPECT_EQ(s.messageCLR, "Jean appelle");
    EXPECT_EQ(s.recallId, 12345);
    EXPECT_EQ(s.attenuation, -6);
}

// In these expectations each field loses its first two characters and any ¤ signs. The four fields
// are joined by two spaces, with one space after the last. So Jean, Martin, empty, empty gives
// "Jean  Martin     ", and "ab" or "a" leave nothing.
TEST(CallvaneRecord, CallerTextDropsPrefixesAndCurrencySigns) {
    EXPECT_EQ(CallerText("N:Jean", "P:Martin", "", ""), QStringLiteral("Jean  Martin     "));
    EXPECT_EQ(CallerText(QString::fromUtf8("N:\u00a4Jean\u00a4"), "ab", "a", "V:Nice"),
              QStringLiteral("Jean      Nice "));
}

// A tag is removed only when a '<' has a later '>'. A stray '>' before any '<' stays as text, and
// so does a '<' with no '>' after it. In "<<b>>x" the first '<' runs to the first '>', which
// leaves ">x". Unclosed input must not loop forever.
TEST(CallvaneRecord, MarkupRemovalAlwaysEnds) {
    const std::pair<QString, QString> cases[] = {
        {"<b>Jean</b> appelle", "Jean appelle"},
        {"plain", "plain"},
        {"a > b <i>c</i>", "a > b c"}, // ">" before the first "<"
        {"score 3<5", "score 3<5"},    // "<" with no ">" after it
        {"<b>x</b> then <unclosed", "x then <unclosed"},
        {"<<b>>x", ">x"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StripMarkup(in), out) << in.toStdString();
}

// State 7 with all three numbers empty gets the fixed unidentified-call text in messageHTM and an
// empty messageCLR.
TEST(CallvaneRecord, IncomingCallWithoutNumberGetsTheUnidentifiedText) {
    const TRecord d = Decode(Record(cmdLineState, 1, 7));
    EXPECT_EQ(d.lineState.messageHTM, QString::fromUtf8("Appel Entrant Non Identifi\u00e9..."));
    EXPECT_EQ(d.lineState.messageCLR, "");
    // A number, or another state, keeps the controller's message.
    QByteArray withNumber = Record(cmdLineState, 1, 7);
    Put(withNumber, off::TelPerso, "0102");
    EXPECT_EQ(Decode(withNumber).lineState.messageHTM, "");
    EXPECT_EQ(Decode(Record(cmdLineState, 1, 0)).lineState.messageHTM, "");
}

// Several codes share one status: 2, 14 and 20 map to psONAIR, and 3, 11 and 13 map to psPRETALK.
// 255 maps to psLOCKED, while 4 and 21 come back as psEmpty.
TEST(CallvaneRecord, StateCodesToStatus) {
    const std::pair<int, TPhoneStatus> cases[] = {
        {0, psEmpty},   {1, psHOLD},     {2, psONAIR},    {14, psONAIR},  {20, psONAIR},
        {3, psPRETALK}, {11, psPRETALK}, {13, psPRETALK}, {5, psCALLING}, {7, psINCOMING_CALL},
        {37, psERROR},  {255, psLOCKED}, {21, psEmpty},   {4, psEmpty},
    };
    for (const auto& [code, status] : cases)
        EXPECT_EQ(StatusFromCode(code), status) << code;
}

TEST(CallvaneRecord, LevelsOfLineOneAndOfTheOthers) {
    QByteArray r = Record(cmdLevels);
    r[9] = static_cast<char>(-3);
    for (int k = 2; k <= 16; ++k)
        r[1000 + k] = static_cast<char>(-k);
    r[1001] = static_cast<char>(-99); // not line 1's
    const TRecord d = Decode(r);
    EXPECT_EQ(d.levels[0], -3);
    for (int k = 2; k <= 16; ++k)
        EXPECT_EQ(d.levels[static_cast<size_t>(k - 1)], -k) << k;
}

// A character with no Windows-1252 byte, such as the CJK ideograph here, encodes as '?'. An error
// record's text is trimmed of its trailing space.
TEST(CallvaneRecord, TextIsWindows1252BothWays) {
    const QString text = QString::fromUtf8("\u20ac Caf\u00e9 \u2019 \u0152");
    const QByteArray bytes = lumetra::cp1252::Encode(text);
    EXPECT_EQ(bytes, QByteArray("\x80 Caf\xE9 \x92 \x8C"));
    EXPECT_EQ(lumetra::cp1252::Decode(bytes), text);
    EXPECT_EQ(lumetra::cp1252::Encode(QString::fromUtf8("\u4e2d")), "?");

    QByteArray r = Record(cmdError, 2);
    Put(r, off::Message, "\x80 r\xE9seau ");
    EXPECT_EQ(Decode(r).text, QString::fromUtf8("\u20ac r\u00e9seau"));
}

// Each builder is checked at four bytes: the command read by CommandOf, byte 4, byte 5 for the
// line and byte 7 for the state. One status can give different state bytes. psPRETALK is 10
// through BuildCall and BuildAccept, 11 through cmdPretalk, and 3 through BuildUpdate.
TEST(CallvaneRecord, BuiltRecordsCarryTheirFields) {
    struct Case {
        const char* what;
        QByteArray record;
        int command, flag, line, state;
    };
    TCallFields fields;
    fields.selector = 2;
    fields.telProf = "0611";
    fields.champs[1] = "P:Martin";
    // 600 characters overrun the 512 bytes checked at off::Message, so the builder must cut the
    // text rather than write into RecallId.
    fields.messageHTM = QString(600, u'x'); // longer than its field
    const Case cases[] = {
        {"poll", BuildPoll(), 1, 22, 0, 23},
        {"call on air", BuildCall(3, psONAIR, fields), 2, 1, 3, 2},
        {"call pretalk", BuildCall(3, psPRETALK, fields), 2, 1, 3, 10},
        {"drop", BuildSimple(cmdDrop, 6), 3, 1, 6, 0},
        {"hold", BuildSimple(cmdHold, 6), 7, 1, 6, 0},
        {"on air", BuildSimple(cmdOnAir, 6), 10, 1, 6, 2},
        {"pretalk", BuildSimple(cmdPretalk, 6), 21, 1, 6, 11},
        {"clear", BuildSimple(cmdClear, 3), 13, 0, 3, 0},
        {"accept pretalk", BuildAccept(4, psPRETALK), 20, 0, 4, 10},
        {"accept on air", BuildAccept(4, psONAIR), 20, 0, 4, 2},
        {"ask line count", BuildSimple(cmdAskLineCount, 0), 11, 0, 0, 0},
        {"ask line states", BuildSimple(cmdLineState, 0), 32, 0, 0, 0},
        {"update locked", BuildUpdate(2, "0102", psLOCKED, "Manual Call 0102"), 13, 1, 2, 255},
        {"update hold", BuildUpdate(2, "0102", psHOLD, "m"), 2, 1, 2, 1},
        {"update pretalk", BuildUpdate(2, "0102", psPRETALK, "m"), 2, 1, 2, 3},
        {"update on air", BuildUpdate(2, "0102", psONAIR, "m"), 2, 1, 2, 2},
        {"update ready", BuildUpdate(2, "0102", psReady, "m"), 0, 1, 2, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.record.size(), kRecordSize) << c.what;
        EXPECT_EQ(CommandOf(c.record), c.command) << c.what;
        EXPECT_EQ(uint8_t(c.record[4]), c.flag) << c.what;
        EXPECT_EQ(uint8_t(c.record[5]), c.line) << c.what;
        EXPECT_EQ(uint8_t(c.record[7]), c.state) << c.what;
    }
    const QByteArray call = BuildCall(3, psONAIR, fields);
    EXPECT_EQ(call[off::Selector], 2);
    EXPECT_EQ(call.mid(off::TelProf, 5), QByteArray("0611\0", 5));
    EXPECT_EQ(call.mid(off::Champs1 + 64, 8), "P:Martin");
    EXPECT_EQ(call.mid(off::Message, 512), QByteArray(512, 'x'));
    EXPECT_EQ(call.mid(off::RecallId, 4), QByteArray(4, '\0')); // the message stops at its field

    // BuildUpdate puts the number in telPerso with selector 1. It pads with spaces, not NULs: the
    // € becomes one byte, and unused number and champs fields are all spaces. RecallId stays zero.
    const QByteArray upd = BuildUpdate(2, QString::fromUtf8("01\u20ac"), psLOCKED, "Manual Call 01");
    EXPECT_EQ(upd[off::Selector], 1);
    EXPECT_EQ(upd.mid(off::TelPerso, 4), QByteArray("01\x80 "));
    EXPECT_EQ(upd.mid(off::TelProf, 64), QByteArray(64, ' '));
    EXPECT_EQ(upd.mid(off::Champs1 + 192, 64), QByteArray(64, ' '));
    EXPECT_EQ(upd.mid(off::Message, 16), QByteArray("Manual Call 01  "));
    EXPECT_EQ(upd.mid(off::RecallId, 4), QByteArray(4, '\0'));
}

// Only whole records are kept; a 500-byte tail is dropped and counted in droppedBytes. Input that
// is not deflate, is cut short or is empty reports inflated false. Output one record past
// kMaxRecordsPerDatagram is refused whole rather than truncated.
TEST(CallvaneDatagram, InflatesAndKeepsOnlyWholeRecords) {
    QByteArray two = Record(cmdLineCount);
    two[off::LineCount] = 4;
    two += Record(cmdLevels);

    struct Case {
        const char* what;
        QByteArray datagram;
        bool inflated;
        size_t records;
    };
    QByteArray bomb(kRecordSize * (kMaxRecordsPerDatagram + 1), '\0');
    const Case cases[] = {
        {"two records", Deflate(two), true, 2},
        {"trailing partial record", Deflate(two + QByteArray(500, 'z')), true, 2},
        {"shorter than a record", Deflate(QByteArray(1020, '\0')), true, 0},
        {"not deflate", QByteArray("\xff\xff\xff\xff garbage"), false, 0},
        {"cut short", Deflate(two).left(10), false, 0},
        {"empty", QByteArray(), false, 0},
        {"inflates past the cap", Deflate(bomb), false, 0},
    };
    for (const Case& c : cases) {
        const TParsed p = ParseDatagram(c.datagram);
        EXPECT_EQ(p.inflated, c.inflated) << c.what;
        EXPECT_EQ(p.records.size(), c.records) << c.what;
    }
    EXPECT_EQ(ParseDatagram(Deflate(two + QByteArray(500, 'z'))).droppedBytes, 500);
}

// Records in one Apply batch are applied in order, so the state record after the count lands on a
// freshly made line. Slots past the count stay null.
TEST(CallvaneLineTable, LineCountRecordsAndTheLinesTheyMake) {
    TCallvaneLines t;
    auto count = [](int n) {
        QByteArray r = Record(cmdLineCount);
        r[off::LineCount] = static_cast<char>(n);
        return Decode(r);
    };
    QByteArray state = Record(cmdLineState, 2, 2);
    Put(state, off::TelPerso, "0102");

    EXPECT_FALSE(t.Lines()[0]); // nothing before the controller says how many
    t.Apply({count(4), Decode(state)});
    ASSERT_EQ(t.LineCount(), 4);
    EXPECT_EQ(t.Lines()[1]->GetLineStatus(), psONAIR);
    EXPECT_FALSE(t.Lines()[4]);

    t.Apply({count(4)}); // the same count keeps everything
    EXPECT_EQ(t.Lines()[1]->GetTelNumber(), "0102");

    t.Apply({count(6)}); // another count starts the lines afresh
    EXPECT_EQ(t.LineCount(), 6);
    EXPECT_EQ(t.Lines()[1]->GetTelNumber(), "");
    EXPECT_EQ(t.Lines()[1]->GetLineStatus(), psEmpty);

    t.Apply({count(200)}); // never more than the sixteen slots
    EXPECT_EQ(t.LineCount(), 16);
    EXPECT_TRUE(t.Lines()[15]);
}

TEST(CallvaneLineTable, RecordsForLinesThatDoNotExistAreIgnored) {
    TCallvaneLines t;
    QByteArray c = Record(cmdLineCount);
    c[off::LineCount] = 2;
    t.Apply({Decode(c)});
    QByteArray dtmf = Record(cmdDtmf, 2);
    dtmf[off::Dtmf] = '7';
    QByteArray err = Record(cmdError, 1);
    Put(err, off::Message, "  Line busy ");
    for (int line : {0, 3, 17, 255}) {
        const auto a =
            t.Apply({Decode(Record(cmdLineState, uint8_t(line), 2)), Decode(Record(cmdDtmf, uint8_t(line)))});
        EXPECT_TRUE(a.handled);
    }
    t.Apply({Decode(dtmf), Decode(dtmf), Decode(err)});
    EXPECT_EQ(t.Lines()[1]->GetLabelDTMF(), "77");
    EXPECT_EQ(t.Lines()[0]->GetErrorMsg(), "Line busy");
    EXPECT_EQ(t.Lines()[0]->GetLineStatus(), psEmpty);
}

// Apply gives one result per batch. lastLine is the final record's line byte, even for a levels
// record whose line is 0. A batch holding only the unknown command 99 comes back not handled.
TEST(CallvaneLineTable, OneDatagramOneNotificationWithTheLastRecordsLine) {
    TCallvaneLines t;
    QByteArray c = Record(cmdLineCount, 9);
    c[off::LineCount] = 4;
    t.Apply({Decode(c)});
    const auto a = t.Apply({Decode(Record(cmdLineState, 2, 1)), Decode(Record(cmdLevels, 0))});
    EXPECT_TRUE(a.handled);
    EXPECT_EQ(a.lastLine, 0); // the levels record's line byte
    const auto skipped = t.Apply({Decode(Record(99, 3))});
    EXPECT_FALSE(skipped.handled);
}

// With selector 2 the current number is telProf. State 0 clears it but keeps it as the quick
// redial number.
TEST(CallvaneLineTable, RedialNumberSurvivesTheLineGoingIdle) {
    TCallvaneLines t;
    QByteArray c = Record(cmdLineCount);
    c[off::LineCount] = 1;
    QByteArray call = Record(cmdLineState, 1, 2);
    call[off::Selector] = 2;
    Put(call, off::TelPerso, "0100");
    Put(call, off::TelProf, "0200");
    t.Apply({Decode(c), Decode(call)});
    EXPECT_EQ(t.Lines()[0]->GetTelNumber(), "0200");
    t.Apply({Decode(Record(cmdLineState, 1, 0))});
    EXPECT_EQ(t.Lines()[0]->GetTelNumber(), "");
    EXPECT_EQ(t.Lines()[0]->GetQuickBis(), "0200");
}
