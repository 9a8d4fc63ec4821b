#include "AxiaEmulator.h"
#include "DescriptorLimit.h"
#include "EmulatorClient.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using lumetra::test::EmulatorClient;
using lumetra::test::WaitFor;
using namespace lumetra::axia;

namespace {

TEST(EmulatorColour, BracketAndHashForms) {
    struct Case {
        const char* value;
        quint32 expected;
    };
    for (const Case& c :
         {Case{"[255,128,0],", 0xFF8000u}, Case{"[0,0,255]", 0x0000FFu}, Case{"#FF8000", 0xFF8000u},
          Case{"#0a0b0c,", 0x0A0B0Cu}, Case{"red", 0u}, Case{"", 0u}})
        EXPECT_EQ(ParseEmulatorColour(QString::fromLatin1(c.value)), c.expected) << c.value;
    for (const char* bad : {"[a,0,0]", "[255,0]", "[256,0,0]", "#FF80", "#GG0000", "#FF800000"})
        EXPECT_THROW(ParseEmulatorColour(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

TEST(EmulatorParameters, OnlyTheKeysPresentChange) {
    TButtonProperties base;
    base.BackColorON = 0x010203;
    base.BackColorOFF = 0x040506;
    base.Text = QStringLiteral("OLD");
    base.Display = 1;
    base.Icon = QStringLiteral("icon-mic");

    TButtonProperties p = base;
    ApplyButtonParameters(p, QStringLiteral(R"( BACKCOLORON=[255,0,0], TEXT="  News jingle ", IND=FLASH)"));
    EXPECT_EQ(p.BackColorON, 0xFF0000u);
    EXPECT_EQ(p.Text, QStringLiteral("News jingle"));
    EXPECT_EQ(p.Display, 2);
    EXPECT_EQ(p.BackColorOFF, base.BackColorOFF);
    EXPECT_EQ(p.Icon, base.Icon);

    p = base;
    ApplyButtonParameters(p, QStringLiteral(R"( TEXT="!!DONT!!", IND=wink, ICON="icon-call_end")"));
    EXPECT_EQ(p.Text, QStringLiteral("OLD"));
    EXPECT_EQ(p.Display, 7);
    EXPECT_EQ(p.Icon, QStringLiteral("icon-call_end"));

    p = base;
    ApplyButtonParameters(p, QStringLiteral(" IND=SPARKLE"));
    EXPECT_EQ(p.Display, 255);

    // A malformed value leaves every property as it was, even those before it.
    p = base;
    EXPECT_THROW(ApplyButtonParameters(p, QStringLiteral(R"( BACKCOLOROFF=[9,9,9], TEXT=unquoted)")),
                 std::invalid_argument);
    EXPECT_EQ(p, base);
}

TEST(EmulatorParameters, KeysInsideQuotedValuesAreText) {
    struct Case {
        const char* params;
        const char* text;
        quint8 display;
        quint32 on;
    };
    const Case cases[] = {
        // A caption that looks like keys sets only the caption.
        {R"( TEXT="WIND=3")", "WIND=3", 1, 0x010203},
        {R"( TEXT="IND=FLASH, BACKCOLORON=[9,9,9]")", "IND=FLASH, BACKCOLORON=[9,9,9]", 1, 0x010203},
        {R"( TEXT="a ICON=" IND=WINK)", "a ICON=", 7, 0x010203},
        // Keys after a quoted value still count.
        {R"( TEXT="x" BACKCOLORON=[0,0,255])", "x", 1, 0x0000FF},
        // A longer key ending in a known one is not that key.
        {R"( MYTEXT="no" BLIND=FLASH)", "OLD", 1, 0x010203},
    };
    for (const Case& c : cases) {
        TButtonProperties p;
        p.Text = QStringLiteral("OLD");
        p.Display = 1;
        p.BackColorON = 0x010203;
        ApplyButtonParameters(p, QString::fromUtf8(c.params));
        EXPECT_EQ(p.Text, QString::fromUtf8(c.text)) << c.params;
        EXPECT_EQ(p.Display, c.display) << c.params;
        EXPECT_EQ(p.BackColorON, c.on) << c.params;
    }
}

TEST(ModuleEmulator, RepliesToEachLine) {
    TAxiaModuleEmulator e(QStringLiteral("127.0.60.1"), 4010);
    for (int m = 0; m < 50; ++m)
        e.AddModule(m, 49);
    struct Case {
        const char* line;
        const char* reply;
    };
    const Case cases[] = {
        {"SET MOD_USER#3.BUT#7 IND=ON", ""},
        {"set MOD_USER#3.BUT#7.LED IND=ON", ""},
        {"SET MOD_USER#60.BUT#1 IND=ON", "UNKNOWN DEVICE"},
        {"SET MOD_USER#3.BUT#50 IND=ON", "UNKNOWN BUTTON"},
        {"SET MOD_USER#3.BUT#0 IND=ON", "UNKNOWN BUTTON"},
        {"SET MOD_USER#x.BUT#1 IND=ON", "INVALID COMMAND"},
        {"SET MOD_USER#3.BUT#7 BACKCOLORON=[1,2]", "INVALID COMMAND"},
        {"SET MOD_USER#3.BUT#7 BACKCOLORON=#12345", "INVALID COMMAND"},
        // Malformed module or button parts get the console's error, never silence.
        {"SET MOD_USER#3.BUT#x IND=ON", "INVALID COMMAND"},
        {"SET MOD_USER#3 IND=ON", "INVALID COMMAND"},
        {"SET MOD_USER#", "INVALID COMMAND"},
        {"SET MOD_USER#.BUT#", "INVALID COMMAND"},
        {"SET MOD_USER#3.BUT#-1 IND=ON", "INVALID COMMAND"},
        {"SET MOD_USER#3.BUT#99999999999 IND=ON", "INVALID COMMAND"},
        {"SET MOD_USER#99999999999.BUT#1 IND=ON", "INVALID COMMAND"},
        {"GET MOD_USER#.BUT#", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"GET MOD_USER#1.BUT#-1", "ACK $STATUS=UNKNOWN_OBJECT"},
        // What clients written for a full console send: answered as a
        // console answers a SET of an object it does not have.
        {"SET FaCH#1 Fader_Gain=0", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"SET FaCH#1 ON_State=ON", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"set VMIX.SUB#1.IN#1 State=ON", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"SET", "UNKNOWN COMMAND"},
        {"HELLO", "UNKNOWN COMMAND"},
        {"", "UNKNOWN COMMAND"},
        {"LOGIN", ""},
        {"login secret", ""},
        // The marker as consoles spell it; an empty list is an empty element.
        {"get appcontrol showproflist", "INDI AppControl ShowProfList=%BeginEncap%\r\n<list/>\r\n%EndEncap%"},
        {"Get AppControl FaderList ", "INDI AppControl FaderList=[]"},
        {" GET SUPV STATE", "UNKNOWN COMMAND"}, // the verb is the first word, empty here
        {"GET AppControl ShowProfStat", "INDI AppControl ShowProfStat=READY"},
        // Without a connection: the address listened on.
        {"GET SUPV STATE",
         R"(INDI supv STATE=WORKING,device_type=POWERSTATION,version="3.0.li",console_ip="127.0.60.1")"},
        {"GET SUPV STATE NOW", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"GET MOD_USER#3.BUT#7", "ACK $STATUS=UNKNOWN_OBJECT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.HandleLine(c.line), QByteArray(c.reply)) << c.line;
}

TEST(ModuleEmulator, CaptionsAreUtf8WithALatin1Fallback) {
    TAxiaModuleEmulator e(QStringLiteral("127.0.60.1"), 4010);
    e.AddModule(1, 4);
    TAxiaButton b;
    EXPECT_EQ(e.HandleLine("SET MOD_USER#1.BUT#1 TEXT=\"M\xc3\xa9t\xc3\xa9o \xe2\x82\xac\""), QByteArray());
    ASSERT_TRUE(e.Button(1, 1, b));
    EXPECT_EQ(b.properties.Text, QStringLiteral("M\u00e9t\u00e9o \u20ac"));
    // Not valid UTF-8: an automation system sending an 8-bit code page.
    EXPECT_EQ(e.HandleLine("SET MOD_USER#1.BUT#2 TEXT=\"M\xe9t\xe9o\""), QByteArray());
    ASSERT_TRUE(e.Button(1, 2, b));
    EXPECT_EQ(b.properties.Text, QStringLiteral("M\u00e9t\u00e9o"));
}

TEST(ModuleEmulator, RefreshAllReportsEveryButton) {
    TAxiaModuleEmulator e(QStringLiteral("127.0.60.1"), 4010);
    for (int m = 0; m < 50; ++m)
        e.AddModule(m, 49);
    int calls = 0;
    QSet<QPair<int, int>> seen;
    e.SetOnButtonAppearance([&](TAxiaModuleEmulator*, int m, int k, const TAxiaButton&) {
        ++calls;
        seen.insert({m, k});
    });
    e.RefreshAll();
    EXPECT_EQ(calls, 2450);
    EXPECT_TRUE(seen.contains({0, 1}) && seen.contains({49, 49}) && !seen.contains({0, 0}));
}

class EmulatorOnSocket : public ::testing::Test {
protected:
    void SetUp() override {
        for (int m = 0; m < 50; ++m)
            e.AddModule(m, 49);
        e.SetActive(true);
    }
    static constexpr const char* kAddress = "127.0.60.2";
    TAxiaModuleEmulator e{QString::fromLatin1(kAddress), 4010};
};

TEST_F(EmulatorOnSocket, EventsReachEveryClientAndSetsChangeTheTable) {
    EmulatorClient a, b;
    ASSERT_TRUE(a.Connect(kAddress, 4010));
    ASSERT_TRUE(b.Connect(kAddress, 4010));
    ASSERT_TRUE(WaitFor([&] { return e.ClientCount() == 2; }));

    EXPECT_EQ(e.sendEvent(60, 1, DOWN), 0);
    EXPECT_EQ(e.sendEvent(3, 50, DOWN), 0);
    EXPECT_EQ(e.sendEvent(3, 7, DOWN), 2);
    EXPECT_EQ(e.sendEvent(3, 7, UP), 2);
    for (EmulatorClient* c : {&a, &b})
        EXPECT_EQ(c->WaitLines(2),
                  (QStringList{"EVENT MOD_USER#3.BUT#7 KEY=DOWN", "EVENT MOD_USER#3.BUT#7 KEY=UP"}));

    TButtonProperties start;
    start.BackColorOFF = 0x112233;
    start.Icon = QStringLiteral("icon-mic");
    e.InternalUpdateButton(3, 7, start);
    std::vector<std::pair<int, int>> raised;
    bool onUiThread = true;
    e.SetOnButtonAppearance([&](TAxiaModuleEmulator*, int m, int k, const TAxiaButton&) {
        raised.emplace_back(m, k);
        onUiThread = onUiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    EXPECT_TRUE(
        a.Exchange(R"(SET MOD_USER#3.BUT#7 BACKCOLORON=[255,0,0], TEXT="ON AIR", IND=FLASH)").isEmpty());
    TAxiaButton got;
    ASSERT_TRUE(e.Button(3, 7, got));
    EXPECT_EQ(got.properties.BackColorON, 0xFF0000u);
    EXPECT_EQ(got.properties.Text, QStringLiteral("ON AIR"));
    EXPECT_EQ(got.properties.Display, 2);
    EXPECT_EQ(got.properties.BackColorOFF, 0x112233u);
    EXPECT_EQ(got.properties.Icon, QStringLiteral("icon-mic"));
    // The pages hear of it on the UI thread, without the client waiting.
    EXPECT_TRUE(WaitFor([&] { return !raised.empty(); }));
    EXPECT_EQ(raised, (std::vector<std::pair<int, int>>{{3, 7}}));
    EXPECT_TRUE(onUiThread);

    EXPECT_EQ(a.Exchange("SET MOD_USER#3.BUT#x TEXT=\"lost\""), QStringList{"INVALID COMMAND"});
    EXPECT_EQ(a.Exchange("GET MOD_USER#.BUT#"), QStringList{"ACK $STATUS=UNKNOWN_OBJECT"});
    EXPECT_EQ(a.Exchange("SET MOD_USER#77.BUT#1 TEXT=\"x\""), QStringList{"UNKNOWN DEVICE"});
    EXPECT_EQ(a.Exchange("Get Appcontrol ShowProfList"),
              (QStringList{"INDI AppControl ShowProfList=%BeginEncap%", "<list/>", "%EndEncap%"}));
    EXPECT_EQ(a.Exchange("GET Meters"), QStringList{"ACK $STATUS=UNKNOWN_OBJECT"});
    EXPECT_EQ(b.Lines().size(), 2); // replies go to the asking client only
}

TEST_F(EmulatorOnSocket, RepliesAndEventsNeverShareALine) {
    EmulatorClient c;
    ASSERT_TRUE(c.Connect(kAddress, 4010));
    ASSERT_TRUE(WaitFor([&] { return e.ClientCount() == 1; }));
    constexpr int kEach = 2000;
    std::thread asker([&] {
        for (int i = 0; i < kEach; ++i)
            c.Send("GET SUPV STATE");
    });
    for (int i = 0; i < kEach; ++i)
        e.sendEvent(i % 50, 1 + i % 49, i % 2 ? UP : DOWN);
    asker.join();
    const QStringList lines = c.WaitLines(2 * kEach, 20000);
    ASSERT_EQ(lines.size(), 2 * kEach);
    int replies = 0, events = 0;
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1String("INDI supv STATE=WORKING,")) &&
            l.endsWith(QLatin1String("console_ip=\"127.0.60.2\"")))
            ++replies;
        else if (l.startsWith(QLatin1String("EVENT MOD_USER#")) &&
                 (l.endsWith(QLatin1String(" KEY=DOWN")) || l.endsWith(QLatin1String(" KEY=UP"))))
            ++events;
        else
            ADD_FAILURE() << "mixed line: " << l.toStdString();
    }
    EXPECT_EQ(replies, kEach);
    EXPECT_EQ(events, kEach);
}

TEST_F(EmulatorOnSocket, DeactivationDropsWhatABusyUiThreadHasNotTakenYet) {
    EmulatorClient c;
    ASSERT_TRUE(c.Connect(kAddress, 4010));
    std::atomic<bool> called{false};
    e.SetOnButtonAppearance([&](TAxiaModuleEmulator*, int, int, const TAxiaButton&) { called = true; });
    // The UI thread (this one) does not pump events: the change waits in its
    // queue while the emulator goes down.
    c.Send("SET MOD_USER#1.BUT#1 IND=ON");
    // The table changes before the hand-over is queued.
    TAxiaButton b;
    QElapsedTimer seen;
    seen.start();
    while (!(e.Button(1, 1, b) && b.properties.Display == 1) && seen.elapsed() < 5000)
        std::this_thread::yield();
    e.SetActive(false);
    EXPECT_FALSE(e.Active());
    QCoreApplication::processEvents();
    EXPECT_FALSE(called.load());
}

TEST(ModuleEmulatorPorts, APortInUseFailsWithTheSystemMessage) {
    TAxiaModuleEmulator first(QStringLiteral("127.0.60.3"), 4010);
    first.SetActive(true);
    TAxiaModuleEmulator second(QStringLiteral("127.0.60.3"), 4010);
    try {
        second.SetActive(true);
        FAIL() << "second bind succeeded";
    } catch (const std::runtime_error& err) {
        EXPECT_TRUE(QString::fromLatin1(err.what()).contains(QLatin1String("127.0.60.3:4010"))) << err.what();
    }
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(first.Active());
}

// The one source and destination, with what a node lists for each.
const QString kSource =
    QStringLiteral(R"(SRC 1 PSNM:"-None-" FASM:1 RTPE:0 RTPA:"" INGN:0 SHAB:0 NCHN:2 RTPP:240)");
const QString kDestination = QStringLiteral(R"(DST 1 NAME:"-None-" ADDR:"" NCHN:2 LOAD:0 OUGN:0)");

TEST(RoutingEmulator, AnswersTheProbes) {
    TAxia93ProtocolEmulator e(QStringLiteral("127.0.60.4"), 93);
    e.SetActive(true);
    ASSERT_TRUE(e.Active());
    EmulatorClient c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.60.4"), 93));
    c.Send("ver");
    c.Send("LOGIN");
    c.Send("LOGIN xyz");
    c.Send("SRC");
    c.Send("IP");
    c.Send("MTR");
    const QStringList lines = c.WaitLines(7);
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
    // The counts agree with what SRC and DST list.
    EXPECT_EQ(lines[0],
              QStringLiteral(R"(VER LWRP:1.1 DEVN:"RA_Rizora" SYSV:3.0.1i NSRC:1 NDST:1 NGPI:0 NGPO:0)"));
    EXPECT_EQ(lines.mid(1, 3), (QStringList{"BEGIN", kSource, "END"}));
    // The address the client reached, not the machine's first one.
    EXPECT_TRUE(lines[4].startsWith(QLatin1String("IP address 127.0.60.4 netmask 255.255.255.0 gateway "
                                                  "0.0.0.0 hostname ")))
        << lines[4].toStdString();
    EXPECT_EQ(lines.mid(5), (QStringList{"BEGIN", "END"}));
    e.SetActive(false);
    EXPECT_FALSE(e.Active());
}

// Sends `line`, then VER, and returns what came in between.
QStringList Exchange93(EmulatorClient& c, const QByteArray& line) {
    const int before = c.Lines().size();
    c.Send(line);
    c.Send("VER");
    const auto isVer = [](const QString& l) { return l.startsWith(QLatin1String("VER LWRP")); };
    WaitFor([&] {
        const QStringList got = c.Lines().mid(before);
        return std::any_of(got.begin(), got.end(), isVer);
    });
    QStringList got = c.Lines().mid(before);
    got.erase(std::remove_if(got.begin(), got.end(), isVer), got.end());
    return got;
}

TEST(RoutingEmulator, AnswersEachLineAsANodeDoes) {
    TAxia93ProtocolEmulator e(QStringLiteral("127.0.60.5"), 93);
    e.SetActive(true);
    EmulatorClient c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.60.5"), 93));
    struct Case {
        const char* line;
        QStringList answer; // empty: no answer at all
    };
    const QStringList bad{QStringLiteral("ERROR 1000 bad command")};
    const Case cases[] = {
        // LOGIN in any case, with or without a password, is never answered;
        // a longer word is not LOGIN; a blank line is a command a node does
        // not know.
        {"LOGIN", {}},
        {"login", {}},
        {"Login secret", {}},
        {"LOGINX", bad},
        {"", bad},
        {"   ", bad},
        {"FOO", bad},
        {"ADD GPI", bad},
        {"VER x", bad},
        // What the lists name can be asked for by number; nothing else.
        {"SRC 1", {kSource}},
        {"dst 1", {kDestination}},
        {"DST", {"BEGIN", kDestination, "END"}},
        {"SRC 2", bad},
        {"DST 0", bad},
        {"DST x", bad},
        {"SRC 1 PSNM", bad},
        {"SRC 1 NAME:\"x\"", bad},
        {"SRC 1 RTPE:7", bad},
        {"DST 1 FOO:1", bad},
        {"DST 1 OUGN:loud", bad},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Exchange93(c, k.line), k.answer) << k.line;
}

// A client routing the one destination: the node takes it, and every client
// hears of the change in one line, as nodes announce it.
TEST(RoutingEmulator, RoutesItsDestinationAndAnnouncesIt) {
    TAxia93ProtocolEmulator e(QStringLiteral("127.0.60.7"), 93);
    e.SetActive(true);
    EmulatorClient a, b;
    ASSERT_TRUE(a.Connect(QStringLiteral("127.0.60.7"), 93));
    ASSERT_TRUE(b.Connect(QStringLiteral("127.0.60.7"), 93));
    ASSERT_TRUE(WaitFor([&] { return e.ClientCount() == 2; }));
    struct Case {
        const char* line;
        const char* announced;
    };
    const Case cases[] = {
        // The name in angle brackets is not part of the address.
        {R"(DST 1 ADDR:"239.192.0.5 <Studio 1>")",
         R"(DST 1 NAME:"-None-" ADDR:"239.192.0.5" NCHN:2 LOAD:0 OUGN:0)"},
        {"DST 1 ADDR:21", R"(DST 1 NAME:"-None-" ADDR:"21" NCHN:2 LOAD:0 OUGN:0)"},
        // No gain control: the answer carries the gain unchanged.
        {"DST 1 OUGN:-65", R"(DST 1 NAME:"-None-" ADDR:"21" NCHN:2 LOAD:0 OUGN:0)"},
        {R"(DST 1 ADDR:"" NAME:"Air")", R"(DST 1 NAME:"Air" ADDR:"" NCHN:2 LOAD:0 OUGN:0)"},
        {R"(SRC 1 PSNM:"Studio A" RTPA:"239.192.1.1" RTPE:1)",
         R"(SRC 1 PSNM:"Studio A" FASM:1 RTPE:1 RTPA:"239.192.1.1" INGN:0 SHAB:0 NCHN:2 RTPP:240)"},
    };
    int seenByB = 0;
    for (const Case& k : cases) {
        const QStringList expected{QString::fromLatin1(k.announced)};
        EXPECT_EQ(Exchange93(a, k.line), expected) << k.line;
        const QStringList got = b.WaitLines(seenByB + 1);
        EXPECT_EQ(got.mid(seenByB), expected) << k.line;
        seenByB = int(got.size());
    }
    // A refused setting changes nothing, not even the parts that were valid.
    EXPECT_EQ(Exchange93(a, R"(DST 1 ADDR:"239.192.0.9" FOO:1)"), QStringList{"ERROR 1000 bad command"});
    EXPECT_EQ(Exchange93(a, "DST"),
              (QStringList{"BEGIN", R"(DST 1 NAME:"Air" ADDR:"" NCHN:2 LOAD:0 OUGN:0)", "END"}));
}

TEST(RoutingEmulator, AnOverlongLineClosesOnlyThatClient) {
    TAxia93ProtocolEmulator e(QStringLiteral("127.0.60.6"), 93);
    e.SetActive(true);
    EmulatorClient flooder, other;
    ASSERT_TRUE(flooder.Connect(QStringLiteral("127.0.60.6"), 93));
    ASSERT_TRUE(other.Connect(QStringLiteral("127.0.60.6"), 93));
    ASSERT_TRUE(WaitFor([&] { return e.ClientCount() == 2; }));
    // A line over the cap: the server closes this client instead of leaving
    // it hanging without an answer.
    flooder.Send(QByteArray(1024 * 1024, 'A'));
    ASSERT_TRUE(WaitFor([&] { return e.ClientCount() == 1; }));
    EXPECT_TRUE(Exchange93(other, "IP").first().startsWith(QLatin1String("IP address 127.0.60.6 ")));
}

} // namespace

namespace {
int OpenDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}
// From a loopback address of the test's choosing: one test plays several hosts.
int ConnectFrom(const char* source, const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}
int ConnectTo(const char* address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}
} // namespace

// Automation by the thousand at the usual descriptor limit: the emulator takes
// what it can, turns the rest away, gives every descriptor back once they
// leave, and then serves the next client as if nothing happened.
TEST_F(EmulatorOnSocket, TwoThousandClientsComeAndGoAtTheUsualDescriptorLimit) {
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit usual = saved;
    usual.rlim_cur = std::min<rlim_t>(1024, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &usual);
    const int baseline = OpenDescriptors();
    for (int wave = 0; wave < 4; ++wave) {
        std::vector<int> fds;
        for (int i = 0; i < 500; ++i) {
            const int fd = ConnectTo(kAddress, 4010);
            ASSERT_GE(fd, 0) << wave << " " << i;
            fds.push_back(fd);
        }
        for (int fd : fds)
            ::close(fd);
    }
    const bool back = WaitFor([&] { return OpenDescriptors() == baseline && e.ClientCount() == 0; }, 10000);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(back) << OpenDescriptors() << " open, " << baseline << " before";
    EmulatorClient c;
    ASSERT_TRUE(c.Connect(kAddress, 4010));
    EXPECT_EQ(c.Exchange("GET MOD_USER#.BUT#"), QStringList{"ACK $STATUS=UNKNOWN_OBJECT"});
}

// A console listening on every interface names, to each client, the address
// that client reached: one that adopts it reconnects to the same place.
TEST(ModuleEmulatorPorts, SupvStateNamesTheAddressTheClientReached) {
    TAxiaModuleEmulator e(QStringLiteral("0.0.0.0"), 0);
    e.AddModule(1, 1);
    e.SetActive(true);
    for (const char* reached : {"127.0.60.8", "127.0.60.9"}) {
        EmulatorClient c;
        ASSERT_TRUE(c.Connect(QString::fromLatin1(reached), e.Port()));
        EXPECT_EQ(c.Exchange("GET SUPV STATE"),
                  QStringList{QStringLiteral(R"(INDI supv STATE=WORKING,device_type=POWERSTATION,)"
                                             R"(version="3.0.li",console_ip="%1")")
                                  .arg(QString::fromLatin1(reached))});
    }
}

// One host opens a thousand connections to each port (and would redial every
// one the moment it is closed): it holds its share of places, the rest wait
// unread, and the automation host, from another address, still gets in.
TEST(EmulatorCrowds, AHostOverItsShareLeavesRoomForTheAutomationHost) {
    const long limit = lumetra::net::RaiseDescriptorLimit();
    // Both ends of each connection are in this process, and the held ones too.
    const int crowd = int(std::clamp<long>((limit - 200) / 3, 40, 1000));
    constexpr const char* kServer = "127.0.60.10";
    constexpr const char* kCrowdHost = "127.0.61.1";
    TAxiaModuleEmulator console(QString::fromLatin1(kServer), 4010);
    console.AddModule(1, 1);
    console.SetActive(true);
    TAxia93ProtocolEmulator node(QString::fromLatin1(kServer), 93);
    node.SetActive(true);
    const int share = TAxiaModuleEmulator::kDefaultMaxClientsPerAddress;
    ASSERT_EQ(console.MaxClientsPerAddress(), share);
    ASSERT_EQ(node.MaxClientsPerAddress(), share);
    struct Port {
        int port;
        std::function<int()> served, held;
        std::function<bool(EmulatorClient&)> answered;
    };
    const Port ports[] = {
        {4010, [&] { return console.ClientCount(); }, [&] { return console.HeldCount(); },
         [](EmulatorClient& c) {
             const QStringList reply = c.Exchange("GET SUPV STATE");
             return reply.size() == 1 && reply[0].startsWith(QLatin1String("INDI supv STATE=WORKING"));
         }},
        {93, [&] { return node.ClientCount(); }, [&] { return node.HeldCount(); },
         [](EmulatorClient& c) {
             const QStringList reply = Exchange93(c, "IP");
             return reply.size() == 1 && reply[0].startsWith(QLatin1String("IP address 127.0.60.10 "));
         }},
    };
    for (const Port& p : ports) {
        std::vector<int> fds;
        for (int i = 0; i < crowd; ++i) {
            const int fd = ConnectFrom(kCrowdHost, kServer, p.port);
            ASSERT_GE(fd, 0) << p.port << " " << i;
            fds.push_back(fd);
        }
        // The host is over its share: it holds its places, the rest wait.
        EXPECT_TRUE(WaitFor([&] { return p.served() == share && p.held() > 0; })) << p.port;
        EmulatorClient automation; // from 127.0.0.1
        ASSERT_TRUE(automation.Connect(QString::fromLatin1(kServer), p.port)) << p.port;
        EXPECT_TRUE(p.answered(automation)) << p.port;
        EXPECT_EQ(p.served(), share + 1) << p.port;
        for (int fd : fds)
            ::close(fd);
        // Held connections whose host left give their descriptors back.
        EXPECT_TRUE(WaitFor([&] { return p.served() == 1 && p.held() == 0; }, 10000)) << p.port;
    }
}
