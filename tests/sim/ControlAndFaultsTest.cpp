// The control channel: someone else's moves, and network faults on demand.

#include "SimTestClient.h"

#include <QElapsedTimer>

namespace lumetra::sim::test {
namespace {

// Starts the default simulator for every test and keeps the console address as text in FC, for
// building control commands.
class ControlTest : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        startSim();
        FC = FAddr.console.toString();
    }
    QString FC;
};

TEST_F(ControlTest, MovesBySomeoneElseAreAnnouncedLikeAClientsSet) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.console, 4010));
    // A move through the control channel returns OK, and the surface client gets the same EVENT a
    // SET would give, with one decimal.
    EXPECT_EQ(FHost.command("fader " + FC + " 7 -18.5"), "OK");
    EXPECT_EQ(c.line(), "EVENT FaCH#7 Fader_Gain=-18.5");
    // faderset takes the property list a SET takes, and the EVENT keeps its order.
    EXPECT_EQ(FHost.command("faderset " + FC + " 7 ON_State=ON, Asg_PREV=ON"), "OK");
    EXPECT_EQ(c.line(), "EVENT FaCH#7 ON_State=ON,Asg_PREV=ON");
    EXPECT_EQ(FHost.command("profile " + FC + " 5"), "OK");
    // A profile switch may first announce re-patched faders, so lines are read up to the profile
    // EVENT.
    QList<QByteArray> lines = c.linesUntil(
        "EVENT AppControl ShowProfID=5,ShowProfName=\"Overnight Automation\",ShowProfStat=READY");
    EXPECT_EQ(lines.last(),
              "EVENT AppControl ShowProfID=5,ShowProfName=\"Overnight Automation\",ShowProfStat=READY");
    EXPECT_EQ(FHost.command("mon " + FC + " cr_mute MUTED"), "OK");
    EXPECT_EQ(c.line(), "EVENT mon tt_st=OFF,cr_dim=NORMAL,st_dim=NORMAL,cr_mute=MUTED,st_mute=NORMAL");
    // Talkback to the studio dims the studio and leaves the forced control-room mute in place.
    EXPECT_EQ(FHost.command("mon " + FC + " tt_st ON"), "OK");
    EXPECT_EQ(c.line(), "EVENT mon tt_st=ON,cr_dim=NORMAL,st_dim=DIMMED,cr_mute=MUTED,st_mute=NORMAL");
    // auto hands cr_mute back to the console, which here gives NORMAL again.
    EXPECT_EQ(FHost.command("mon " + FC + " cr_mute auto"), "OK");
    EXPECT_EQ(c.line(), "EVENT mon tt_st=ON,cr_dim=NORMAL,st_dim=DIMMED,cr_mute=NORMAL,st_mute=NORMAL");
    EXPECT_EQ(FHost.command("vmix " + FC + " 2 master MASTER_GAIN=-60"), "OK");
    EXPECT_EQ(c.line(), "EVENT VMIX.SUB#2 MASTER_GAIN=-60.0");

    // A console address reaches its internal node for logic ports.
    LineClient node;
    // The console's internal node has an address of its own; ADD GPI brings eight lines, read and
    // dropped before the pin change.
    ASSERT_TRUE(node.connectTo(FAddr.internalNode, 93));
    node.send("ADD GPI");
    node.lines(8);
    // The node reports pins left as x as h and the one that changed in upper case, here pin 5 as
    // L.
    EXPECT_EQ(FHost.command("gpi " + FC + " 4 xxxxl"), "OK");
    EXPECT_EQ(node.line(), "GPI 4 hhhhL");

    // Addresses that are not a console, missing arguments and an unknown verb each get a reply
    // that starts with ERROR.
    const char* bad[] = {"fader 10.0.0.1 1 0",
                         "fader 127.0.0.99 1 0",
                         "fader",
                         "profile ",
                         "gpi x 1 l",
                         "meter",
                         "mon ",
                         "nonsense"};
    for (const char* b : bad)
        EXPECT_TRUE(FHost.command(b).startsWith("ERROR")) << b;
    // Fader 99 and profile 9 are out of range for this console.
    EXPECT_TRUE(FHost.command("fader " + FC + " 99 0").startsWith("ERROR"));
    EXPECT_TRUE(FHost.command("profile " + FC + " 9").startsWith("ERROR"));
}

TEST_F(ControlTest, DropClosesEveryConnectionAndClientsCanComeBack) {
    LineClient surface, engine, other;
    ASSERT_TRUE(surface.connectTo(FAddr.console, 4010));
    ASSERT_TRUE(engine.connectTo(FAddr.console, 93));
    ASSERT_TRUE(other.connectTo(FAddr.xnode, 93));
    // drop with an address closes both ports of that console; without one it closes every
    // connection, the xNode's included.
    EXPECT_EQ(FHost.command("drop " + FC), "OK");
    EXPECT_TRUE(surface.waitClosed());
    EXPECT_TRUE(engine.waitClosed());
    // Another device keeps its clients.
    other.send("VER");
    EXPECT_TRUE(other.line().startsWith("VER "));
    LineClient again;
    ASSERT_TRUE(again.connectTo(FAddr.console, 4010));
    again.send("GET FaCH#1 ON_State");
    EXPECT_EQ(again.line(), "INDI FaCH#1 ON_State=OFF");
    EXPECT_EQ(FHost.command("drop"), "OK");
    EXPECT_TRUE(again.waitClosed());
    EXPECT_TRUE(other.waitClosed());
}

TEST_F(ControlTest, RefuseTurnsConnectionsAwayForAWhile) {
    // For 700 ms connections are refused; the loop retries every 50 ms for up to 5 s until one
    // gets through.
    EXPECT_EQ(FHost.command("refuse " + FC + " 700"), "OK");
    LineClient early;
    EXPECT_FALSE(early.connectTo(FAddr.console, 4010, 300));
    QElapsedTimer t;
    t.start();
    bool back = false;
    while (!back && t.elapsed() < 5000) {
        LineClient late;
        back = late.connectTo(FAddr.console, 4010, 300);
        if (!back)
            QThread::msleep(50);
    }
    EXPECT_TRUE(back);
}

TEST_F(ControlTest, StallHoldsRepliesAndThenDeliversThemInOrder) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.console, 4010));
    // While the console stalls, the fader move is still announced, and the GET is read only
    // afterwards, so its INDI already shows -3.0.
    EXPECT_EQ(FHost.command("stall " + FC + " 600"), "OK");
    c.send("GET FaCH#1 Fader_Gain");
    EXPECT_EQ(FHost.command("fader " + FC + " 1 -3"), "OK");
    EXPECT_TRUE(c.quiet(300));
    // The announcement was made before the stalled request was read.
    EXPECT_EQ(c.line(2000), "EVENT FaCH#1 Fader_Gain=-3.0");
    EXPECT_EQ(c.line(2000), "INDI FaCH#1 Fader_Gain=-3.0");
}

TEST_F(ControlTest, GarbledHalfAndRawLines) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.xnode, 93));
    // garble sends one line holding a NUL and a 0xff byte.
    EXPECT_EQ(FHost.command("garble " + FAddr.xnode.toString() + " 93"), "OK");
    const QByteArray junk = c.line();
    EXPECT_TRUE(junk.contains('\0'));
    EXPECT_TRUE(junk.contains('\xff'));
    // half sends the given line in two parts with a 300 ms pause between them; 200 ms is checked
    // so small timer slack does not fail the test.
    EXPECT_EQ(FHost.command("half " + FAddr.xnode.toString() + " 93 300 GPI 1 lhhhh"), "OK");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(c.line(), "GPI 1 lhhhh");
    EXPECT_GE(t.elapsed(), 200);
    // raw writes the line as given; raw to port 4010 on an xNode and a negative delay are refused.
    EXPECT_EQ(FHost.command("raw " + FAddr.xnode.toString() + " 93 LVL ICH 1.L CLIP"), "OK");
    EXPECT_EQ(c.line(), "LVL ICH 1.L CLIP");
    EXPECT_TRUE(FHost.command("raw " + FAddr.xnode.toString() + " 4010 X").startsWith("ERROR"));
    EXPECT_TRUE(FHost.command("half " + FAddr.xnode.toString() + " 93 -1 X").startsWith("ERROR"));
}

TEST_F(ControlTest, HalfWithoutALineCutsTheDevicesOwnNextLineAndKeepsTheOrder) {
    LineClient c;
    ASSERT_TRUE(c.connectTo(FAddr.console, 4010));
    // Without a line, half cuts the next line the device writes itself.
    EXPECT_EQ(FHost.command("half " + FC + " 4010 300"), "OK");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(FHost.command("fader " + FC + " 2 -7"), "OK");
    // Written while the second half waits: it must not overtake it.
    EXPECT_EQ(FHost.command("fader " + FC + " 5 -9"), "OK");
    ASSERT_TRUE(c.socket().waitForReadyRead(1000));
    const QByteArray first = c.socket().readAll();
    // The first read must be a start of the EVENT with no line end.
    EXPECT_TRUE(QByteArray("EVENT FaCH#2 Fader_Gain=-7.0").startsWith(first)) << first.constData();
    EXPECT_FALSE(first.contains('\n'));
    QByteArray rest;
    // Reads until both lines have arrived, or 3 s pass.
    while (rest.count('\n') < 2 && t.elapsed() < 3000 && c.socket().waitForReadyRead(3000))
        rest += c.socket().readAll();
    EXPECT_GE(t.elapsed(), 250);
    // Device lines end in CR LF, and the second EVENT waits behind the held second part of the
    // first.
    EXPECT_EQ(first + rest, "EVENT FaCH#2 Fader_Gain=-7.0\r\nEVENT FaCH#5 Fader_Gain=-9.0\r\n");
    // Only the one line: the next goes out whole.
    EXPECT_EQ(FHost.command("fader " + FC + " 2 -8"), "OK");
    EXPECT_EQ(c.line(300), "EVENT FaCH#2 Fader_Gain=-8.0");
}

TEST_F(ControlTest, SetsCountWhatClientsSentNotWhatOthersMoved) {
    LineClient surface, node;
    ASSERT_TRUE(surface.connectTo(FAddr.console, 4010));
    ASSERT_TRUE(node.connectTo(FAddr.xnode, 93));
    const QString xn = FAddr.xnode.toString();
    // The count for fader 3 starts at 0.
    EXPECT_EQ(FHost.command("sets " + FC + " fader 3"), "OK 0");
    // The same value twice and a refused value still arrived three times.
    for (const char* l : {"SET FaCH#3 Fader_Gain=-5.0", "SET FaCH#3 Fader_Gain=-5.0",
                          "SET FaCH#3 Fader_Gain=x", "SET FaCH#4 ON_State=ON", "GET FaCH#3 Fader_Gain"})
        surface.send(l);
    EXPECT_EQ(surface.linesUntil("INDI FaCH#3 Fader_Gain=-5.0").last(), "INDI FaCH#3 Fader_Gain=-5.0");
    EXPECT_EQ(FHost.command("fader " + FC + " 3 -9"), "OK");
    for (const char* l : {"GPO 2 xxLxx", "GPO 2 xxLxx", "GPI 1 lhhhh", "VER"})
        node.send(l);
    QByteArray reply;
    // Replies come in order, so the VER reply means every earlier line was read; line() returns
    // "<timeout>" when nothing comes.
    do
        reply = node.line();
    while (!reply.startsWith("VER ") && reply != "<timeout>");
    EXPECT_TRUE(reply.startsWith("VER ")) << "the node read every line before VER";
    EXPECT_EQ(FHost.command("gpo " + xn + " 2 hhhhh"), "OK");
    const struct {
        QString query, reply;
    } table[] = {
        {"sets " + FC + " fader 3", "OK 3"}, {"sets " + FC + " FADER 4", "OK 1"},
        {"sets " + FC + " fader 5", "OK 0"}, {"sets " + xn + " gpo 2", "OK 2"},
        {"sets " + xn + " gpi 1", "OK 1"},   {"sets " + xn + " gpi 2", "OK 0"},
        {"sets " + FC + " gpo 2", "OK 0"}, // the console's internal node
    };
    for (const auto& row : table)
        EXPECT_EQ(FHost.command(row.query), row.reply) << row.query.toStdString();
    // A missing number, a fader on an xNode, a preset or an unknown kind on a console, and an
    // address with no device are errors.
    for (const QString& bad : {"sets " + FC + " fader", "sets " + xn + " fader 1", "sets " + FC + " preset 1",
                               "sets " + FC + " knob 1", QStringLiteral("sets 10.0.0.1 fader 1")})
        EXPECT_TRUE(FHost.command(bad).startsWith("ERROR")) << bad.toStdString();
}

// Runs a host of its own with one processor on the console address and another on the xNode
// address, each on its device's default port.
TEST(SimProcessors, RecallsAreCountedAndAStalledOmniaAnswersLate) {
    const AddressBlock addr = NextAddressBlock();
    const QString voco = addr.console.toString(), omnia = addr.xnode.toString();
    SimConfig cfg;
    cfg.vocos.append(addr.console);
    cfg.omnias.append(addr.xnode);
    SimulatorHost host;
    QString error;
    ASSERT_TRUE(host.start(cfg, &error)) << error.toStdString();

    LineClient v;
    v.socket().connectToHost(addr.console, VocoDevice::kDefaultPort);
    ASSERT_TRUE(v.socket().waitForConnected(3000));
    // The processor greets with two lines, the last READY.
    EXPECT_EQ(v.lines(2).last(), "READY");
    // The Voco ends a command at the LF and keeps a CR before it.
    const auto sendLf = [&](const QByteArray& l) { v.socket().write(l + "\n"); };
    // Before login a recall is refused, and the count read back later shows it was not counted.
    sendLf("CH1.PRESET.ONAIRID=5"); // before the login: turned away, not counted
    EXPECT_EQ(v.line(), "ERROR login required");
    // send() ends lines in CR LF; only the LF ends the command, so the CR stays in the password
    // and the login fails.
    v.send("LOGIN admin,quibe"); // with CR LF: the password ends in a CR
    EXPECT_EQ(v.line(), "NOT OK");
    sendLf("LOGIN admin,quibe");
    EXPECT_EQ(v.line(), "OK");
    v.send("CH3.PRESET.ONAIRID=5");
    EXPECT_TRUE(v.line().startsWith("ERROR")) << "a recall with a CR";
    // The recall of 77 is refused yet counted: preset 1 reads 2, from 5 and 77 on channel 1, and
    // the control recall adds nothing.
    for (const char* l : {"CH1.PRESET.ONAIRID=5", "CH1.PRESET.ONAIRID=77", "CH2.PRESET.ONAIRID=5"}) {
        sendLf(l);
        EXPECT_TRUE(v.line().startsWith(QByteArray(l).endsWith("77") ? "ERROR" : "OK")) << l;
    }
    EXPECT_EQ(host.command("voco " + voco + " preset 1 3"), "OK");
    EXPECT_EQ(host.command("sets " + voco + " preset 1"), "OK 2");
    EXPECT_EQ(host.command("sets " + voco + " preset 2"), "OK 1");

    // Sends a request line, a Host header, Connection: close and the blank line that ends the
    // headers; with quietMs above 0 nothing may arrive for that long, then the status line is
    // returned.
    auto httpGet = [&](const QByteArray& path, int quietMs) {
        LineClient h;
        h.socket().connectToHost(addr.xnode, OmniaDevice::kDefaultPort);
        if (!h.socket().waitForConnected(3000))
            return QByteArray("<no connection>");
        h.send("GET " + path + " HTTP/1.1");
        h.send("Host: omnia");
        h.send("Connection: close");
        h.send("");
        if (quietMs > 0 && !h.quiet(quietMs))
            return QByteArray("<answered too early>");
        return h.line(5000);
    };
    EXPECT_EQ(httpGet("/parameter/stu/proc/presetname=102", 0), "HTTP/1.1 200 OK");
    EXPECT_EQ(httpGet("/parameter/stu/proc/presetname=999", 0), "HTTP/1.1 400 Bad Request");
    // With 600 ms of stall there must be no answer within 300 ms, but one within 5 s.
    EXPECT_EQ(host.command("omnia " + omnia + " stall 600"), "OK");
    EXPECT_EQ(httpGet("/parameter/stu/proc/presetname", 300), "HTTP/1.1 200 OK");
    EXPECT_EQ(host.command("sets " + omnia + " preset 1"), "OK 2");
    EXPECT_EQ(host.command("sets " + omnia + " preset 7"), "OK 0");
    // A negative stall is refused.
    EXPECT_TRUE(host.command("omnia " + omnia + " stall -1").startsWith("ERROR"));
    host.stop();
}

TEST(SimArguments, ListenOnlyOnLoopbackAndKeepDevicesApart) {
    SimConfig c;
    QString error;
    // Only loopback addresses are taken; a kind may follow a console address after a comma, and
    // --control takes address:port.
    EXPECT_TRUE(ParseArguments({"--console", "127.0.20.1,mixengine", "--xnode", "127.0.20.9", "--animate",
                                "--control", "127.0.20.1:7010"},
                               &c, &error))
        << error.toStdString();
    ASSERT_EQ(c.consoles.size(), 1);
    EXPECT_EQ(c.consoles[0].kind, ConsoleKind::MixEngine);
    EXPECT_EQ(c.controlPort, 7010);
    EXPECT_TRUE(c.animate);
    SimConfig p;
    EXPECT_TRUE(ParseArguments({"--voco", "127.0.30.1", "--omnia", "127.0.30.2"}, &p, &error))
        << error.toStdString();
    EXPECT_EQ(p.vocos.size(), 1);
    EXPECT_EQ(p.omnias.size(), 1);

    // Each of these fails and leaves a non-empty error: addresses off loopback or not in dotted
    // form, an unknown kind, an address whose internal node would fall past the block, a flag
    // without a value, no arguments, an unknown flag.
    const QStringList refused[] = {
        {"--console", "192.168.1.10"},
        {"--xnode", "0.0.0.0"},
        {"--xnode", "::1"},
        {"--console", "localhost"},
        {"--control", "10.1.1.1:7000"},
        {"--console", "127.0.20.1,qor"},
        {"--console", "127.0.20.253"}, // its internal node would fall off the end
        {"--voco", "192.168.1.20"},
        {"--omnia", "10.0.0.9"},
        {"--voco"},
        {},
        {"--frobnicate"},
    };
    for (const QStringList& args : refused) {
        SimConfig x;
        QString e;
        EXPECT_FALSE(ParseArguments(args, &x, &e)) << args.join(' ').toStdString();
        EXPECT_FALSE(e.isEmpty());
    }
    SimConfig x;
    ParseArguments({"--console", "192.168.1.10"}, &x, &error);
    EXPECT_TRUE(error.contains("loopback"));

    // An xNode on the address a console gives its internal node.
    AddressBlock a = NextAddressBlock();
    SimConfig clash;
    clash.consoles.append({a.console, ConsoleKind::PowerStation});
    clash.xnodes.append(a.internalNode);
    SimulatorHost host;
    EXPECT_FALSE(host.start(clash, &error));
    EXPECT_TRUE(error.contains(a.internalNode.toString()));
}

TEST(SimEndpoints, OneLinePerListeningEndpointAndControlPort) {
    AddressBlock a = NextAddressBlock();
    SimConfig c;
    c.consoles.append({a.console, ConsoleKind::MixEngine});
    c.xnodes.append(a.xnode);
    c.controlAddress = a.control;
    c.controlPort = 7010;
    SimulatorHost host;
    QString error;
    ASSERT_TRUE(host.start(c, &error)) << error.toStdString();
    const QString cs = a.console.toString();
    // The list runs console surface, console engine, the internal node, the other xNodes, then the
    // control port.
    EXPECT_EQ(host.endpointLines(),
              QStringList({"listening console-surface " + cs + ":4010 MixEngine",
                           "listening console-engine " + cs + ":93 MixEngine",
                           "listening xnode " + a.internalNode.toString() + ":93 internal-of " + cs,
                           "listening xnode " + a.xnode.toString() + ":93",
                           "listening control " + a.control.toString() + ":7010"}));
    // The control port speaks the same commands, one reply line each.
    QTcpSocket s;
    s.connectToHost(a.control, 7010);
    ASSERT_TRUE(s.waitForConnected(3000));
    // Each command line on the control port gets one reply line ending in LF alone; an unknown
    // verb points to help.
    s.write(("profile " + cs + " 3\nbogus\n").toUtf8());
    QByteArray got;
    while (got.count('\n') < 2 && s.waitForReadyRead(3000))
        got += s.readAll();
    EXPECT_EQ(got, "OK\nERROR unknown command (try help)\n");
}

TEST(SimControlTable, FamiliesAddRowsThatDispatchAndListThemselves) {
    Simulator sim;
    sim.commands().add({"knock", "knock ADDR LINE", "knock on a line", [](Simulator&, const ControlArgs& a) {
                            int line = 0;
                            return a.integer(2, &line) ? ControlOk(QString::number(line) + " " + a.tail(3))
                                                       : ControlError("knock ADDR LINE");
                        }});
    // Matched without regard to case; the tail keeps the words as typed.
    EXPECT_EQ(sim.command("KNOCK 127.0.0.1 4 from  the desk"), "OK 4 from  the desk");
    EXPECT_EQ(sim.command("knock 127.0.0.1"), "ERROR knock ADDR LINE");
    EXPECT_EQ(sim.command("   "), "ERROR empty command");
    // help starts with the fader row and lists each usage padded to a column, then its text.
    const QString help = sim.command("help");
    EXPECT_TRUE(help.startsWith("OK fader ADDR N GAIN_DB")) << help.toStdString();
    EXPECT_TRUE(help.contains("knock ADDR LINE                 knock on a line")) << help.toStdString();
}

} // namespace
} // namespace lumetra::sim::test
