// The Callvane client against the simulated controller over loopback: polls,
// calls taken and moved between states, the far end hanging up, a stranger's
// datagram, and the controller going silent and coming back.

#include "CallvaneClient.h"
#include "CallvaneRecord.h"
#include "Simulator.h"
#include "TestSupport.h"
#include "UdpEndpoint.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

using lumetra::net::TUdpEndpoint;
using lumetra::test::WaitFor;
namespace sim = lumetra::sim;
namespace cv = lumetra::callvane;

namespace {

uint16_t FreeUdpPort() {
    TUdpEndpoint probe;
    QString error;
    EXPECT_TRUE(probe.Open(0x7F000001, 0, nullptr, &error)) << error.toStdString();
    return probe.LocalPort();
}

// A clock the test moves by hand; the client reads it from two threads.
struct TestClock {
    std::atomic<qint64> now{1'000'000};
    TCallvaneClient::Clock fn() {
        return [this] { return now.load(); };
    }
};

class CallvaneLoopback : public ::testing::Test {
protected:
    const QString controllerIp = QStringLiteral("127.0.45.1");

    void SetUp() override {
        clientPort = FreeUdpPort();
        controllerPort = FreeUdpPort();
        sim::SimConfig cfg;
        cfg.callvanes.append(sim::CallvaneSpec{QHostAddress(controllerIp), controllerPort, clientPort, 6});
        QString error;
        ASSERT_TRUE(studio.start(cfg, &error)) << error.toStdString();

        client = std::make_shared<TCallvaneClient>();
        client->SetUID(QStringLiteral("cv"));
        client->Configure(controllerIp, clientPort, controllerPort);
        client->SetClock(clock.fn());
        client->SetOnModified([this](ITalvoPhoneLineUnit*, const QString& uid, int line) {
            EXPECT_EQ(uid, "cv");
            events.push_back(line);
        });
        // As the centre does: the start runs on a thread of its own.
        std::thread([this] { client->StartUnit(); }).join();
        ASSERT_TRUE(WaitFor([&] { return client->GetLineCount() == 6; }))
            << "no line count from the controller";
    }

    void TearDown() override {
        client->StopUnit();
        studio.stop();
    }

    ITalvoPhoneLinePtr Line(int k) { return client->Lines()[static_cast<size_t>(k - 1)]; }
    bool LineIs(int k, TPhoneStatus s) {
        return WaitFor([&] { return Line(k) && Line(k)->GetLineStatus() == s; });
    }

    sim::SimulatorHost studio;
    TestClock clock;
    uint16_t clientPort = 0, controllerPort = 0;
    std::shared_ptr<TCallvaneClient> client;
    std::vector<int> events;
};

} // namespace

TEST_F(CallvaneLoopback, ACallFromRingingToTheFarEndHangingUp) {
    EXPECT_TRUE(client->Connected());
    EXPECT_TRUE(Line(6));
    EXPECT_FALSE(Line(7));

    EXPECT_EQ(studio.command("ring 127.0.45.1 2 0478112233 Jean Martin").left(2), "OK");
    ASSERT_TRUE(LineIs(2, psINCOMING_CALL));
    EXPECT_EQ(Line(2)->GetTelNumber(), "0478112233");
    EXPECT_EQ(Line(2)->GetAuditeur(), QStringLiteral("Jean  Martin     "));
    EXPECT_EQ(Line(2)->GetMessageCLR(), "Jean Martin appelle");
    EXPECT_EQ(Line(2)->GetMessageHTM(), "<b>Jean Martin</b> appelle");

    client->DoAcceptCall(2, psONAIR);
    ASSERT_TRUE(LineIs(2, psONAIR));
    // A busy line's level arrives ten times a second.
    EXPECT_TRUE(WaitFor([&] { return Line(2)->GetdB() < 0 && Line(2)->GetdB() >= -40; }));

    client->DoHold(2);
    ASSERT_TRUE(LineIs(2, psHOLD));
    client->DoOnAir(2);
    ASSERT_TRUE(LineIs(2, psONAIR));
    client->DoPretalk(2);
    ASSERT_TRUE(LineIs(2, psPRETALK));

    EXPECT_EQ(studio.command("dtmf 127.0.45.1 2 5").left(2), "OK");
    EXPECT_EQ(studio.command("phoneerror 127.0.45.1 2 Ligne satur\u00e9e").left(2), "OK");
    EXPECT_EQ(studio.command("im 127.0.45.1 R\u00e9gie: pause \u20ac dans 2 min").left(2), "OK");
    EXPECT_TRUE(WaitFor(
        [&] { return client->GetInstantMsg() == QString::fromUtf8("R\u00e9gie: pause \u20ac dans 2 min"); }));
    EXPECT_EQ(Line(2)->GetLabelDTMF(), "5");
    EXPECT_EQ(Line(2)->GetErrorMsg(), QString::fromUtf8("Ligne satur\u00e9e"));

    EXPECT_EQ(studio.command("hangup 127.0.45.1 2").left(2), "OK");
    ASSERT_TRUE(LineIs(2, psEmpty));
    EXPECT_EQ(Line(2)->GetTelNumber(), "");
    EXPECT_EQ(Line(2)->GetQuickBis(), "0478112233"); // offered for a call back
    EXPECT_FALSE(events.empty());
}

TEST_F(CallvaneLoopback, ManualCallsAndClearingReachTheController) {
    client->DoUpdate(3, QStringLiteral("0611223344"), psLOCKED, QStringLiteral("Manual Call 0611223344"));
    ASSERT_TRUE(LineIs(3, psLOCKED));
    EXPECT_EQ(Line(3)->GetTelNumber(), "0611223344");
    client->DoCall(3, psPRETALK);
    ASSERT_TRUE(LineIs(3, psPRETALK));
    client->DoUpdate(4, QStringLiteral("0102"), psONAIR, QStringLiteral("Manual Call 0102"));
    ASSERT_TRUE(LineIs(4, psONAIR));
    EXPECT_EQ(Line(4)->GetMessageCLR(), "Manual Call 0102");
    client->DoClear(3);
    ASSERT_TRUE(LineIs(3, psEmpty));
    client->DoDrop(4);
    ASSERT_TRUE(LineIs(4, psEmpty));
}

TEST_F(CallvaneLoopback, ADatagramFromAnotherAddressIsIgnored) {
    TUdpEndpoint stranger;
    QString error;
    ASSERT_TRUE(stranger.Open(TUdpEndpoint::ParseIPv4("127.0.45.2", nullptr), 0, nullptr, &error))
        << error.toStdString();
    QByteArray count = cv::NewRecord(cv::cmdLineCount, 0, 0, 0);
    count[cv::off::LineCount] = 2;
    QByteArray ring = cv::NewRecord(cv::cmdLineState, 0, 1, 7);
    ASSERT_TRUE(stranger.SendTo(0x7F000001, clientPort, cv::Deflate(count + ring)));
    ASSERT_TRUE(WaitFor([&] { return client->ForeignDatagrams() == 1; }));
    // Whatever is queued for the UI has run by the time a fresh reply arrives.
    ASSERT_EQ(studio.command("ring 127.0.45.1 6 0100").left(2), "OK");
    ASSERT_TRUE(LineIs(6, psINCOMING_CALL));
    EXPECT_EQ(client->GetLineCount(), 6);
    EXPECT_EQ(Line(1)->GetLineStatus(), psEmpty);
}

TEST_F(CallvaneLoopback, SilenceTurnsConnectedOffAndAnAnswerTurnsItBackOn) {
    // No busy line, and a clock that only the test moves: the controller sends
    // nothing unasked, so the silence below is exact.
    ASSERT_EQ(studio.command("silent 127.0.45.1 on").left(2), "OK");
    clock.now += TCallvaneClient::kSilenceMs - 1;
    EXPECT_TRUE(client->Connected());
    clock.now += 2;
    EXPECT_FALSE(client->Connected());
    // Lines stay as they were while the controller is away.
    EXPECT_EQ(client->GetLineCount(), 6);

    const int before = client->ReceivedDatagrams();
    ASSERT_EQ(studio.command("silent 127.0.45.1 off").left(2), "OK");
    // Silent for over 5 s: the client polls on every pass until it hears back.
    ASSERT_TRUE(WaitFor([&] { return client->Connected(); }, 3000));
    EXPECT_GT(client->ReceivedDatagrams(), before);
}

TEST_F(CallvaneLoopback, StopDiscardsWhatWasQueuedAndEmptiesTheLines) {
    ASSERT_EQ(studio.command("ring 127.0.45.1 1 0100").left(2), "OK");
    ASSERT_TRUE(LineIs(1, psINCOMING_CALL));
    // Queue replies to the UI thread, then stop before they run.
    client->DoAcceptCall(1, psONAIR);
    client->StopUnit();
    events.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(client->GetLineCount(), 0);
    EXPECT_FALSE(client->Lines()[0]);
    EXPECT_FALSE(client->Connected());

    std::thread([this] { client->StartUnit(); }).join();
    ASSERT_TRUE(WaitFor([&] { return client->GetLineCount() == 6; }));
    EXPECT_TRUE(LineIs(1, psONAIR));
}

TEST(CallvaneClientSetup, SetupFileAndStartRules) {
    lumetra::test::TempWorkDir dir;
    auto c = std::make_shared<TCallvaneClient>();
    EXPECT_FALSE(c->ConfigurationIsOk());
    c->StartUnit();
    QString status;
    EXPECT_TRUE(c->GetStatus(status));
    EXPECT_EQ(status, "Invalid Setup");
    EXPECT_FALSE(c->IsRunning());

    dir.write("setup/cv.json", R"({"name":"Standard","ip":"127.0.0.1","udpr":45010,"udps":45011})");
    EXPECT_TRUE(c->LoadFromJSON(dir.file("setup/cv.json")));
    EXPECT_EQ(c->GetHardwareName(), "Standard");
    EXPECT_EQ(c->RxPort(), 45010);
    EXPECT_FALSE(c->LoadFromJSON(dir.file("setup/cv.json"))); // unchanged
    // Absent ports keep their values, absent texts empty; a port out of range is refused.
    dir.write("setup/cv.json", R"({"udps":70000})");
    EXPECT_FALSE(c->LoadFromJSON(dir.file("setup/cv.json")));
    EXPECT_EQ(c->GetHardwareName(), "");
    EXPECT_EQ(c->Ip(), "");
    EXPECT_EQ(c->RxPort(), 45010);
    EXPECT_EQ(c->TxPort(), 0);

    QJsonArray list;
    c->AddAllOptions(list);
    EXPECT_EQ(list[0].toObject()["options"].toObject()["sources"].toArray().size(), 0);
}

TEST(CallvaneClientSetup, PortInUseShowsTheSystemsMessage) {
    TUdpEndpoint holder;
    QString error;
    ASSERT_TRUE(holder.Open(0, 0, nullptr, &error));
    auto c = std::make_shared<TCallvaneClient>();
    c->Configure("127.0.0.1", holder.LocalPort(), 9);
    c->StartUnit();
    QString status;
    EXPECT_TRUE(c->GetStatus(status));
    EXPECT_TRUE(status.contains("bind")) << status.toStdString();
    EXPECT_FALSE(c->Connected());
    c->StopUnit();
}
