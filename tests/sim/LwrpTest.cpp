// The Livewire Routing Protocol of the console engine and of xNodes.

#include "SimTestClient.h"

namespace lumetra::sim::test {
namespace {

class LwrpTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        startSim();
    }
};

TEST_F(LwrpTest, LoginIsSilentAndUnknownCommandsGetError1000) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.xnode, 93));
    c.send("LOGIN");
    c.send("LOGIN secret");
    c.send("");
    EXPECT_EQ(c.line(), "ERROR 1000 bad command"); // for the blank line; the logins said nothing
    for (const char* bad : {"FOO", "VER now", "DST 99", "DST 1 OUGN:-12.5", "DST 1 ADDR:10.0.0.1",
                            "DST 1 COLOUR:red", "GPO 9 lhhhh", "GPO 1 lhh", "GPO 1 lhhhz", "MTR ICH 99"}) {
        c.send(bad);
        EXPECT_EQ(c.line(), "ERROR 1000 bad command") << bad;
    }
}

TEST_F(LwrpTest, ClientsAsSeenInTheField) {
    // LF-only lines, commands before LOGIN, and a close straight after the
    // last write: the command still takes effect and is announced.
    LineClient watcher;
    ASSERT_TRUE(watcher.connectTo(FAddr.xnode, 93));
    {
        QTcpSocket rude;
        rude.connectToHost(FAddr.xnode, 93);
        ASSERT_TRUE(rude.waitForConnected(3000));
        rude.write("DST 3 OUGN:-30\nLOGIN\n");
        rude.waitForBytesWritten(1000);
        rude.disconnectFromHost();
    }
    EXPECT_EQ(watcher.line(), "DST 3 NAME:\"Line Out 3\" ADDR:\"239.192.7.220\" NCHN:2 LOAD:0 OUGN:-30");

    // A line that never ends does not grow without bound: the client is let go.
    LineClient flood;
    ASSERT_TRUE(flood.connectTo(FAddr.xnode, 93));
    flood.socket().write(QByteArray(LineEndpoint::kMaxLineBytes + 4096, 'A'));
    EXPECT_TRUE(flood.waitClosed());
    watcher.send("VER");
    EXPECT_TRUE(watcher.line().startsWith("VER "));
}

TEST_F(LwrpTest, VersionAndAddressOfEngineAndNode) {
    LineClient engine, node;
    ASSERT_TRUE(engine.connectTo(FAddr.console, 93));
    ASSERT_TRUE(node.connectTo(FAddr.internalNode, 93));
    engine.send("ver");
    EXPECT_EQ(engine.line(),
              "VER LWRP:1.4.3 DEVN:\"PowerStation\" SYSV:4.1.2a NSRC:24/2 NDST:8 NGPI:0 NGPO:0 "
              "PRODUCT:\"PowerStation Engine\"");
    node.send("VER");
    EXPECT_EQ(node.line(), "VER LWRP:1.4.3 DEVN:\"xNode " + FAddr.internalNode.toString().toUtf8() +
                               "\" SYSV:2.1.5 NSRC:8/2 NDST:8 NGPI:8 NGPO:8 PRODUCT:\"xNode GPIO\"");
    node.send("IP");
    QByteArray host = FAddr.internalNode.toString().toUtf8().replace('.', '-');
    EXPECT_EQ(node.line(), "IP address " + FAddr.internalNode.toString().toUtf8() +
                               " netmask 255.0.0.0 gateway 127.0.0.1 hostname xNode-" + host);
}

TEST_F(LwrpTest, SourceAndDestinationListsComeBetweenBeginAndEnd) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.console, 93));
    c.send("SRC");
    QList<QByteArray> src = c.linesUntil("END");
    ASSERT_EQ(src.size(), 26);
    EXPECT_EQ(src.first(), "BEGIN");
    EXPECT_EQ(src[1],
              "SRC 1 PSNM:\"Mic 1 Host\" FASM:1 RTPE:1 RTPA:\"239.192.7.209\" INGN:0 SHAB:0 NCHN:2 RTPP:240");
    c.send("DST");
    QList<QByteArray> dst = c.linesUntil("END");
    ASSERT_EQ(dst.size(), 10);
    // The engine labels each destination's stream with its source's name.
    EXPECT_EQ(dst[1], "DST 1 NAME:\"CR Monitor\" ADDR:\"239.192.7.217 <Playout A>\" NCHN:2 LOAD:0 OUGN:0");
    c.send("DST 8");
    EXPECT_EQ(c.line(),
              "DST 8 NAME:\"Phone Mix-Minus\" ADDR:\"239.192.7.220 <Jingles>\" NCHN:2 LOAD:0 OUGN:0");

    LineClient n;
    ASSERT_TRUE(n.connectTo(FAddr.xnode, 93));
    n.send("SRC");
    src = n.linesUntil("END");
    ASSERT_EQ(src.size(), 10);
    // A node input that is not streaming has no address.
    EXPECT_EQ(src[8], "SRC 8 PSNM:\"Spare\" FASM:1 RTPE:0 RTPA:\"\" INGN:0 SHAB:0 NCHN:2 RTPP:240");
    n.send("DST");
    dst = n.linesUntil("END");
    EXPECT_EQ(dst[8], "DST 8 NAME:\"Spare Out\" ADDR:\"\" NCHN:2 LOAD:0 OUGN:0");
}

TEST_F(LwrpTest, DestinationSwitchAndGainAreAnnouncedToEveryClient) {
    LineClient a, b;
    ASSERT_TRUE(a.connectTo(FAddr.xnode, 93));
    ASSERT_TRUE(b.connectTo(FAddr.xnode, 93));
    const struct {
        const char* sent;
        const char* announced;
    } cases[] = {
        {"DST 2 ADDR:\"239.192.0.5\" OUGN:-60",
         "DST 2 NAME:\"Air Backup\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:-60"},
        {"DST 2 OUGN:15", "DST 2 NAME:\"Air Backup\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:15"},
        // A bare channel number and an unquoted address are both streams.
        {"DST 2 ADDR:300", "DST 2 NAME:\"Air Backup\" ADDR:\"239.192.1.44\" NCHN:2 LOAD:0 OUGN:15"},
        {"DST 2 ADDR:239.192.0.1", "DST 2 NAME:\"Air Backup\" ADDR:\"239.192.0.1\" NCHN:2 LOAD:0 OUGN:15"},
        {"DST 2 ADDR:\"\"", "DST 2 NAME:\"Air Backup\" ADDR:\"\" NCHN:2 LOAD:0 OUGN:15"},
        {"DST 2 ADDR:\"sip:desk@127.0.0.1\" NAME:\"Hotline\"",
         "DST 2 NAME:\"Hotline\" ADDR:\"sip:desk@127.0.0.1\" NCHN:2 LOAD:0 OUGN:15"},
    };
    for (const auto& c : cases) {
        a.send(c.sent);
        EXPECT_EQ(a.line(), c.announced) << c.sent;
        EXPECT_EQ(b.line(), c.announced) << c.sent;
    }
    // A refused command leaves the destination as it was.
    a.send("DST 2 ADDR:\"239.192.0.9\" OUGN:-12.5");
    EXPECT_EQ(a.line(), "ERROR 1000 bad command");
    EXPECT_TRUE(b.quiet(200));
    b.send("DST 2");
    EXPECT_EQ(b.line(), "DST 2 NAME:\"Hotline\" ADDR:\"sip:desk@127.0.0.1\" NCHN:2 LOAD:0 OUGN:15");
}

TEST_F(LwrpTest, LogicPortsGoToSubscribersWithChangedPinsInUpperCase) {
    LineClient sub, other;
    ASSERT_TRUE(sub.connectTo(FAddr.xnode, 93));
    ASSERT_TRUE(other.connectTo(FAddr.xnode, 93));
    // A subscription is answered with the state of every port.
    sub.send("ADD GPO");
    QList<QByteArray> now = sub.lines(8);
    EXPECT_EQ(now.first(), "GPO 1 hhhhh");
    EXPECT_EQ(now.last(), "GPO 8 hhhhh");

    other.send("GPO 3 xLxxx");
    EXPECT_EQ(sub.line(), "GPO 3 hLhhh");
    // x leaves a pin alone; a pin set to what it is already stays lower case.
    other.send("GPO 3 lLxxh");
    EXPECT_EQ(sub.line(), "GPO 3 Llhhh");
    other.send("GPO 3 xxxxx"); // nothing changes, nothing is announced
    other.send("GPO 3");
    EXPECT_EQ(other.line(), "GPO 3 llhhh"); // a query shows no change marks
    EXPECT_TRUE(sub.quiet(200));

    // Inputs: the subscriber of outputs only hears nothing of them.
    other.send("ADD GPI");
    other.lines(8);
    ASSERT_EQ(FHost.command("gpi " + FAddr.xnode.toString() + " 2 lhhhh"), "OK");
    EXPECT_EQ(other.line(), "GPI 2 Lhhhh");
    EXPECT_TRUE(sub.quiet(200));
    other.send("DEL GPI");
    other.send("GPI 1"); // once this is answered, the unsubscription has been read
    EXPECT_EQ(other.line(), "GPI 1 hhhhh");
    ASSERT_EQ(FHost.command("gpi " + FAddr.xnode.toString() + " 2 hhhhh"), "OK");
    EXPECT_TRUE(other.quiet(200));
    // The stray quote some automation sends after its command is tolerated;
    // CFG GPO is accepted silently.
    other.send("GPI 2\"");
    EXPECT_EQ(other.line(), "GPI 2 hhhhh");
    other.send("CFG GPO 1 MODE:LATCH");
    other.send("GPI");
    EXPECT_EQ(other.linesUntil("END").size(), 10);
}

TEST_F(LwrpTest, MetersInTenthsOfADecibel) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.console, 93));
    ASSERT_EQ(FHost.command("meter " + FAddr.console.toString() + " ICH 3 -123 -456 -200 -500"), "OK");
    c.send("MTR ICH");
    QList<QByteArray> ich = c.linesUntil("END");
    ASSERT_EQ(ich.size(), 26);
    EXPECT_EQ(ich[3], "MTR ICH 3 PEEK:-123:-456 RMS:-200:-500");
    c.send("MTR OCH 2");
    EXPECT_EQ(c.line(), "MTR OCH 2 PEEK:-200:-205 RMS:-260:-265");
    c.send("MTR");
    const QList<QByteArray> all = c.linesUntil("END");
    EXPECT_EQ(all.size(), 2 + 24 + 8);
    EXPECT_TRUE(all[25].startsWith("MTR OCH 1 "));
}

} // namespace
} // namespace lumetra::sim::test
