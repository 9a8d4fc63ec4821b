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
    // A device name is the product's, never an address.
    EXPECT_EQ(
        node.line(),
        "VER LWRP:1.4.3 DEVN:\"xNode\" SYSV:2.1.5 NSRC:8/2 NDST:8 NGPI:8 NGPO:8 PRODUCT:\"xNode GPIO\"");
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
    // a CFG GPO setting is taken and the port's configuration echoed.
    other.send("GPI 2\"");
    EXPECT_EQ(other.line(), "GPI 2 hhhhh");
    other.send("CFG GPO 1 MODE:LATCH");
    EXPECT_EQ(other.line(), "CFG GPO 1 NAME:\"GPIO 1\" SRCA:");
    other.send("GPI");
    EXPECT_EQ(other.linesUntil("END").size(), 10);
}

// What independent clients sent and the simulator used to refuse or ignore,
// answered as a node answers.
TEST_F(LwrpTest, FieldClientExchangesAreAnsweredAsANodeDoes) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.xnode, 93));
    const QByteArray addr = FAddr.xnode.toString().toUtf8();
    const struct {
        const char* sent;
        QList<QByteArray> answer;
    } cases[] = {
        {"SET", {"SET LWS_802_1p_TAGE:0 ADIP:\"" + addr + "\" DEVN:\"xNode\""}},
        {"LVL ICH 1 LOW.LEVEL:-500 LOW.TIME:2000",
         {"LVL ICH 1 LOW.LEVEL:-500 LOW.TIME:2000 CLIP.LEVEL:-10 CLIP.TIME:0"}},
        {"LVL OCH 2 CLIP.LEVEL:-30 CLIP.TIME:50",
         {"LVL OCH 2 LOW.LEVEL:-600 LOW.TIME:10000 CLIP.LEVEL:-30 CLIP.TIME:50"}},
        {"LVL ICH 1", {"LVL ICH 1 LOW.LEVEL:-500 LOW.TIME:2000 CLIP.LEVEL:-10 CLIP.TIME:0"}},
        {"LVL ICH 99 LOW.LEVEL:-500", {"ERROR 1000 bad command"}},
        {"LVL ICH 1 LOW.LEVEL:loud", {"ERROR 1000 bad command"}},
        {"CFG GPO 1 SRCA:\"239.192.0.5\"", {"CFG GPO 1 NAME:\"GPIO 1\" SRCA:\"239.192.0.5\""}},
        {"CFG GPO 1", {"CFG GPO 1 NAME:\"GPIO 1\" SRCA:\"239.192.0.5\""}},
        {"CFG GPO 2 SRCA:\"\"", {"CFG GPO 2 NAME:\"GPIO 2\" SRCA:"}},
        {"ADD GPI 1", {"GPI 1 hhhhh"}},
        {"ADD GPI 9", {"ERROR 1000 bad command"}},
        {"DEL GPI 1", {}},
    };
    for (const auto& k : cases) {
        c.send(k.sent);
        EXPECT_EQ(c.lines(int(k.answer.size())), k.answer) << k.sent;
    }
    EXPECT_TRUE(c.quiet(200));
}

TEST_F(LwrpTest, SubscriptionToOnePortHearsThatPortOnly) {
    LineClient one, all;
    ASSERT_TRUE(one.connectTo(FAddr.xnode, 93));
    ASSERT_TRUE(all.connectTo(FAddr.xnode, 93));
    one.send("ADD GPI 2");
    EXPECT_EQ(one.line(), "GPI 2 hhhhh");
    all.send("ADD GPI");
    all.lines(8);
    const QString node = FAddr.xnode.toString();
    ASSERT_EQ(FHost.command("gpi " + node + " 1 lhhhh"), "OK");
    ASSERT_EQ(FHost.command("gpi " + node + " 2 hlhhh"), "OK");
    EXPECT_EQ(all.lines(2), (QList<QByteArray>{"GPI 1 Lhhhh", "GPI 2 hLhhh"}));
    EXPECT_EQ(one.line(), "GPI 2 hLhhh"); // nothing of port 1 before it
    // Subscribed to both ways, a client still hears each change once.
    one.send("ADD GPI");
    one.lines(8);
    ASSERT_EQ(FHost.command("gpi " + node + " 2 hhhhh"), "OK");
    EXPECT_EQ(one.line(), "GPI 2 hHhhh");
    EXPECT_TRUE(one.quiet(200));
}

TEST_F(LwrpTest, LevelAlertsAnnounceLowAndClipAfterTheirTimes) {
    LineClient c, other;
    ASSERT_TRUE(c.connectTo(FAddr.xnode, 93));
    ASSERT_TRUE(other.connectTo(FAddr.xnode, 93));
    c.send("LVL ICH 3 LOW.LEVEL:-500 LOW.TIME:1000 CLIP.LEVEL:-20 CLIP.TIME:0");
    c.line();
    const QHostAddress node = FAddr.xnode;
    // The device's clock is replaced by explicit times here.
    auto at = [&](qint64 ms, MeterLevels m) {
        FHost.run([&](Simulator& sim) {
            LwrpDevice* d = sim.node(node);
            d->inputMeters()[3] = m;
            d->checkLevelAlerts(ms);
        });
    };
    at(1'000'000, MeterLevels{-100, -100, -600, -400}); // left quiet from now
    at(1'000'999, MeterLevels{-100, -100, -600, -400});
    EXPECT_TRUE(c.quiet(100));
    at(1'001'000, MeterLevels{-100, -10, -600, -400}); // quiet long enough; right clips
    EXPECT_EQ(c.lines(2), (QList<QByteArray>{"LVL ICH 3.L LOW", "LVL ICH 3.R CLIP"}));
    at(1'001'100, MeterLevels{-100, -100, -300, -400});
    EXPECT_EQ(c.lines(2), (QList<QByteArray>{"LVL ICH 3.L NO-LOW", "LVL ICH 3.R NO-CLIP"}));
    EXPECT_TRUE(other.quiet(100)); // it set no alert
}

TEST_F(LwrpTest, OverlongLinesAreNeverTakenEvenWhenEnded) {
    LineClient watcher, rude;
    ASSERT_TRUE(watcher.connectTo(FAddr.xnode, 93));
    ASSERT_TRUE(rude.connectTo(FAddr.xnode, 93));
    // A 70,000-byte name and its newline in one write: the read ends after
    // the newline, which is where the bound used to be skipped.
    rude.socket().write("DST 1 NAME:\"" + QByteArray(70000, 'N') + "\"\r\n");
    EXPECT_TRUE(rude.waitClosed());
    EXPECT_TRUE(watcher.quiet(200));
    watcher.send("DST 1");
    EXPECT_EQ(watcher.line(), "DST 1 NAME:\"Air Out\" ADDR:\"239.192.7.218\" NCHN:2 LOAD:0 OUGN:0");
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

class LwrpSetupTest : public SimFixture {};

TEST_F(LwrpSetupTest, MixEngineNamesItselfAndPasswordGuardsChanges) {
    SimConfig config;
    config.consoles.append(ConsoleSpec{FAddr.console, ConsoleKind::MixEngine});
    config.xnodes.append(FAddr.xnode);
    config.lwrpPasswords.append({FAddr.xnode, QStringLiteral("s3cret")});
    QString error;
    ASSERT_TRUE(FHost.start(config, &error)) << error.toStdString();

    LineClient engine;
    ASSERT_TRUE(engine.connectTo(FAddr.console, 93));
    engine.send("VER");
    EXPECT_EQ(engine.line(), "VER LWRP:1.4.3 DEVN:\"MixEngine\" SYSV:4.1.2a NSRC:24/2 NDST:8 NGPI:0 NGPO:0 "
                             "PRODUCT:\"MixEngine\"");

    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.xnode, 93));
    const struct {
        const char* sent;
        QByteArray answer; // empty: none
    } cases[] = {
        // Reading needs no password; changing does.
        {"LOGIN", ""},
        {"DST 1 OUGN:-65", "ERROR 1004 access denied"},
        {"GPO 1 lhhhh", "ERROR 1004 access denied"},
        {"CFG GPO 1 SRCA:\"239.192.0.5\"", "ERROR 1004 access denied"},
        {"DST 1", "DST 1 NAME:\"Air Out\" ADDR:\"239.192.7.218\" NCHN:2 LOAD:0 OUGN:0"},
        {"LOGIN wrong", ""},
        {"SRC 1 PSNM:\"X\"", "ERROR 1004 access denied"},
        {"LOGIN s3cret", ""},
        {"DST 1 OUGN:-65", "DST 1 NAME:\"Air Out\" ADDR:\"239.192.7.218\" NCHN:2 LOAD:0 OUGN:-65"},
    };
    for (const auto& k : cases) {
        c.send(k.sent);
        if (!k.answer.isEmpty()) {
            EXPECT_EQ(c.line(), k.answer) << k.sent;
        }
    }
    EXPECT_TRUE(c.quiet(200));
}

TEST(LwrpArguments, PasswordNeedsAnAddressAndIsNeverEchoed) {
    SimConfig config;
    QString error;
    EXPECT_TRUE(ParseArguments({"--xnode", "127.0.20.9", "--password", "127.0.20.9=a=b"}, &config, &error));
    ASSERT_EQ(config.lwrpPasswords.size(), 1);
    EXPECT_EQ(config.lwrpPasswords[0].second, "a=b");
    for (const QStringList& bad : {QStringList{"--xnode", "127.0.20.9", "--password", "hunter2"},
                                   QStringList{"--xnode", "127.0.20.9", "--password", "127.0.20.9="}}) {
        SimConfig c;
        EXPECT_FALSE(ParseArguments(bad, &c, &error));
        EXPECT_FALSE(error.contains("hunter2")) << error.toStdString();
    }
    // A password for an address where no LWRP device listens is a mistake.
    SimulatorHost host;
    SimConfig c;
    c.xnodes.append(LoopbackAddress("127.0.29.250"));
    c.lwrpPasswords.append({LoopbackAddress("127.0.29.251"), QStringLiteral("x")});
    EXPECT_FALSE(host.start(c, &error));
    EXPECT_TRUE(error.contains("127.0.29.251")) << error.toStdString();
}

} // namespace
} // namespace lumetra::sim::test
