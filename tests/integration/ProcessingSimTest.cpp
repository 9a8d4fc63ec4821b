// The Voco 8 and Omnia 9 drivers, through the processing centre, against
// the simulated devices: login once per greeting, presets and the preset on
// air, changes made at the device, presets recalled from here, and devices
// that go away and come back.

#include "HardwareKinds.h"
#include "ProcessingCenter.h"
#include "Simulator.h"
#include "StallProbe.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;
namespace sim = lumetra::sim;
namespace kinds = lumetra::kinds;

namespace {

class ProcessingSimTest : public ::testing::Test {
protected:
    const QString vocoIp = QStringLiteral("127.0.92.1");
    const QString omniaIp = QStringLiteral("127.0.92.2");

    void SetUp() override {
        sim::SimConfig cfg;
        cfg.vocos.append(QHostAddress(vocoIp));
        cfg.omnias.append(QHostAddress(omniaIp));
        QString error;
        ASSERT_TRUE(studio.start(cfg, &error)) << error.toStdString();
    }

    void TearDown() override {
        if (centre)
            centre->Clear();
        centre.reset();
        studio.stop();
    }

    // A centre with the units named, the Omnia polled every pollMs.
    void StartCentre(bool voco, bool omnia, int pollMs = 100,
                     const QString& password = QStringLiteral("quibe")) {
        TAudioProcessingCenter::Options o;
        o.workDir = dir.path();
        o.omnia.passPeriodMs = pollMs;
        o.omnia.exchangeObserver = [this](const QString& path, bool ok, const QString&) {
            std::lock_guard<std::mutex> g(FExchangesMutex);
            FExchanges.append((ok ? "ok " : "failed ") + path);
        };
        centre = TAudioProcessingCenter::Create(o);
        centre->SetOnEvent([this](const IAudioProcessorPtr& p) { events.append(p->getIndex()); });
        centre->SetOnConnected([this] { ++connectedCalls; });
        if (voco) {
            dir.write(QStringLiteral("setup/voice.json"),
                      QStringLiteral(R"({"name":"Voice","ip":"%1","user":"admin","password":"%2"})")
                          .arg(vocoIp, password)
                          .toUtf8());
            Add(kinds::Voco, QStringLiteral("voice"));
        }
        if (omnia) {
            dir.write(QStringLiteral("setup/fm.json"),
                      QStringLiteral(R"({"name":"FM","ip":"%1"})").arg(omniaIp).toUtf8());
            Add(kinds::Omnia9, QStringLiteral("fm"));
        }
        ASSERT_TRUE(centre->Start());
    }

    void Add(int kind, const QString& uid) {
        auto hw = centre->CreateHardwareFromId(kind);
        ASSERT_NE(hw, nullptr);
        hw->SetUID(uid);
        ASSERT_TRUE(hw->LoadFromJSON(dir.file(QStringLiteral("setup/%1.json").arg(uid))));
        ASSERT_TRUE(centre->RegisterHardware(hw));
    }

    QStringList Exchanges() {
        std::lock_guard<std::mutex> g(FExchangesMutex);
        return FExchanges;
    }
    void ClearExchanges() {
        std::lock_guard<std::mutex> g(FExchangesMutex);
        FExchanges.clear();
    }

    QString cmd(const QString& line) { return studio.command(line); }
    template <typename T> T onVoco(const std::function<T(sim::VocoDevice&)>& fn) {
        T out{};
        studio.run([&](sim::Simulator& s) { out = fn(*s.voco(QHostAddress(vocoIp))); });
        return out;
    }
    template <typename T> T onOmnia(const std::function<T(sim::OmniaDevice&)>& fn) {
        T out{};
        studio.run([&](sim::Simulator& s) { out = fn(*s.omnia(QHostAddress(omniaIp))); });
        return out;
    }

    TempWorkDir dir;
    sim::SimulatorHost studio;
    std::shared_ptr<TAudioProcessingCenter> centre;
    QList<int> events;
    int connectedCalls = 0;

private:
    std::mutex FExchangesMutex;
    QStringList FExchanges;
};

TEST_F(ProcessingSimTest, VocoLogsInOnceAndFollowsTheDevice) {
    StartCentre(true, false);
    auto unit = centre->GetUnit(QStringLiteral("voice"));
    ASSERT_TRUE(WaitFor([&] { return unit->Connected(); }, 10000));
    EXPECT_EQ(onVoco<int>([](sim::VocoDevice& v) { return v.loginCount(); }), 1);
    const QStringList logins = onVoco<QStringList>([](sim::VocoDevice& v) {
        QStringList out;
        for (const QByteArray& l : v.received())
            if (l.startsWith("LOGIN"))
                out << QString::fromLatin1(l);
        return out;
    });
    // The device keeps a CR it is sent: a login that reached it whole had none.
    EXPECT_EQ(logins, QStringList{QStringLiteral("LOGIN admin,quibe")});
    EXPECT_TRUE(WaitFor([&] { return connectedCalls >= 1; })) << "the centre's connected callback is raised";

    ASSERT_EQ(unit->GetProcessorCount(), 3);
    EXPECT_EQ(unit->GetProcessor(2)->GetName(), QStringLiteral("Processor #2"));
    EXPECT_EQ(unit->getPresetList(1).size(), 12u);
    // Asked after the login: the zones are not empty until someone changes a preset.
    bool current = false;
    EXPECT_EQ(centre->GetPresetName(QStringLiteral("voice"), 2, &current), QStringLiteral("News Anchor"));
    EXPECT_TRUE(current);

    // Changed at the device: the notification carries "0009".
    events.clear();
    EXPECT_EQ(cmd(QStringLiteral("voco %1 preset 2 9").arg(vocoIp)), QStringLiteral("OK"));
    EXPECT_TRUE(
        WaitFor([&] { return centre->GetPresetName(QStringLiteral("voice"), 2) == "Broadcast Classic"; }));
    EXPECT_TRUE(WaitFor([&] { return events.contains(2); }));

    // Chosen here: confirmed by the device, then shown.
    bool confirmed = false;
    QString shown;
    EXPECT_TRUE(unit->setActivePreset(3, QStringLiteral("4"), [&](bool ok, const QString& name) {
        confirmed = ok;
        shown = name;
    }));
    ASSERT_TRUE(WaitFor([&] { return confirmed; }));
    EXPECT_EQ(shown, QStringLiteral("Night Whisper"));
    EXPECT_EQ(centre->GetPresetName(QStringLiteral("voice"), 3), QStringLiteral("Night Whisper"));
    EXPECT_EQ(onVoco<QString>([](sim::VocoDevice& v) { return v.onAir(3); }), QStringLiteral("4"));

    // A uid the device refuses changes nothing here.
    bool answered = false, ok = true;
    unit->setActivePreset(3, QStringLiteral("99"), [&](bool r, const QString&) {
        answered = true;
        ok = r;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_FALSE(ok);
    EXPECT_EQ(centre->GetPresetName(QStringLiteral("voice"), 3), QStringLiteral("Night Whisper"));
}

TEST_F(ProcessingSimTest, VocoDownFailsAtOnceAndLogsInAgainWhenBack) {
    StartCentre(true, false);
    auto unit = centre->GetUnit(QStringLiteral("voice"));
    ASSERT_TRUE(WaitFor([&] { return unit->Connected(); }, 10000));

    EXPECT_EQ(cmd(QStringLiteral("refuse %1 1500").arg(vocoIp)), QStringLiteral("OK"));
    EXPECT_EQ(cmd(QStringLiteral("drop %1").arg(vocoIp)), QStringLiteral("OK"));
    ASSERT_TRUE(WaitFor([&] { return !unit->Connected(); }));
    bool current = true;
    EXPECT_EQ(centre->GetPresetName(QStringLiteral("voice"), 2, &current), QStringLiteral("- unknown -"))
        << "a unit without its device vouches for no preset";
    EXPECT_FALSE(current);

    QElapsedTimer t;
    t.start();
    bool answered = false, ok = true;
    unit->setActivePreset(1, QStringLiteral("3"), [&](bool r, const QString&) {
        answered = true;
        ok = r;
    });
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_FALSE(ok);
    // Waiting would take the 5-s answer time; the margin is for the host of a
    // virtual machine taking the CPU for a few hundred milliseconds.
    EXPECT_LT(t.elapsed(), 2000) << "no wait for a device that is not there";

    ASSERT_TRUE(WaitFor([&] { return unit->Connected(); }, 10000));
    EXPECT_EQ(onVoco<int>([](sim::VocoDevice& v) { return v.loginCount(); }), 2);
    EXPECT_EQ(unit->GetProcessorCount(), 3);
}

TEST_F(ProcessingSimTest, VocoRefusedLoginEndsAtOnceWithAClearStatus) {
    QElapsedTimer t;
    t.start();
    StartCentre(true, false, 100, QStringLiteral("wrong"));
    auto unit = centre->GetUnit(QStringLiteral("voice"));
    ASSERT_TRUE(WaitFor([&] { return !unit->StatusText().isEmpty(); }, 10000));
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(unit->StatusText().contains(QStringLiteral("Login refused")))
        << unit->StatusText().toStdString();
    EXPECT_TRUE(unit->StatusText().contains(QStringLiteral("NOT OK")));
    EXPECT_FALSE(unit->Connected());
    EXPECT_EQ(unit->GetProcessorCount(), 0);
}

TEST_F(ProcessingSimTest, OmniaFollowsTheDeviceAndSetsPresets) {
    StartCentre(false, true, 100);
    auto unit = centre->GetUnit(QStringLiteral("fm"));
    ASSERT_TRUE(WaitFor([&] { return unit->Connected() && centre->GetPresetName("fm", 7) == "Hot AC"; }));
    EXPECT_EQ(unit->GetProcessor(7)->getPreset().uid, QStringLiteral("502"));
    EXPECT_EQ(unit->getPresetList(7).at(QStringLiteral("501")).name, QStringLiteral("Rock, Loud"));
    EXPECT_TRUE(unit->getPresetList(0).empty()) << "a point this model lacks";
    EXPECT_TRUE(WaitFor([&] { return connectedCalls >= 1; }));

    QElapsedTimer t;
    t.start();
    events.clear();
    EXPECT_EQ(cmd(QStringLiteral("omnia %1 preset 1 103").arg(omniaIp)), QStringLiteral("OK"));
    ASSERT_TRUE(WaitFor([&] { return centre->GetPresetName("fm", 1) == "Music Bed"; }, 3000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_TRUE(WaitFor([&] { return events.contains(1); }));

    // Two settings in a row that are not in the list (no uid): the name tells.
    for (const char* name : {"Engineer A", "Engineer B"}) {
        EXPECT_EQ(cmd(QStringLiteral("omnia %1 onair 2 %2").arg(omniaIp, name)), QStringLiteral("OK"));
        EXPECT_TRUE(WaitFor([&] { return centre->GetPresetName("fm", 2) == name; }, 3000)) << name;
    }

    bool confirmed = false;
    unit->setActivePreset(7, QStringLiteral("501"), [&](bool ok, const QString&) { confirmed = ok; });
    ASSERT_TRUE(WaitFor([&] { return confirmed; }));
    EXPECT_EQ(centre->GetPresetName("fm", 7), QStringLiteral("Rock, Loud"));
    EXPECT_EQ(onOmnia<QString>([](sim::OmniaDevice& o) { return o.onAirName(7); }),
              QStringLiteral("Rock, Loud"));
}

TEST_F(ProcessingSimTest, OmniaDownStopsThePassAtTheFirstProcessor) {
    StartCentre(false, true, 100);
    auto unit = centre->GetUnit(QStringLiteral("fm"));
    ASSERT_TRUE(WaitFor([&] { return unit->Connected(); }));
    EXPECT_EQ(cmd(QStringLiteral("omnia %1 refuse 1500").arg(omniaIp)), QStringLiteral("OK"));
    ASSERT_TRUE(WaitFor([&] { return !unit->Connected(); }));
    ClearExchanges();
    ASSERT_TRUE(WaitFor([&] { return Exchanges().size() >= 3; }));
    // Every pass while down tried the first point only, and failed.
    for (const QString& e : Exchanges().mid(0, 3))
        EXPECT_EQ(e, QStringLiteral("failed /parameter/input_1/undo/presetname?plain_list"));
    EXPECT_FALSE(centre->Connected());
    EXPECT_TRUE(WaitFor([&] { return unit->Connected(); }, 5000)) << "back after the refusal";
}

// The UI thread keeps running while a device takes 4 s to answer: requests
// are queued to the unit's worker and their outcome comes back later.
TEST_F(ProcessingSimTest, SlowDeviceNeverStallsTheUiThread) {
    StartCentre(true, true, 100);
    auto voco = centre->GetUnit(QStringLiteral("voice"));
    auto omnia = centre->GetUnit(QStringLiteral("fm"));
    ASSERT_TRUE(WaitFor([&] { return voco->Connected() && omnia->Connected(); }, 10000));
    EXPECT_EQ(cmd(QStringLiteral("voco %1 slow 4000").arg(vocoIp)), QStringLiteral("OK"));
    // Below the driver's 2-s read time-out, and long enough that a loop
    // waiting for the answer could not pass for the machine's own noise.
    EXPECT_EQ(cmd(QStringLiteral("omnia %1 slow 1500").arg(omniaIp)), QStringLiteral("OK"));

    lumetra::test::StallProbe probe;
    probe.Start();

    bool listed = false, set = false, omniaListed = false;
    voco->RefreshPresets(1, [&](bool ok, const TAudioPresetMap& m) { listed = ok && m.size() == 12; });
    voco->setActivePreset(1, QStringLiteral("5"), [&](bool ok, const QString&) { set = ok; });
    omnia->RefreshPresets(7, [&](bool ok, const TAudioPresetMap&) { omniaListed = ok; });
    (void)centre->GetPresetName("voice", 1);
    (void)centre->BuildJSON();
    ASSERT_TRUE(WaitFor([&] { return listed && set && omniaListed; }, 30000));
    probe.Stop();
    EXPECT_GE(probe.ElapsedMs(), 4000) << "the device was slow indeed";
    // Waiting for either device would hold the loop for its whole delay (4 s,
    // 1.5 s); shorter holds are the machine's own (sanitizers, the host of a
    // virtual machine taking the CPU). The 50-ms target is shown by the soak
    // and the benchmarks.
    EXPECT_LT(probe.LongestStallMs(), 1000) << "wall gap " << probe.LongestWallGapMs() << " ms";
    std::printf("longest UI event-loop stall: %lld ms (wall gap %lld ms) over %lld ms of slow answers\n",
                (long long)probe.LongestStallMs(), (long long)probe.LongestWallGapMs(),
                (long long)probe.ElapsedMs());
    EXPECT_EQ(centre->GetPresetName("voice", 1), QStringLiteral("Sports Shout"));
}

} // namespace
