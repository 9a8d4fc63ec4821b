// The phone-line centre and the software hybrid.

#include "CallvaneClient.h"
#include "HardwareKinds.h"
#include "PhoneLineCenter.h"
#include "TestSupport.h"
#include "VirtualPhoneUnit.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <thread>

using lumetra::test::WaitFor;
namespace kinds = lumetra::kinds;

namespace {

// The lambda captures this, so the Recorder must outlive every unit or centre holding the
// callback.
struct Recorder {
    std::vector<std::pair<QString, int>> events;
    TPhoneLineEvent fn() {
        return [this](ITalvoPhoneLineUnit*, const QString& uid, int line) { events.emplace_back(uid, line); };
    }
};

// Registers the phone drivers so CreateHardwareFromId can build VirtualPhone and Callvane units;
// Axia kinds still come back null.
std::shared_ptr<TPhoneLineCenter> NewCentre() {
    auto c = std::make_shared<TPhoneLineCenter>();
    RegisterPhoneDrivers(*c);
    return c;
}

// The EXPECT names the kind that failed. The caller gets nullptr and decides whether to stop.
ITalvoPhoneLineUnitPtr Unit(TPhoneLineCenter& c, int kind, const QString& uid) {
    auto d = c.CreateHardwareFromId(kind);
    EXPECT_TRUE(d) << kind;
    if (!d)
        return nullptr;
    d->SetUID(uid);
    return std::dynamic_pointer_cast<ITalvoPhoneLineUnit>(d);
}

} // namespace

// The centre is connected when no unit is registered or when at least one unit is. With the hybrid
// added it turns true while the Callvane client is still unconnected, so one of two devices is
// active. A second unit registered under an existing uid replaces the first; the total stays 2.
TEST(PhoneLineCenter, KindsCountsAndReplacement) {
    auto c = NewCentre();
    EXPECT_TRUE(c->Connected()); // nothing registered: nothing is missing
    EXPECT_EQ(c->GetTotalDevices(), 0);
    EXPECT_EQ(c->BuildJSON()["units"].toArray().size(), 0);
    EXPECT_FALSE(c->CreateHardwareFromId(kinds::AxiaVX));
    EXPECT_FALSE(c->CreateHardwareFromId(kinds::AxiaPowerStation));
    EXPECT_FALSE(c->RegisterDriverFactory(kinds::AxiaQor, [] { return nullptr; }));

    auto hybrid = Unit(*c, kinds::VirtualPhone, "tellari");
    auto callvane = Unit(*c, kinds::Callvane, "cv");
    ASSERT_TRUE(hybrid && callvane);
    EXPECT_EQ(std::dynamic_pointer_cast<TBasicHardware>(callvane)->Description(), "[Ondaris] Callvane");
    EXPECT_EQ(std::dynamic_pointer_cast<TBasicHardware>(hybrid)->Description(), "[Ondaris] Tellari");
    c->RegisterHardware(callvane);
    EXPECT_FALSE(c->Connected()); // one unit, not connected
    c->RegisterHardware(hybrid);
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(c->GetActiveDevices(), 1);
    EXPECT_EQ(c->GetTotalDevices(), 2);

    // A unit's entry: a Callvane client that has not heard its controller
    // lists no line; the hybrid always its sixteen.
    const QJsonArray units = c->BuildJSON()["units"].toArray();
    ASSERT_EQ(units.size(), 2);
    for (const auto& u : units) {
        const QJsonObject o = u.toObject();
        const QJsonArray sources = o["options"].toObject()["sources"].toArray();
        EXPECT_EQ(sources.size(), o["uid"] == "cv" ? 0 : 16);
        if (o["uid"] == "tellari") {
            EXPECT_EQ(sources[15].toObject()["uid"].toInt(), 16);
            EXPECT_EQ(sources[15].toObject()["name"].toString(), "Line #16");
        }
    }

    auto again = Unit(*c, kinds::VirtualPhone, "cv");
    c->RegisterHardware(again);
    EXPECT_EQ(c->GetTotalDevices(), 2);
    EXPECT_EQ(c->GetManager("cv"), again);
    EXPECT_FALSE(c->GetManager("CV")); // uids compare exactly

    c->Clear();
    EXPECT_EQ(c->GetTotalDevices(), 0);
}

// Registering hands the centre's callback to the unit, so the hybrid's own DoOnAir(4) reaches the
// recorder tagged with its uid.
TEST(PhoneLineCenter, UnitsGetTheCentresCallbackWhenRegistered) {
    auto c = NewCentre();
    Recorder r;
    c->SetOnModified(r.fn());
    auto hybrid = Unit(*c, kinds::VirtualPhone, "tellari");
    c->RegisterHardware(hybrid);
    hybrid->DoOnAir(4);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0], std::make_pair(QString("tellari"), 4));
    r.events.clear();
    c->TriggerEvents();
    EXPECT_EQ(r.events.size(), 16u);
}

// Start runs on a plain thread, and the hybrid's start work happens later on the UI thread. Its
// clearing notifies each of the 16 lines twice, in line order, giving 32 events. Stop switches the
// timer off at once.
TEST(PhoneLineCenter, StartPassRunsOnAThreadAndReachesTheUi) {
    auto c = NewCentre();
    Recorder r;
    c->SetOnModified(r.fn());
    auto hybrid = Unit(*c, kinds::VirtualPhone, "tellari");
    c->RegisterHardware(hybrid);
    hybrid->DoUpdate(2, "0102", psONAIR, "Manual Call 0102");
    r.events.clear();
    std::thread([&] { c->Start(); }).join();
    auto* unit = dynamic_cast<TVirtualPhoneUnit*>(hybrid.get());
    ASSERT_TRUE(WaitFor([&] { return unit->TimerActive(); }));
    // Every line cleared, and each notified twice.
    EXPECT_EQ(r.events.size(), 32u);
    EXPECT_EQ(r.events[0].second, 1);
    EXPECT_EQ(r.events[1].second, 1);
    EXPECT_EQ(hybrid->Lines()[1]->GetLineStatus(), psEmpty);
    EXPECT_EQ(hybrid->Lines()[1]->GetTelNumber(), "0102"); // clearing keeps number and message
    EXPECT_EQ(hybrid->Lines()[1]->GetMessageCLR(), "Manual Call 0102");
    c->Stop();
    EXPECT_FALSE(unit->TimerActive());
}

// A stop made on the UI thread stays made: neither the start still queued
// from the start thread nor a tick whose listener stops the unit turns the
// timer back on.
TEST(VirtualPhoneUnit, AStopIsNotUndoneByAQueuedStartOrARunningTick) {
    auto unit = std::make_shared<TVirtualPhoneUnit>();
    Recorder r;
    unit->SetOnModified(r.fn());
    // The start is only queued here. StopUnit runs first, and processEvents then delivers the
    // queued start, which must neither clear lines nor start the timer.
    std::thread([&] { unit->StartUnit(); }).join(); // queued to the UI thread, not run yet
    unit->StopUnit();
    QCoreApplication::processEvents();
    EXPECT_FALSE(unit->TimerActive());
    EXPECT_TRUE(r.events.empty()); // the start's clearing did not run either

    // The next start still works.
    std::thread([&] { unit->StartUnit(); }).join();
    ASSERT_TRUE(WaitFor([&] { return unit->TimerActive(); }));

    // The listener stops the unit from inside Tick's notification. Tick must not rearm the timer
    // once that stop has run.
    unit->SetOnModified([&](ITalvoPhoneLineUnit*, const QString&, int) { unit->StopUnit(); });
    unit->Tick();
    EXPECT_FALSE(unit->TimerActive());
}

TEST(VirtualPhoneUnit, LevelsFollowTheLinesState) {
    TVirtualPhoneUnit u;
    u.SetSeed(7);
    u.DoOnAir(1);
    u.DoHold(2);
    u.DoCall(3, psPRETALK);
    for (int tick = 0; tick < 50; ++tick) {
        u.Tick();
        for (int k : {1, 2, 3}) {
            const int dB = u.Lines()[static_cast<size_t>(k - 1)]->GetdB();
            ASSERT_GE(dB, -40);
            ASSERT_LE(dB, -1);
        }
        ASSERT_EQ(u.Lines()[3]->GetdB(), -40);
    }
    // Dropping leaves the line psReady, not psEmpty, and the next Tick puts its level back to -40.
    u.DoDrop(1);
    EXPECT_EQ(u.Lines()[0]->GetLineStatus(), psReady);
    u.Tick();
    EXPECT_EQ(u.Lines()[0]->GetdB(), -40);

    // Stopped, the levels stay where they were and TriggerEvents still tells every line.
    u.StopUnit();
    const int held = u.Lines()[1]->GetdB();
    Recorder r;
    u.SetOnModified(r.fn());
    u.TriggerEvents();
    EXPECT_EQ(r.events.size(), 16u);
    EXPECT_EQ(u.Lines()[1]->GetdB(), held);

    // Lines outside 1..16 are left alone.
    r.events.clear();
    // Lines outside 1..16 are ignored without any notification.
    for (int bad : {0, 17, -1})
        u.DoOnAir(bad);
    EXPECT_TRUE(r.events.empty());
}

TEST(VirtualPhoneUnit, SetupFileAndSchema) {
    lumetra::test::TempWorkDir dir;
    TVirtualPhoneUnit u;
    dir.write("setup/t.json", R"({"name":"Hybride"})");
    // Any valid JSON file loads: a missing "name" empties the hardware name. Only text that is not
    // JSON is refused.
    EXPECT_TRUE(u.LoadFromJSON(dir.file("setup/t.json")));
    EXPECT_EQ(u.GetHardwareName(), "Hybride");
    dir.write("setup/t.json", R"({"other":1})");
    EXPECT_TRUE(u.LoadFromJSON(dir.file("setup/t.json")));
    EXPECT_EQ(u.GetHardwareName(), "");
    dir.write("setup/t.json", "not json");
    EXPECT_FALSE(u.LoadFromJSON(dir.file("setup/t.json")));

    const QJsonObject m = u.GetModel();
    EXPECT_EQ(m["driver"].toString(), "ONDARIS.VIRTUALPHONE");
    const QJsonObject cv = TCallvaneClient().GetModel();
    EXPECT_EQ(cv["driver"].toString(), "CALLVANE");
    const QByteArray text = QJsonDocument(cv).toJson(QJsonDocument::Compact);
    // The Callvane model's JSON must carry the udpr and udps port keys, 45000 and 45001, and the
    // address hint.
    for (const char* needle : {"\"udpr\"", "45000", "\"udps\"", "45001", "ip address or network name"})
        EXPECT_TRUE(text.contains(needle)) << needle << " in " << text.toStdString();
}
