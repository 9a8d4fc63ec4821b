// Every peer put through every network fault, round after round: the console,
// the rack node, the voice processor and the broadcast processor are dropped,
// dropped into a refusal window, stalled, sent a garbled line and sent a line
// in two halves. After each fault the driver is back (connected and logged in)
// within 3 s of the fault's end, reports a state set at the device during or
// after the fault, and a command it gives after the fault (during a stall, if
// it takes it) arrives at the device exactly once.

#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "ConsoleTestSupport.h"
#include "HardwareKinds.h"
#include "HardwareRuntime.h"
#include "ProcessingCenter.h"
#include "Simulator.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

using lumetra::test::ConsoleRecorder;
using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;
namespace sim = lumetra::sim;

namespace {

// The suite runs each case a few times; LUMETRA_DROPS=100 makes the long run.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSuiteRounds = 5;
#else
constexpr int kSuiteRounds = 20;
#endif
const int kRounds = qEnvironmentVariableIsSet("LUMETRA_DROPS")
                        ? std::clamp(qEnvironmentVariableIntValue("LUMETRA_DROPS"), 1, 10000)
                        : kSuiteRounds;
constexpr int kBackWithinMs = 3000;
// Long enough for several reconnection attempts to be turned away, short
// enough for the suite.
constexpr int kWindowMs = 250;
constexpr int kHalfGapMs = 100;

enum class Peer { Console, Node, Voice, Broadcast };
enum class Fault { Drop, Refuse, Stall, Garble, Half };

const char* Name(Peer p) {
    switch (p) {
    case Peer::Console:
        return "console";
    case Peer::Node:
        return "node";
    case Peer::Voice:
        return "voice processor";
    case Peer::Broadcast:
        return "broadcast processor";
    }
    return "?";
}

const char* Name(Fault f) {
    switch (f) {
    case Fault::Drop:
        return "drop";
    case Fault::Refuse:
        return "refuse";
    case Fault::Stall:
        return "stall";
    case Fault::Garble:
        return "garble";
    case Fault::Half:
        return "half line";
    }
    return "?";
}

struct Case {
    Peer peer;
    Fault fault;
    qint64 slowestMs = 0;
};

class ForcedFaults : public ::testing::Test {
protected:
    const QString consoleIp = QStringLiteral("127.0.94.1");
    const QString nodeIp = QStringLiteral("127.0.94.10");
    const QString vocoIp = QStringLiteral("127.0.94.20");
    const QString omniaIp = QStringLiteral("127.0.94.30");

    void SetUp() override {
        sim::SimConfig cfg;
        cfg.consoles.append(sim::ConsoleSpec{QHostAddress(consoleIp), sim::ConsoleKind::PowerStation});
        cfg.xnodes.append(QHostAddress(nodeIp));
        cfg.vocos.append(QHostAddress(vocoIp));
        cfg.omnias.append(QHostAddress(omniaIp));
        QString error;
        ASSERT_TRUE(studio.start(cfg, &error)) << error.toStdString();
        dir.write(
            QStringLiteral("setup/inventory.json"),
            R"({"hardware":[{"uid":"studio-a","kind":"AXIA.POWERSTATION"},{"uid":"node-1","kind":"AXIA.XNODE"}]})");
        dir.write(QStringLiteral("setup/studio-a.json"), "{\"ip\":\"" + consoleIp.toLatin1() + "\"}");
        dir.write(QStringLiteral("setup/node-1.json"), "{\"ip\":\"" + nodeIp.toLatin1() + "\"}");
        dir.write(QStringLiteral("setup/voice.json"),
                  QStringLiteral(R"({"name":"Voice","ip":"%1","user":"admin","password":"quibe"})")
                      .arg(vocoIp)
                      .toUtf8());
        dir.write(QStringLiteral("setup/fm.json"),
                  QStringLiteral(R"({"name":"FM","ip":"%1"})").arg(omniaIp).toUtf8());
        runtime = std::make_unique<THardwareRuntime>(dir.path());
        ASSERT_TRUE(lumetra::axia::RegisterAxiaConsoles(runtime->Consoles()));
        ASSERT_TRUE(lumetra::axia::RegisterAxiaXNode(runtime->Consoles()));
        recorder = std::make_shared<ConsoleRecorder>();
        runtime->ConsoleCenter()->RegisterEventListener(recorder);
        runtime->ReloadInventory();
        runtime->ConsoleCenter()->AddChannelRegistered(QStringLiteral("studio-a"), 3);

        TAudioProcessingCenter::Options o;
        o.workDir = dir.path();
        // Polled often, so that a pass sees the device come back soon.
        o.omnia.passPeriodMs = 100;
        processing = TAudioProcessingCenter::Create(o);
        for (auto [kind, uid] :
             {std::pair{lumetra::kinds::Voco, "voice"}, std::pair{lumetra::kinds::Omnia9, "fm"}}) {
            auto unit = processing->CreateHardwareFromId(kind);
            ASSERT_NE(unit, nullptr);
            unit->SetUID(QString::fromLatin1(uid));
            ASSERT_TRUE(
                unit->LoadFromJSON(dir.file(QStringLiteral("setup/%1.json").arg(QLatin1String(uid)))));
            ASSERT_TRUE(processing->RegisterHardware(unit));
        }
        ASSERT_TRUE(processing->Start());
    }

    void TearDown() override {
        if (processing)
            processing->Stop();
        if (runtime)
            runtime->Shutdown();
        runtime.reset();
        studio.stop();
    }

    ITalvoHardwarePtr Device(const char* uid) {
        return runtime->ConsoleCenter()->GetDeviceFromUID(QString::fromLatin1(uid));
    }
    // The last event of a kind the driver reported for a device, if any.
    std::optional<ConsoleRecorder::Event>
    Last(const char* kind, const char* uid, const std::function<bool(const ConsoleRecorder::Event&)>& which) {
        const auto events = recorder->Of(QString::fromLatin1(kind));
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->device && it->device->GetUID() == QLatin1String(uid) && which(*it))
                return *it;
        return std::nullopt;
    }
    QString cmd(const QString& line) { return studio.command(line); }
    int Number(const QString& query) {
        const QString reply = cmd(query);
        EXPECT_TRUE(reply.startsWith(QLatin1String("OK ")))
            << query.toStdString() << ": " << reply.toStdString();
        return reply.mid(3).toInt();
    }
    // Sessions the device saw begin.
    int Logins(Peer p) {
        int n = 0;
        studio.run([&](sim::Simulator& s) {
            switch (p) {
            case Peer::Console:
                n = s.console(QHostAddress(consoleIp))->surface->loginCount();
                break;
            case Peer::Node:
                n = s.node(QHostAddress(nodeIp))->loginCount();
                break;
            case Peer::Voice:
                n = s.voco(QHostAddress(vocoIp))->loginCount();
                break;
            case Peer::Broadcast:
                break; // one request at a time, no session
            }
        });
        return n;
    }

    sim::SimulatorHost studio;
    TempWorkDir dir;
    std::unique_ptr<THardwareRuntime> runtime;
    std::shared_ptr<ConsoleRecorder> recorder;
    std::shared_ptr<TAudioProcessingCenter> processing;
};

} // namespace

TEST_F(ForcedFaults, EveryPeerComesBackFromEveryFaultWithItsStateAndEachCommandOnce) {
    ASSERT_TRUE(WaitFor([&] { return Device("studio-a") && Device("studio-a")->Connected(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return Device("node-1") && Device("node-1")->Connected(); }, 10000));
    const auto console = std::dynamic_pointer_cast<IConsoleUnit>(Device("studio-a"));
    const auto node = std::dynamic_pointer_cast<IConsoleDeviceGPIO>(Device("node-1"));
    const auto voco = processing->GetUnit(QStringLiteral("voice"));
    const auto omnia = processing->GetUnit(QStringLiteral("fm"));
    ASSERT_TRUE(console && node && voco && omnia);
    ASSERT_TRUE(WaitFor([&] { return voco->Connected() && omnia->Connected(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return Logins(Peer::Console) == 1 && Logins(Peer::Voice) == 1; }, 10000));

    // The broadcast processor speaks HTTP, one request per exchange: it can
    // be refused and stalled, but it has no session to drop or lines to cut.
    std::vector<Case> cases;
    for (Peer p : {Peer::Console, Peer::Node, Peer::Voice})
        for (Fault f : {Fault::Drop, Fault::Refuse, Fault::Stall, Fault::Garble, Fault::Half})
            cases.push_back({p, f});
    cases.push_back({Peer::Broadcast, Fault::Refuse});
    cases.push_back({Peer::Broadcast, Fault::Stall});

    // Where each peer's command is counted at the device, and how many times
    // it must have arrived so far.
    const std::map<Peer, QString> countQuery = {
        {Peer::Console, QStringLiteral("sets %1 fader 3").arg(consoleIp)},
        {Peer::Node, QStringLiteral("sets %1 gpo 2").arg(nodeIp)},
        {Peer::Voice, QStringLiteral("sets %1 preset 1").arg(vocoIp)},
        {Peer::Broadcast, QStringLiteral("sets %1 preset 2").arg(omniaIp)},
    };
    std::map<Peer, int> arrived;
    std::map<Peer, int> logins;
    for (const auto& [p, q] : countQuery) {
        arrived[p] = Number(q);
        logins[p] = Logins(p);
    }

    QElapsedTimer total;
    total.start();
    std::map<Peer, int> turns;
    for (int round = 0; round < kRounds; ++round) {
        for (Case& c : cases) {
            const int turn = ++turns[c.peer];
            SCOPED_TRACE(
                QStringLiteral("round %1, %2, %3").arg(round).arg(Name(c.peer), Name(c.fault)).toStdString());
            // Nothing arrived late or twice since the last case, and no
            // session began that nothing caused.
            ASSERT_EQ(Number(countQuery.at(c.peer)), arrived[c.peer]);
            ASSERT_EQ(Logins(c.peer), logins[c.peer]);

            const QString ip = c.peer == Peer::Console ? consoleIp
                               : c.peer == Peer::Node  ? nodeIp
                               : c.peer == Peer::Voice ? vocoIp
                                                       : omniaIp;
            const int port = c.peer == Peer::Console ? 4010 : c.peer == Peer::Node ? 93 : 3003;
            const bool newSession = c.fault == Fault::Drop || c.fault == Fault::Refuse;
            const int windowMs = c.fault == Fault::Refuse || c.fault == Fault::Stall ? kWindowMs : 0;

            // Values that differ from the ones of the peer's previous case,
            // so that only a fresh report can match.
            const float stateGain = -float(1 + turn % 60);
            const QString statePins = QString(QStringLiteral("hhhhh")).replace(turn % 5, 1, QLatin1Char('l'));
            const QString stateVocoUid = QString::number(1 + turn % 12);
            const QString stateOmniaUid = QString::number(101 + turn % 4);
            const float commandGain = -float(1 + (turn * 7) % 60);
            const QString commandVocoUid = QString::number(1 + (turn * 5) % 12);
            const QString commandOmniaUid = QString::number(201 + turn % 3);

            QElapsedTimer clock;
            clock.start();
            auto left = [&] { return int(std::max<qint64>(1, windowMs + kBackWithinMs - clock.elapsed())); };

            // The command. Accepted means the driver took it to send; a
            // driver without its session refuses it and is asked again. The
            // processors confirm (or fail) an accepted one later.
            auto outcome = std::make_shared<std::atomic<int>>(0); // 1: confirmed, -1: failed
            auto give = [&] {
                // Each call reports on its own: a refused call reports its
                // refusal too, and only the accepted one speaks for the command.
                auto attempt = std::make_shared<std::atomic<int>>(0);
                auto report = [attempt](bool ok, const QString&) { attempt->store(ok ? 1 : -1); };
                outcome = attempt;
                switch (c.peer) {
                case Peer::Console:
                    return console->setVirtualFader(3, seUNCHANGED, commandGain);
                case Peer::Node:
                    return node->SetGPO(QStringLiteral("node-1"), QStringLiteral("2-1"), turn % 2 == 0);
                case Peer::Voice:
                    return voco->Connected() && voco->setActivePreset(1, commandVocoUid, report);
                case Peer::Broadcast:
                    // Every request stands alone: one sent while the device is
                    // away fails and says so; it is given once the device is back.
                    return omnia->Connected() && omnia->setActivePreset(2, commandOmniaUid, report);
                }
                return false;
            };
            // The voice processor matches each answer to the command that
            // waits for it.
            const bool answersCommands = c.peer == Peer::Voice;
            bool given = false;

            // The fault, and a change at the device while it lasts.
            switch (c.fault) {
            case Fault::Drop:
                ASSERT_TRUE(cmd(QStringLiteral("drop %1").arg(ip)).startsWith("OK"));
                break;
            case Fault::Refuse:
                if (c.peer == Peer::Broadcast) {
                    ASSERT_TRUE(
                        cmd(QStringLiteral("omnia %1 refuse %2").arg(ip).arg(windowMs)).startsWith("OK"));
                } else {
                    ASSERT_TRUE(cmd(QStringLiteral("refuse %1 %2").arg(ip).arg(windowMs)).startsWith("OK"));
                    ASSERT_TRUE(cmd(QStringLiteral("drop %1").arg(ip)).startsWith("OK"));
                }
                break;
            case Fault::Stall:
                ASSERT_TRUE(cmd(c.peer == Peer::Broadcast
                                    ? QStringLiteral("omnia %1 stall %2").arg(ip).arg(windowMs)
                                    : QStringLiteral("stall %1 %2").arg(ip).arg(windowMs))
                                .startsWith("OK"));
                break;
            case Fault::Garble:
                if (answersCommands) {
                    // The garbled line comes while the command waits for its
                    // answer, which the device sends a little later.
                    ASSERT_TRUE(cmd(QStringLiteral("voco %1 slow 150").arg(ip)).startsWith("OK"));
                    ASSERT_TRUE(WaitFor(give, left()));
                    given = true;
                    ASSERT_TRUE(
                        WaitFor([&] { return Number(countQuery.at(c.peer)) > arrived[c.peer]; }, left()));
                }
                ASSERT_TRUE(cmd(QStringLiteral("garble %1 %2").arg(ip).arg(port)).startsWith("OK"));
                if (answersCommands) {
                    ASSERT_TRUE(cmd(QStringLiteral("voco %1 slow 0").arg(ip)).startsWith("OK"));
                }
                break;
            case Fault::Half:
                // The change below is the device's next line: it goes out cut.
                ASSERT_TRUE(
                    cmd(QStringLiteral("half %1 %2 %3").arg(ip).arg(port).arg(kHalfGapMs)).startsWith("OK"));
                break;
            }
            switch (c.peer) {
            case Peer::Console:
                ASSERT_TRUE(cmd(QStringLiteral("fader %1 4 %2").arg(ip).arg(stateGain)).startsWith("OK"));
                break;
            case Peer::Node:
                ASSERT_TRUE(cmd(QStringLiteral("gpi %1 1 %2").arg(ip, statePins)).startsWith("OK"));
                break;
            case Peer::Voice:
                ASSERT_TRUE(
                    cmd(QStringLiteral("voco %1 preset 2 %2").arg(ip, stateVocoUid)).startsWith("OK"));
                break;
            case Peer::Broadcast:
                ASSERT_TRUE(
                    cmd(QStringLiteral("omnia %1 preset 1 %2").arg(ip, stateOmniaUid)).startsWith("OK"));
                break;
            }

            if (c.fault == Fault::Stall)
                given = give();

            // Back, with the state the device has now.
            auto stateReported = [&] {
                switch (c.peer) {
                case Peer::Console:
                    if (const auto e =
                            Last("CHANNEL", "studio-a", [](const auto& e) { return e.channel.id == 4; }))
                        return std::abs(e->channel.gain - stateGain) < 0.05f;
                    return false;
                case Peer::Node:
                    if (const auto e = Last("GPI", "node-1", [](const auto& e) { return e.index == 1; }))
                        return e->port == TGPIOPort(statePins);
                    return false;
                case Peer::Voice:
                    return voco->GetProcessor(2) && voco->GetProcessor(2)->getPreset().uid == stateVocoUid;
                case Peer::Broadcast:
                    return omnia->GetProcessor(1) && omnia->GetProcessor(1)->getPreset().uid == stateOmniaUid;
                }
                return false;
            };
            const int loginsBefore = logins[c.peer];
            ASSERT_TRUE(WaitFor(
                [&] {
                    const bool connected = c.peer == Peer::Console ? console->Connected()
                                           : c.peer == Peer::Node  ? Device("node-1")->Connected()
                                           : c.peer == Peer::Voice ? voco->Connected()
                                                                   : omnia->Connected();
                    const bool loggedIn =
                        !newSession || c.peer == Peer::Broadcast || Logins(c.peer) > loginsBefore;
                    return connected && loggedIn && stateReported();
                },
                left()))
                << "not back with the device's state";
            if (newSession && c.peer != Peer::Broadcast) {
                EXPECT_EQ(Logins(c.peer), loginsBefore + 1) << "one new session per loss";
            }
            logins[c.peer] = Logins(c.peer);

            if (!given) {
                ASSERT_TRUE(WaitFor(give, left())) << "the driver never took the command";
            }
            // Arrived once, and confirmed by the device.
            const int expected = arrived[c.peer] + 1;
            auto confirmed = [&] {
                switch (c.peer) {
                case Peer::Console:
                    if (const auto e =
                            Last("CHANNEL", "studio-a", [](const auto& e) { return e.channel.id == 3; }))
                        return std::abs(e->channel.gain - commandGain) < 0.05f;
                    return false;
                case Peer::Node:
                    return true; // a node does not answer a logic command
                case Peer::Voice:
                case Peer::Broadcast:
                    return outcome->load() != 0;
                }
                return false;
            };
            ASSERT_TRUE(
                WaitFor([&] { return Number(countQuery.at(c.peer)) >= expected && confirmed(); }, left()))
                << "the command did not arrive: " << Number(countQuery.at(c.peer)) - arrived[c.peer]
                << " times, outcome " << outcome->load();
            EXPECT_EQ(Number(countQuery.at(c.peer)), expected);
            EXPECT_NE(outcome->load(), -1) << "the device took the command but the driver reported a failure";
            arrived[c.peer] = expected;
            // The sessions the recovery itself may have opened (a stall the
            // driver chose to end) count as the new normal.
            logins[c.peer] = Logins(c.peer);
            c.slowestMs = std::max(c.slowestMs, clock.elapsed() - windowMs);
        }
    }
    // Nothing arrives late once everything has settled.
    EXPECT_FALSE(WaitFor(
        [&] {
            for (const auto& [p, q] : countQuery)
                if (Number(q) != arrived[p])
                    return true;
            return false;
        },
        300));

    std::printf("%d rounds of %zu cases in %lld ms; slowest return after the fault's end:\n", kRounds,
                cases.size(), static_cast<long long>(total.elapsed()));
    for (const Case& c : cases)
        std::printf("  %-20s %-10s %5lld ms\n", Name(c.peer), Name(c.fault),
                    static_cast<long long>(c.slowestMs));
}
