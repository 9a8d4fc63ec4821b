// The Voco 8 driver against a scripted device on loopback: what it puts on
// the wire, a connection lost at each step of the login, a device that
// answers without the closing line the driver does not expect, and one that
// never ends its preset list.

#include "FakePeer.h"
#include "FileLogger.h"
#include "ProcessingCenter.h"
#include "TestSupport.h"
#include "VocoProtocol.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <mutex>

using lumetra::test::FakeConnection;
using lumetra::test::FakePeer;
using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;

namespace {

const QString kAddress = QStringLiteral("127.0.95.1");

enum class Fault {
    None,
    DropBeforeGreeting,   // the first connection ends before the greeting
    DropAfterLogin,       // ... right after LOGIN arrived, unanswered
    DropDuringPresetList, // ... after two lines of the preset list
    BareOnAirAnswers,     // answers "CHn.PRESET.ONAIRID?" with the value alone
    OnAirAnswersWithOk,   // ... with the value and then "OK"
    OnAirUnanswered,      // ... not at all
    EndlessPresetList,    // never drops; the preset list never ends
};

const QByteArray kPresetList = "PRE        1 Natural Voice\r\n"
                               "PRE        2 Warm Talk\r\n"
                               "PRE        3 News Anchor\r\n"
                               "OK\r\n";

// A Voco 8 as the device behaves: it keeps a CR that ends a command, so a
// command sent with CR LF is refused.
class FakeVoco {
public:
    explicit FakeVoco(Fault fault) : FFault(fault) {}

    bool Listen() {
        return FPeer.Listen(kAddress, 0, [this](FakeConnection& c) { Serve(c); });
    }
    int Port() const { return FPeer.Port(); }
    void Stop() { FPeer.Stop(); }
    int Connections() const { return FPeer.Connections(); }

    // Every line received, "<connection>:<line>", CR kept.
    QList<QByteArray> Lines() const {
        std::lock_guard<std::mutex> g(FMutex);
        return FLines;
    }
    int Count(const QByteArray& prefix) const {
        int n = 0;
        for (const QByteArray& l : Lines())
            n += l.mid(l.indexOf(':') + 1).startsWith(prefix) ? 1 : 0;
        return n;
    }

private:
    void Record(const FakeConnection& c, const QByteArray& line) {
        std::lock_guard<std::mutex> g(FMutex);
        FLines.append(QByteArray::number(c.Number()) + ':' + line);
    }

    void Serve(FakeConnection& c) {
        const bool first = c.Number() == 1;
        if (first && FFault == Fault::DropBeforeGreeting)
            return;
        if (!first) {
            // A device takes a moment to greet: whatever a client sends before
            // that is recorded, and refused.
            QByteArray early;
            while (c.ReadLine(&early, 300)) {
                Record(c, "(before the greeting) " + early);
                c.Send("ERROR login required\r\n");
            }
        }
        if (!c.Send("+Welcome to VOCO 8\r\nREADY\r\n"))
            return;
        QByteArray line;
        bool loggedIn = false;
        while (c.ReadLine(&line)) {
            Record(c, line);
            if (line == "LOGIN admin,secret") {
                if (first && FFault == Fault::DropAfterLogin)
                    return;
                loggedIn = true;
                c.Send("OK\r\n");
            } else if (line.startsWith("LOGIN")) {
                c.Send("NOT OK\r\n");
            } else if (!loggedIn) {
                c.Send("ERROR login required\r\n");
            } else if (line == "LIC.LIST?") {
                c.Send("+VOCO8 CH1 SN:1\r\n+VOCO8 CH2 SN:2\r\n+DANTE 8x8\r\nOK\r\n");
            } else if (line == "PRESET.LISTID?") {
                if (first && FFault == Fault::DropDuringPresetList) {
                    c.Send(kPresetList.left(kPresetList.indexOf("PRE        3")));
                    return;
                }
                if (FFault == Fault::EndlessPresetList) {
                    StreamEndlessList(c);
                    return;
                }
                c.Send(kPresetList);
            } else if (line.endsWith(".PRESET.ONAIRID!")) {
                c.Send("*" + line.chopped(1) + " SUBSCRIBED\r\n");
            } else if (line.endsWith(".PRESET.ONAIRID?") && FFault == Fault::BareOnAirAnswers) {
                c.Send(line.chopped(1) + "=2\r\n");
            } else if (line.endsWith(".PRESET.ONAIRID?") && FFault == Fault::OnAirAnswersWithOk) {
                c.Send(line.chopped(1) + "=0002\r\nOK\r\n");
            } else if (line.endsWith(".PRESET.ONAIRID?") && FFault == Fault::OnAirUnanswered) {
                continue;
            } else if (line.startsWith("CH") && line.contains(".PRESET.ONAIRID=")) {
                const QByteArray uid = line.mid(line.indexOf('=') + 1);
                c.Send(uid == "1" || uid == "2" || uid == "3" ? "OK\r\n" : "ERROR unknown preset\r\n");
            } else {
                c.Send("ERROR unknown command\r\n");
            }
        }
    }

    // Lines made as they are sent: the test costs what the driver reads.
    static void StreamEndlessList(FakeConnection& c) {
        for (qint64 n = 1; !c.Stopping(); n += 1000) {
            QByteArray chunk;
            for (qint64 i = n; i < n + 1000; ++i)
                chunk += "PRE " + QByteArray::number(i).rightJustified(8, ' ') + " Endless " +
                         QByteArray::number(i) + "\r\n";
            if (!c.Send(chunk))
                return;
        }
    }

    const Fault FFault;
    FakePeer FPeer;
    mutable std::mutex FMutex;
    QList<QByteArray> FLines;
};

class VocoDriverTest : public ::testing::Test {
protected:
    std::shared_ptr<VocoProcessingUnit> MakeUnit(int port, bool log = false, int responseTimeoutMs = 5000) {
        VocoProcessingUnit::Options o;
        o.responseTimeoutMs = responseTimeoutMs;
        if (log)
            o.logDir = dir.path();
        auto unit = std::make_shared<VocoProcessingUnit>(centre, o);
        unit->SetUID(QStringLiteral("voice"));
        unit->SetIp(kAddress);
        unit->SetPort(port);
        unit->SetUser(QStringLiteral("admin"));
        unit->SetPassword(QStringLiteral("secret"));
        return unit;
    }

    static QStringList Names(const TAudioPresetMap& presets) {
        QStringList out;
        for (const auto& [uid, p] : presets)
            out << uid + '=' + p.name;
        return out;
    }

    TempWorkDir dir;
    std::shared_ptr<TAudioProcessingCenter> centre = TAudioProcessingCenter::Create();
};

// A connection lost at any step of the login: the unit logs in again on the
// next session, once, after its greeting, and publishes the device's list.
TEST_F(VocoDriverTest, LoginCompletesOnceWhereverTheConnectionIsLost) {
    const struct {
        Fault fault;
        const char* what;
        int connections;
    } cases[] = {
        {Fault::None, "no fault", 1},
        {Fault::DropBeforeGreeting, "lost before the greeting", 2},
        {Fault::DropAfterLogin, "lost after LOGIN", 2},
        {Fault::DropDuringPresetList, "lost during the preset list", 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        FakeVoco voco(k.fault);
        ASSERT_TRUE(voco.Listen());
        auto unit = MakeUnit(voco.Port());
        ASSERT_TRUE(unit->Start());
        ASSERT_TRUE(WaitFor([&] { return unit->Connected(); }, 15000));

        EXPECT_EQ(unit->LoginCount(), 1);
        EXPECT_EQ(voco.Connections(), k.connections);
        EXPECT_EQ(Names(unit->getPresetList(1)),
                  (QStringList{"1=Natural Voice", "2=Warm Talk", "3=News Anchor"}));
        ASSERT_EQ(unit->GetProcessorCount(), 2);
        EXPECT_EQ(Names(unit->GetProcessor(2)->GetPresets()).size(), 3);

        const QList<QByteArray> lines = voco.Lines();
        const QByteArray last = QByteArray::number(k.connections) + ':';
        QList<QByteArray> lastSession;
        for (const QByteArray& l : lines) {
            // The device keeps a CR: a command that carried one would have been refused.
            EXPECT_FALSE(l.endsWith('\r')) << l.toStdString();
            EXPECT_FALSE(l.contains("(before the greeting)")) << l.toStdString();
            if (l.startsWith(last))
                lastSession << l.mid(last.size());
        }
        ASSERT_FALSE(lastSession.isEmpty());
        EXPECT_EQ(lastSession.first(), QByteArray("LOGIN admin,secret"));
        EXPECT_EQ(lastSession.count("LOGIN admin,secret"), 1);

        // The session is in order: a request after the login is answered from it.
        bool answered = false, ok = false;
        TAudioPresetMap listed;
        ASSERT_TRUE(unit->RefreshPresets(1, [&](bool r, const TAudioPresetMap& m) {
            answered = true;
            ok = r;
            listed = m;
        }));
        ASSERT_TRUE(WaitFor([&] { return answered; }));
        EXPECT_TRUE(ok);
        EXPECT_EQ(listed.size(), 3u);
        EXPECT_EQ(unit->LoginCount(), 1);
        unit->Stop();
    }
}

// The preset on air is asked at the login, and whatever way the device
// answers (the value alone, the value and "OK", or nothing at all) the login
// completes once, every later answer reaches its own command, and an
// unanswered question costs one session, not one per login.
TEST_F(VocoDriverTest, OnAirQuestionNeverHoldsOrRepeatsTheLogin) {
    const struct {
        Fault fault;
        const char* what;
        int connections;
        int asked;
        const char* shown; // processor 1's preset after the login
    } cases[] = {
        {Fault::BareOnAirAnswers, "the value alone", 1, 2, "Warm Talk"},
        {Fault::OnAirAnswersWithOk, "the value and OK", 1, 2, "Warm Talk"},
        {Fault::OnAirUnanswered, "no answer", 2, 1, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        FakeVoco voco(k.fault);
        ASSERT_TRUE(voco.Listen());
        auto unit = MakeUnit(voco.Port(), false, 500);
        ASSERT_TRUE(unit->Start());
        ASSERT_TRUE(WaitFor([&] { return unit->Connected(); }, 15000));
        EXPECT_EQ(unit->GetProcessor(1)->getPreset().name, QString::fromLatin1(k.shown));

        // A recall after the login gets its own answer, not a left-over "OK".
        bool answered = false, ok = true;
        unit->setActivePreset(1, QStringLiteral("9"), [&](bool r, const QString&) {
            answered = true;
            ok = r;
        });
        ASSERT_TRUE(WaitFor([&] { return answered; }));
        EXPECT_FALSE(ok) << "the device refuses a preset it does not have";
        bool taken = false;
        answered = false;
        unit->setActivePreset(2, QStringLiteral("3"), [&](bool r, const QString&) {
            answered = true;
            taken = r;
        });
        ASSERT_TRUE(WaitFor([&] { return answered; }));
        EXPECT_TRUE(taken);
        EXPECT_EQ(unit->GetProcessor(2)->getPreset().name, QStringLiteral("News Anchor"));

        EXPECT_EQ(voco.Count("CH1.PRESET.ONAIRID?") + voco.Count("CH2.PRESET.ONAIRID?"), k.asked);
        EXPECT_EQ(voco.Connections(), k.connections);
        EXPECT_EQ(unit->LoginCount(), 1);
        unit->Stop();
    }
}

// A preset list without end: the unit keeps a bounded list, logs in once,
// sends nothing into the rest of the flood, logs a bounded amount, and
// stops. (Resident size and closing time are measured by the processing
// flood benchmark.)
TEST_F(VocoDriverTest, EndlessPresetListIsBoundedAndStopReturns) {
    FakeVoco voco(Fault::EndlessPresetList);
    ASSERT_TRUE(voco.Listen());
    auto unit = MakeUnit(voco.Port(), true);
    ASSERT_TRUE(unit->Start());
    ASSERT_TRUE(WaitFor([&] { return unit->Connected(); }, 15000));
    EXPECT_EQ(unit->LoginCount(), 1);
    const size_t kept = unit->getPresetList(1).size();
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, size_t(lumetra::voco::kMaxPresets));

    // Nothing can be told apart from the flood: a request fails at once
    // rather than reading the flood as its answer.
    bool answered = false, ok = true;
    unit->setActivePreset(1, QStringLiteral("2"), [&](bool r, const QString&) {
        answered = true;
        ok = r;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(voco.Count("CH1.PRESET.ONAIRID="), 0);
    EXPECT_EQ(voco.Connections(), 1) << "no reconnection loop";

    unit->Stop();
    unit.reset(); // closes the traffic log
    voco.Stop();
    qint64 logged = 0;
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        logged += QFileInfo(it.next()).size();
    // 4096 answer lines of about 40 bytes, with the time and program name.
    EXPECT_GT(logged, 0);
    EXPECT_LT(logged, 2 * 1024 * 1024) << "the rest of the flood is not logged line by line";
}

} // namespace
