#include "AxiaLineGrammar.h"
#include "AxiaRecords.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace lumetra::axia;

TEST(AxiaLineGrammar, LineSplitGivesVerbObjectAndRemainder) {
    struct Case {
        const char* line;
        const char* verb;
        const char* object;
        const char* remainder;
    };
    const Case cases[] = {
        {"SRC 3 PSNM:\"A\"", "SRC", "3", " PSNM:\"A\""},
        {"END", "END", "", "END"},
        {"GPI 2", "GPI", "2", ""},
        {"A  B C", "A", "", "A  B C"}, // two spaces: the object is the empty word
        {"", "", "", ""},
        // An object whose text also appears in the verb: the remainder still
        // starts right after word 2.
        {"SRC S x:1", "SRC", "S", " x:1"},
    };
    for (const Case& c : cases) {
        const TAxiaLine l = SplitLine(QString::fromLatin1(c.line));
        EXPECT_EQ(l.verb, QLatin1String(c.verb)) << c.line;
        EXPECT_EQ(l.object, QLatin1String(c.object)) << c.line;
        EXPECT_EQ(l.remainder, QLatin1String(c.remainder)) << c.line;
    }
}

TEST(AxiaLineGrammar, FieldExtraction) {
    EXPECT_EQ(ExtractField("FaCH#12", '#', 2), "12");
    EXPECT_EQ(ExtractField("FaCH#12", '#', 1), "FaCH");
    EXPECT_EQ(ExtractField("-400:-380", ':', 2), "-380");
    EXPECT_EQ(ExtractField("a::c", ':', 2), "");
    EXPECT_EQ(ExtractField("a::c", ':', 3), "c");
    EXPECT_EQ(ExtractField("a:b", ':', 3), "");
    EXPECT_EQ(ExtractField("239.192.0.5 extra", ' ', 1), "239.192.0.5");
    EXPECT_EQ(ExtractField("", ':', 1), "");
    EXPECT_EQ(ExtractField("abc", ':', 0), "");
}

TEST(AxiaLineGrammar, SplitParamsConsoleDialect) {
    // A quoted source name holding a comma and a space stays whole; the empty
    // token between two commas adds nothing.
    const QStringList p =
        SplitParams(" src_id=7,src_name=\"News, Desk 2\",,Fader_Gain=-3.5, ON_State=ON", ',', '=');
    EXPECT_EQ(p, (QStringList{"src_id=7", "src_name=News, Desk 2", "Fader_Gain=-3.5", "ON_State=ON"}));
    EXPECT_EQ(ParamValue(p, "SRC_NAME"), "News, Desk 2");
    EXPECT_EQ(ParamValue(p, "missing"), "");
}

TEST(AxiaLineGrammar, SplitParamsLwrpDialect) {
    const QStringList src = SplitParams(" PSNM:\"Studio A\" RTPA:\"239.192.0.5\" FASM:1", ' ', ':');
    EXPECT_EQ(src, (QStringList{"PSNM=Studio A", "RTPA=239.192.0.5", "FASM=1"}));

    // Only the first colon of a token becomes "=".
    const QStringList mtr = SplitParams(" 3 PEEK:-400:-380  RMS:-500:-480", ' ', ':');
    EXPECT_EQ(mtr, (QStringList{"3", "PEEK=-400:-380", "RMS=-500:-480"}));
    EXPECT_EQ(ParamAt(mtr, 0), "3");
    EXPECT_EQ(ParamAt(mtr, 9), "");
    EXPECT_EQ(ParamValue(mtr, "peek"), "-400:-380");

    // A colon inside a quoted value is kept; a stray quote at the end takes
    // the rest of the text without breaking anything.
    EXPECT_EQ(SplitParams("NAME:\"a:b\" ADDR:x\"", ' ', ':'), (QStringList{"NAME=a:b", "ADDR=x"}));
    EXPECT_TRUE(SplitParams("   \t ", ' ', ':').isEmpty());
}

TEST(AxiaLineGrammar, ParamValueFirstEntryWinsAndNamesMatchWhole) {
    const QStringList p{"PEEKX=1", "peek=2", "PEEK=3", "bare"};
    EXPECT_EQ(ParamValue(p, "PEEK"), "2");
    EXPECT_EQ(ParamValue(p, "bare"), "");
}

TEST(AxiaLineGrammar, PinTexts) {
    struct Case {
        const char* pins;
        bool expected[5];
    };
    const Case cases[] = {
        {"hLlH", {false, true, true, false, false}},  {"lhhhh", {true, false, false, false, false}},
        {"LLLLL", {true, true, true, true, true}},    {"", {false, false, false, false, false}},
        {"xLxlx", {false, true, false, true, false}},
    };
    for (const Case& c : cases)
        for (int pin = 1; pin <= 5; ++pin)
            EXPECT_EQ(TGPIOPort::FromPinText(QString::fromLatin1(c.pins)).slot[size_t(pin - 1)],
                      c.expected[pin - 1])
                << c.pins << " pin " << pin;
}

TEST(AxiaLineGrammar, TrimControl) {
    EXPECT_EQ(TrimControl(QString::fromLatin1("\t SRC 1 \r\n")), "SRC 1");
    EXPECT_EQ(TrimControl(QString::fromLatin1(" \x01\x1f ")), "");
}
