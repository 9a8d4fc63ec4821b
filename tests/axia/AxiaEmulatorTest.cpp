#include "AxiaEmulator.h"
#include "EmulatorClient.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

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
        {"SET MOD_USER#3.BUT#x IND=ON", ""}, // no reply at all
        {"SET MOD_USER#3 IND=ON", ""},
        {"SET FaCH#1 Fader_Gain=0", "UNKNOWN COMMAND"},
        {"HELLO", "UNKNOWN COMMAND"},
        {"", "UNKNOWN COMMAND"},
        {"LOGIN", ""},
        {"login secret", ""},
        {"get appcontrol showproflist",
         "INDI AppControl ShowProfList=%BeginEnCap%\r\n<list>\r\n</list>\r\n%EndEncap%"},
        {"Get AppControl FaderList ", "INDI AppControl FaderList=[]"},
        {" GET SUPV STATE", "UNKNOWN COMMAND"}, // the verb is the first word, empty here
        {"GET AppControl ShowProfStat", "INDI AppControl ShowProfStat=READY"},
        {"GET SUPV STATE",
         R"(INDI supv STATE=WORKING,device_type=POWERSTATION,version="3.0.li",console_ip="127.0.0.1")"},
        {"GET SUPV STATE NOW", "ACK $STATUS=UNKNOWN_OBJECT"},
        {"GET MOD_USER#3.BUT#7", "ACK $STATUS=UNKNOWN_OBJECT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.HandleLine(c.line), QByteArray(c.reply)) << c.line;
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
    EXPECT_EQ(raised, (std::vector<std::pair<int, int>>{{3, 7}}));
    EXPECT_TRUE(onUiThread);

    EXPECT_TRUE(a.Exchange("SET MOD_USER#3.BUT#x TEXT=\"lost\"").isEmpty());
    EXPECT_EQ(a.Exchange("SET MOD_USER#77.BUT#1 TEXT=\"x\""), QStringList{"UNKNOWN DEVICE"});
    EXPECT_EQ(a.Exchange("Get Appcontrol ShowProfList"),
              (QStringList{"INDI AppControl ShowProfList=%BeginEnCap%", "<list>", "</list>", "%EndEncap%"}));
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
            l.endsWith(QLatin1String("\"127.0.0.1\"")))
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

TEST_F(EmulatorOnSocket, DeactivationDoesNotWaitForABusyUiThread) {
    EmulatorClient c;
    ASSERT_TRUE(c.Connect(kAddress, 4010));
    std::atomic<bool> called{false};
    e.SetOnButtonAppearance([&](TAxiaModuleEmulator*, int, int, const TAxiaButton&) { called = true; });
    // The UI thread (this one) does not pump events: the client's handler is
    // left waiting for it when the emulator goes down.
    c.Send("SET MOD_USER#1.BUT#1 IND=ON");
    TAxiaButton b;
    for (int i = 0; i < 200 && !(e.Button(1, 1, b) && b.properties.Display == 1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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

TEST(RoutingEmulator, AnswersTheProbes) {
    TAxia93ProtocolEmulator e(QStringLiteral("127.0.60.4"), 93);
    e.SetActive(true);
    ASSERT_TRUE(e.Active());
    EmulatorClient c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.60.4"), 93));
    c.Send("ver");
    c.Send("VER x");
    c.Send("LOGIN");
    c.Send("LOGIN xyz");
    c.Send("SRC");
    c.Send("IP");
    c.Send("MTR");
    const QStringList lines = c.WaitLines(8);
    ASSERT_EQ(lines.size(), 8) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral(R"(VER LWRP:1.1 DEVN:"RA_Rizora" SYSV:3.0.1i NSRC:0 NDST:0 NGPI:0 NGPO:0)"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines.mid(2, 3), (QStringList{"BEGIN", R"(SRC 1 PSNM:"-None-")", "END"}));
    EXPECT_TRUE(lines[5].startsWith(QLatin1String("IP address "))) << lines[5].toStdString();
    EXPECT_TRUE(lines[5].contains(QLatin1String(" netmask 255.255.255.0 gateway 0.0.0.0 hostname ")));
    EXPECT_EQ(lines.mid(6), (QStringList{"BEGIN", "END"}));
    e.SetActive(false);
    EXPECT_FALSE(e.Active());
}

} // namespace
