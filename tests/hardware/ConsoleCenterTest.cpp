/*
 * Exercises the console centre against fake drivers that log to a shared call log. The tests cover
 * which kinds its factories may create and lookup by uid, including sub-engines. They also cover
 * device counts, the connected state, and replacing a driver registered again under the same uid.
 * Further tests check fan-out of events to every listener registration, the absence of ownership
 * cycles between the centre and its drivers, refusal of a second Start while one runs, and request
 * walks that reach only console drivers.
 */
#include "ConsoleCenter.h"
#include "FakeDrivers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace lumetra::test;

namespace {

// Records each event as a short line so tests can compare the order and the arguments the centre
// forwarded. Events with no argument of interest record only their kind.
class RecordingListener : public IConsoleEventListener {
public:
    QStringList events;
    void ONAIREvent(const IConsoleUnitPtr& d, bool s) override {
        // A null device would show as ?, so the recorded uid also proves the console itself was
        // passed on.
        events << QString("onair %1 %2").arg(d ? d->GetUID() : "?").arg(s);
    }
    void PREVIEWEvent(const IConsoleUnitPtr&, bool) override { events << "preview"; }
    void TALKBACKEvent(const IConsoleUnitPtr&, bool) override { events << "talkback"; }
    void METEREvent(const ITalvoHardwarePtr&, const TLivewireSnapshotPtr&) override { events << "meter"; }
    void PROFILEEvent(const IConsoleUnitPtr&, const TProfile& p) override { events << "profile " + p.name; }
    void PROFILESEvent(const IConsoleUnitPtr&, const TProfileList& p) override {
        events << QString("profiles %1").arg(p.size());
    }
    void SOURCESEvent(const IConsoleUnitPtr&, const QStringList&) override { events << "sources"; }
    void VirtualMixerEvent(const IConsoleUnitPtr&, const TVMix& v) override { events << "vmix " + v.input; }
    void GPOEvent(const ITalvoHardwarePtr&, int i, const TGPIOPort&) override {
        events << QString("gpo %1").arg(i);
    }
    void GPIEvent(const ITalvoHardwarePtr&, int i, const TGPIOPort&) override {
        events << QString("gpi %1").arg(i);
    }
    void ChannelEvent(const IConsoleUnitPtr&, const TConsoleChannel& c) override {
        events << QString("channel %1").arg(c.id);
    }
    void SwitcherEvent(const ITalvoHardwarePtr&, const QString& s, const TLivewireSnapshotPtr&) override {
        events << "switch " + s;
    }
};

class ConsoleCenterTest : public ::testing::Test {
protected:
    // Registers a fake console under uid. With withNode it also gets an inner FakeConsole of kind
    // 259 whose uid is the console's uid plus -xnode. That node is registered only through its
    // owner.
    std::shared_ptr<FakeConsole> AddConsole(const QString& uid, bool withNode = false) {
        auto c = std::make_shared<FakeConsole>(log);
        c->SetUID(uid);
        if (withNode) {
            c->FNode = std::make_shared<FakeConsole>(log, 259);
            c->FNode->SetUID(uid + "-xnode");
        }
        centre->RegisterHardware(c);
        return c;
    }

    // One call log is shared by every fake this fixture makes, so a test can check the order of
    // calls across drivers.
    CallLogPtr log = std::make_shared<CallLog>();
    std::shared_ptr<TConsoleCenter> centre = TConsoleCenter::Create();
};

TEST_F(ConsoleCenterTest, CreatesOnlyItsOwnKindsFromRegisteredFactories) {
    EXPECT_EQ(centre->CreateHardwareFromId(256), nullptr) << "no factory yet";
    // Kind 256 is accepted, while 768 and 769 are refused, so only factories for the centre's own
    // kinds are kept.
    EXPECT_TRUE(centre->RegisterDriverFactory(256, [this] { return std::make_shared<FakeConsole>(log); }));
    EXPECT_FALSE(
        centre->RegisterDriverFactory(768, [this] { return std::make_shared<FakeDriver>(768, log); }));
    EXPECT_FALSE(
        centre->RegisterDriverFactory(769, [this] { return std::make_shared<FakeDriver>(769, log); }));
    auto d = centre->CreateHardwareFromId(256);
    ASSERT_NE(d, nullptr);
    // Creating a driver from a factory does not register it, so the total stays 0.
    EXPECT_EQ(centre->GetTotalDevices(), 0) << "created, not registered";
    EXPECT_EQ(centre->CreateHardwareFromId(768), nullptr);
    EXPECT_EQ(centre->CreateHardwareFromId(-1), nullptr);
}

TEST_F(ConsoleCenterTest, LookupFindsSubEnginesButChannelRegistrationDoesNot) {
    auto desk = AddConsole("desk1", true);
    EXPECT_EQ(centre->GetDeviceFromUID("desk1"), desk);
    EXPECT_EQ(centre->GetDeviceFromUID("desk1-xnode"), desk->FNode);
    EXPECT_EQ(centre->GetDeviceFromUID("DESK1"), nullptr) << "uids compare exactly";
    EXPECT_EQ(centre->GetDeviceFromUID("nope"), nullptr);

    // Registration reaches only a uid naming a top-level console. The sub-engine uid and an
    // unknown uid leave no register entry.
    centre->AddChannelRegistered("desk1-xnode", 4);
    centre->AddChannelRegistered("nope", 4);
    EXPECT_TRUE(log->Matching("register").isEmpty());
    centre->AddChannelRegistered("desk1", 4);
    EXPECT_EQ(log->Matching("register"), QStringList{"register desk1 4"});
}

TEST_F(ConsoleCenterTest, CountsAndConnectedState) {
    EXPECT_FALSE(centre->Connected());
    EXPECT_EQ(centre->GetActiveDevices(), 0);
    EXPECT_EQ(centre->GetTotalDevices(), 0);
    EXPECT_EQ(centre->BuildJSON(), QJsonObject({{"units", QJsonArray()}}));

    auto a = AddConsole("a");
    auto b = AddConsole("b");
    EXPECT_FALSE(centre->Connected());
    // One connected driver is enough for Connected to be true, and the active count follows the
    // same flag.
    b->FConnected = true;
    EXPECT_TRUE(centre->Connected());
    EXPECT_EQ(centre->GetActiveDevices(), 1);
    EXPECT_EQ(centre->GetTotalDevices(), 2);
    EXPECT_EQ(centre->BuildJSON()["units"].toArray().size(), 2);

    // A driver registered again under the same uid replaces the first.
    auto a2 = std::make_shared<FakeConsole>(log);
    a2->SetUID("a");
    // Registering the uid again keeps the total at 2 and removes the centre's listener from the
    // old driver.
    centre->RegisterHardware(a2);
    EXPECT_EQ(centre->GetTotalDevices(), 2);
    EXPECT_EQ(centre->GetDeviceFromUID("a"), a2);
    EXPECT_EQ(a->ListenerCount(), 0) << "the replaced driver no longer reports to the centre";
    EXPECT_EQ(a2->ListenerCount(), 1);

    centre->Clear();
    EXPECT_EQ(centre->GetTotalDevices(), 0);
}

TEST_F(ConsoleCenterTest, EventsReachEveryRegistrationOfEveryListenerInOrder) {
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    centre->RegisterEventListener(first);
    centre->RegisterEventListener(second);
    // first is registered twice, so it receives every event twice; second receives each event
    // once.
    centre->RegisterEventListener(first);
    auto desk = AddConsole("desk1");

    desk->RaiseOnAir(true);
    EXPECT_EQ(first->events, QStringList({"onair desk1 1", "onair desk1 1"}));
    EXPECT_EQ(second->events, QStringList({"onair desk1 1"}));

    // Every event passes its arguments unchanged.
    first->events.clear();
    TConsoleChannel ch;
    ch.id = 12;
    centre->ChannelEvent(desk, ch);
    // The second field is the profile name, which is why Morning appears in the record.
    centre->PROFILEEvent(desk, {"3", "Morning"});
    centre->VirtualMixerEvent(desk, {"1", "master", sON, -3.0f});
    // The port is built from the pin text lhhhh; only the index 5 is recorded.
    centre->GPIEvent(desk, 5, TGPIOPort::FromPinText("lhhhh"));
    centre->SwitcherEvent(desk, "dst7", nullptr);
    EXPECT_EQ(first->events,
              QStringList({"channel 12", "channel 12", "profile Morning", "profile Morning", "vmix master",
                           "vmix master", "gpi 5", "gpi 5", "switch dst7", "switch dst7"}));
}

TEST_F(ConsoleCenterTest, DriversAndCentreDoNotKeepEachOtherAlive) {
    std::weak_ptr<TConsoleCenter> wc = centre;
    std::weak_ptr<FakeConsole> wd;
    {
        auto d = AddConsole("desk1");
        wd = d;
    }
    // Dropping the centre's last owner must free both the centre and the driver, which shows
    // neither holds a strong reference to the other.
    centre.reset();
    EXPECT_TRUE(wc.expired());
    EXPECT_TRUE(wd.expired());
    EXPECT_EQ(log->Matching("stop"), QStringList{"stop desk1"}) << "destroying the centre stops its drivers";
}

TEST_F(ConsoleCenterTest, StartWhileAStartRunsIsRefused) {
    auto slow = AddConsole("slow");
    // The gate holds the driver inside Start until the test opens it, which keeps the first centre
    // Start in progress.
    slow->FStartGate = std::make_shared<Gate>();
    bool firstResult = false;
    std::thread t([&] { firstResult = centre->Start(); });
    // Waiting for the start entry makes sure the first Start has reached the driver before the
    // second one is tried.
    ASSERT_TRUE(WaitFor([&] { return !log->Matching("start slow").isEmpty(); }));
    EXPECT_FALSE(centre->Start());
    slow->FStartGate->Open();
    t.join();
    EXPECT_FALSE(firstResult) << "the slow driver has no setup";
    // Only one start entry exists, so the refused call reached no driver.
    EXPECT_EQ(log->Matching("start").size(), 1);
    EXPECT_FALSE(centre->IsStarting());
}

TEST_F(ConsoleCenterTest, StartCallsEveryDriverAndAThrowDoesNotLeaveItMarked) {
    auto a = AddConsole("a");
    auto b = AddConsole("b");
    a->FConfigured = true;
    // Both drivers are started even though b lacks setup, and the overall result is false.
    EXPECT_FALSE(centre->Start()) << "b has no setup";
    EXPECT_EQ(log->Matching("start").size(), 2);
    b->FConfigured = true;
    EXPECT_TRUE(centre->Start());

    b->FThrowOnStart = true;
    // The driver's exception passes out of Start, yet IsStarting is false afterwards, so the next
    // Start is accepted.
    EXPECT_THROW(centre->Start(), std::runtime_error);
    EXPECT_FALSE(centre->IsStarting());
    b->FThrowOnStart = false;
    EXPECT_TRUE(centre->Start());
}

TEST_F(ConsoleCenterTest, WalksReachTheDriversOfTheirInterface) {
    auto desk = AddConsole("desk", true);
    auto plain = std::make_shared<FakeDriver>(259, log);
    plain->SetUID("plain");
    centre->RegisterHardware(plain);

    // Each walk reaches only drivers with the console interface. The plain kind-259 driver logs
    // nothing, and the desk's inner node is not walked.
    centre->RequestAvailableChannels();
    centre->RequestProfiles();
    centre->RequestActiveProfile();
    centre->RequestMeters();
    centre->ClearChannelRegistration();
    EXPECT_EQ(log->Entries(), QStringList({"channels desk", "profiles desk", "active desk", "meters desk",
                                           "clear-registration desk"}));
    // ClearVuMeters turns the meter flag off on a console that has it on.
    desk->FVuMeters = true;
    centre->ClearVuMeters();
    EXPECT_FALSE(desk->FVuMeters);

    log->Clear();
    EXPECT_TRUE(centre->Stop());
    EXPECT_EQ(log->Entries().size(), 2);
}

} // namespace
