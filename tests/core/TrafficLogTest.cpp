/*
 * Checks the traffic log. Nothing reaches the installed sink until logging is enabled. After that,
 * each line is written as source, direction and text, with secret values masked, very long
 * payloads cut and tagged with their byte count, and an optional per-call formatter applied.
 */
#include "TrafficLog.h"

#include <QStringList>
#include <gtest/gtest.h>

TEST(TrafficLog, OffByDefaultAndSecretsMaskedWhenOn) {
    QStringList lines;
    lumetra::SetTrafficSink([&](const QString& text) { lines << text; });
    lumetra::TrafficLog("desk 127.0.0.1:93", '>', "LOGIN s3cret");
    EXPECT_TRUE(lines.isEmpty());

    lumetra::SetTrafficLogEnabled(true);
    lumetra::TrafficLog("desk 127.0.0.1:93", '>', "LOGIN s3cret");
    lumetra::TrafficLog("desk 127.0.0.1:93", '<', "SRC 1 PSNM:\"Mic\"");
    lumetra::TrafficLog("web", '>', "user=admin, password=\"open sesame\" token:abc");
    lumetra::TrafficLog("desk 127.0.0.1:4010", '<', QByteArray(10000, 'x'));
    lumetra::TrafficLog("emulator", '>', "LOGIN", [](const QByteArray& l) { return l + " (custom)"; });
    lumetra::SetTrafficLogEnabled(false);
    // Logging is switched off and the sink emptied again, so later tests see the default state.
    lumetra::SetTrafficSink({});

    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "desk 127.0.0.1:93 > LOGIN ****");
    EXPECT_EQ(lines[1], "desk 127.0.0.1:93 < SRC 1 PSNM:\"Mic\"");
    EXPECT_EQ(lines[2], "web > user=admin, password=**** token:****");
    // 10000 bytes go in and under 4200 characters come out: only a prefix is kept, followed by the
    // original size.
    EXPECT_LT(lines[3].size(), 4200); // a huge line is cut, with its size
    EXPECT_TRUE(lines[3].endsWith("[10000 bytes]"));
    EXPECT_EQ(lines[4], "emulator > LOGIN (custom)");
}
