/*
 * Checks TLineFramer, which cuts bytes that arrive in arbitrary reads into lines ended by LF,
 * CRLF, a lone CR or NUL. It keeps an unfinished tail pending and fails the whole stream on a line
 * longer than its cap until Reset. A callback may Halt the rest of a read. The file also checks
 * DecodeLine's UTF-8 decoding with its Latin-1 fallback. Each table case uses a fresh framer and
 * compares the delivered lines and the pending byte count.
 */
#include "LineFramer.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace {

// One table row; keepEmpty defaults to false, so most rows leave it out and expect empty lines to
// be dropped.
struct FramerCase {
    const char* name;
    std::vector<QByteArray> chunks; // fed one after the other, as separate reads
    QList<QByteArray> lines;        // handed out, in order
    QByteArray pending;             // what is left waiting for its end
    bool keepEmpty = false;
};

// Collects the lines of all chunks in delivery order, and also expects every single Feed to report
// Ok.
QList<QByteArray> FeedAll(TLineFramer& f, const std::vector<QByteArray>& chunks) {
    QList<QByteArray> out;
    for (const QByteArray& c : chunks)
        EXPECT_EQ(f.Feed(c, [&](QByteArray&& l) { out.append(std::move(l)); }), TLineFramer::TResult::Ok);
    return out;
}

} // namespace

TEST(LineFramer, CutsLinesAtEveryKindOfEnd) {
    using B = QByteArray;
    // In "empty lines kept", "\r\n\nA\r\r\n" gives "" from CRLF, "" from LF, "A" from the CR, and
    // "" from the final CRLF. In "crlf split between reads", a CR ending one read followed by an
    // LF starting the next still forms one end.
    const FramerCase cases[] = {
        {"lf", {"A\nB\n"}, {"A", "B"}, ""},
        {"crlf", {"A\r\nB\r\n"}, {"A", "B"}, ""},
        {"cr alone", {"A\rB\r"}, {"A", "B"}, ""},
        {"nul", {B("A\0B\0", 4)}, {"A", "B"}, ""},
        {"crlf split between reads", {"A\r", "\nB\r\n"}, {"A", "B"}, ""},
        {"cr then text is two ends", {"A\r", "B\n"}, {"A", "B"}, ""},
        {"line split over three reads", {"SR", "C 1 PSNM:", "\"x\"\r\n"}, {"SRC 1 PSNM:\"x\""}, ""},
        {"one byte per read", {"V", "E", "R", "\r", "\n"}, {"VER"}, ""},
        {"mixed ends in one read", {B("A\r\nB\nC\rD\0E\r\n", 12)}, {"A", "B", "C", "D", "E"}, ""},
        {"partial kept", {"A\nBC"}, {"A"}, "BC"},
        {"empty lines skipped", {"\r\n\n\r\r\nA\n\n"}, {"A"}, ""},
        {"empty lines kept", {"\r\n\nA\r\r\n"}, {"", "", "A", ""}, "", true},
        {"nul padding after crlf", {B("A\r\n\0\0", 5)}, {"A"}, ""},
        {"no end at all", {"abc", "def"}, {}, "abcdef"},
        {"bytes above ascii pass untouched", {"\xc3\xa9t\xe9\n"}, {"\xc3\xa9t\xe9"}, ""},
    };
    for (const FramerCase& c : cases) {
        // A cap of 64 is above every line in the table, so no case here overflows.
        TLineFramer f(64, c.keepEmpty);
        EXPECT_EQ(FeedAll(f, c.chunks), c.lines) << c.name;
        // Pending is a byte count, e.g. "A\nBC" leaves 2.
        EXPECT_EQ(f.Pending(), c.pending.size()) << c.name;
        // The pending part becomes the next line once its end arrives.
        if (!c.pending.isEmpty()) {
            QList<QByteArray> rest;
            // A lone LF ends the pending bytes, so "abcdef" from two reads comes out as one line.
            f.Feed("\n", [&](QByteArray&& l) { rest.append(l); });
            EXPECT_EQ(rest, QList<QByteArray>{c.pending}) << c.name;
        }
    }
}

TEST(LineFramer, OverlongLinesFailTheStreamUntilReset) {
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        QList<QByteArray> before; // lines handed out before the overflow
    };
    const Case cases[] = {
        {"complete line over the cap", {"123456789\n"}, {}},
        {"cap reached without an end", {"1234", "5678", "9"}, {}},
        {"good line then a long one", {"ok\n123456789"}, {"ok"}},
        {"growing across reads", {"ok\r\n1234", "56789\n"}, {"ok"}},
    };
    for (const Case& c : cases) {
        // Cap of 8: every case builds a line of 9 bytes.
        TLineFramer f(8);
        QList<QByteArray> out;
        TLineFramer::TResult last = TLineFramer::TResult::Ok;
        for (const QByteArray& chunk : c.chunks)
            last = f.Feed(chunk, [&](QByteArray&& l) { out.append(l); });
        EXPECT_EQ(last, TLineFramer::TResult::Overlong) << c.name;
        EXPECT_EQ(out, c.before) << c.name;
        EXPECT_TRUE(f.Failed()) << c.name;
        // The overflowing bytes are dropped rather than kept.
        EXPECT_EQ(f.Pending(), 0) << c.name << ": nothing of the long line is kept";
        // Everything after is ignored until the owner starts a fresh stream.
        EXPECT_EQ(f.Feed("x\n", [&](QByteArray&& l) { out.append(l); }), TLineFramer::TResult::Overlong);
        EXPECT_EQ(out, c.before) << c.name;
        f.Reset();
        EXPECT_EQ(f.Feed("x\n", [&](QByteArray&& l) { out.append(l); }), TLineFramer::TResult::Ok);
        EXPECT_EQ(out.last(), "x") << c.name;
    }
    // Exactly at the cap is still a line.
    TLineFramer f(8);
    QList<QByteArray> out;
    // 8 bytes split over two reads, followed by CRLF, is accepted, so the end bytes do not count
    // toward the cap.
    EXPECT_EQ(f.Feed("1234", [&](QByteArray&& l) { out.append(l); }), TLineFramer::TResult::Ok);
    EXPECT_EQ(f.Feed("5678\r\n", [&](QByteArray&& l) { out.append(l); }), TLineFramer::TResult::Ok);
    EXPECT_EQ(out, QList<QByteArray>{"12345678"});
}

TEST(LineFramer, HaltFromTheCallbackStopsTheRestOfTheRead) {
    // A connection dropped by its line handler starts over clean: the lines
    // after the one that caused the drop belong to the dead session.
    TLineFramer f(64);
    QList<QByteArray> out;
    const auto collect = [&](QByteArray&& l) {
        out.append(l);
        if (l == "BOOM")
            f.Halt();
    };
    // C is never delivered, and D stays unfinished.
    EXPECT_EQ(f.Feed("A\nBOOM\nC\nD", collect), TLineFramer::TResult::Halted);
    EXPECT_EQ(f.Feed("E\n", collect), TLineFramer::TResult::Halted);
    EXPECT_EQ(out, (QList<QByteArray>{"A", "BOOM"}));
    f.Reset();
    // The result is "F", not "DF": the unfinished D from the halted stream does not prefix it.
    EXPECT_EQ(f.Feed("F\n", collect), TLineFramer::TResult::Ok);
    EXPECT_EQ(out.last(), "F");
}

TEST(LineFramer, DecodesUtf8AndFallsBackToLatin1) {
    EXPECT_EQ(lumetra::net::DecodeLine("Caf\xc3\xa9"), QStringLiteral("Caf\u00e9"));
    // A lone high byte is not valid UTF-8, so the line is read as Latin-1.
    EXPECT_EQ(lumetra::net::DecodeLine("Caf\xe9"), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(lumetra::net::DecodeLine("\xe2\x82\xac 5"), QStringLiteral("\u20ac 5"));
    // A cut multi-byte sequence is invalid UTF-8: the whole line is Latin-1.
    EXPECT_EQ(lumetra::net::DecodeLine("A\xc3"), QStringLiteral("A\u00c3"));
    EXPECT_EQ(lumetra::net::DecodeLine(""), QString());
}
