// The Callvane client's reach to its controller: a host name that resolves
// late or moves, replies from every address of the controller and from the
// setup's other senders, and a stop or a reload while the controller floods
// the client with valid datagrams.

#include "CallvaneClient.h"
#include "CallvaneRecord.h"
#include "TestSupport.h"
#include "UdpEndpoint.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <thread>

using lumetra::net::TUdpEndpoint;
using lumetra::test::WaitFor;
namespace cv = lumetra::callvane;

namespace {

uint32_t Ip(const char* text) {
    return TUdpEndpoint::ParseIPv4(QString::fromLatin1(text), nullptr);
}

TNetAddress Address(const char* text) {
    TNetAddress a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(Ip(text));
    a.length = sizeof(sockaddr_in);
    return a;
}

uint16_t FreeUdpPort() {
    TUdpEndpoint probe;
    QString error;
    EXPECT_TRUE(probe.Open(0x7F000001, 0, nullptr, &error)) << error.toStdString();
    return probe.LocalPort();
}

// A controller that only listens: counts what reaches it.
class ListeningController {
public:
    ListeningController(const char* address, uint16_t port) {
        QString error;
        EXPECT_TRUE(FUdp.Open(
            Ip(address), port, [this](const QByteArray&, uint32_t, uint16_t) { ++FHeard; }, &error))
            << error.toStdString();
    }
    int Heard() const { return FHeard.load(); }
    TUdpEndpoint& Socket() { return FUdp; }

private:
    std::atomic<int> FHeard{0};
    TUdpEndpoint FUdp;
};

// A name server the test answers for: what the name gives, and how often it
// was asked. Shared with the look-up threads, which may outlive a test.
struct FakeNames : std::enable_shared_from_this<FakeNames> {
    std::mutex m;
    std::vector<TNetAddress> answer; // empty: the name does not resolve (yet)
    std::atomic<int> asked{0};

    void Set(std::vector<TNetAddress> a) {
        std::lock_guard<std::mutex> g(m);
        answer = std::move(a);
    }
    lumetra::net::TResolveFn fn() {
        return [self = shared_from_this()](const QString& host, int, QString& error) {
            EXPECT_EQ(host, "phones.studio");
            std::lock_guard<std::mutex> g(self->m);
            ++self->asked;
            if (self->answer.empty())
                error = QStringLiteral("Name or service not known");
            return self->answer;
        };
    }
};

QByteArray LineCountDatagram(int count) {
    QByteArray r = cv::NewRecord(cv::cmdLineCount, 0, 0, 0);
    r[cv::off::LineCount] = static_cast<char>(count);
    return cv::Deflate(r);
}

} // namespace

// A receive loop with datagrams still waiting in the socket reads none of
// them once a stop is asked for: a sender that never pauses cannot hold a close.
TEST(UdpEndpoint, AStopEndsTheReceiveLoopThoughDatagramsStillWait) {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    std::atomic<int> calls{0};
    TUdpEndpoint endpoint;
    QString error;
    ASSERT_TRUE(endpoint.Open(
        Ip("127.0.49.1"), 0,
        [&](const QByteArray&, uint32_t, uint16_t) {
            if (calls.fetch_add(1) > 0)
                return;
            std::unique_lock<std::mutex> g(m);
            entered = true;
            cv.notify_all();
            cv.wait(g, [&] { return release; });
        },
        &error))
        << error.toStdString();
    TUdpEndpoint sender;
    ASSERT_TRUE(sender.Open(Ip("127.0.49.2"), 0, nullptr, &error)) << error.toStdString();
    ASSERT_TRUE(sender.SendTo(Ip("127.0.49.1"), endpoint.LocalPort(), "first"));
    {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return entered; });
    }
    // The handler holds the loop: these wait in the socket.
    int queued = 0;
    for (int k = 0; k < 200; ++k)
        queued += sender.SendTo(Ip("127.0.49.1"), endpoint.LocalPort(), "more") ? 1 : 0;
    ASSERT_GT(queued, 100);

    endpoint.RequestStop();
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    endpoint.Close();
    EXPECT_EQ(calls.load(), 1);
}

TEST(CallvaneHost, ANameThatResolvesLateConnectsWithinAPollPeriodAndAMoveIsFollowed) {
    const uint16_t controllerPort = FreeUdpPort();
    ListeningController first("127.0.46.1", controllerPort);
    ListeningController second("127.0.46.2", controllerPort);
    auto names = std::make_shared<FakeNames>();
    std::atomic<qint64> now{1'000'000};

    auto client = std::make_shared<TCallvaneClient>();
    client->SetUID(QStringLiteral("cv"));
    client->Configure(QStringLiteral("phones.studio"), FreeUdpPort(), controllerPort);
    client->SetClock([&] { return now.load(); });
    client->SetResolver(names->fn());
    std::thread([&] { client->StartUnit(); }).join();

    // Not resolvable at the start: the client says so and sends nowhere.
    ASSERT_TRUE(WaitFor([&] {
        QString status;
        return client->GetStatus(status) && status == "Cannot resolve phones.studio";
    }));
    EXPECT_EQ(client->ControllerAddress(), 0u);
    EXPECT_EQ(names->asked.load(), 1);

    // The name starts resolving 10 s after the start: one poll period later the
    // controller is asked, without waiting for a restart.
    names->Set({Address("127.0.46.1")});
    now += TCallvaneClient::kPollEveryMs;
    ASSERT_TRUE(WaitFor([&] { return first.Heard() > 0; })) << "no poll after the name resolved";
    EXPECT_EQ(client->ControllerAddress(), Ip("127.0.46.1"));
    QString status;
    EXPECT_FALSE(client->GetStatus(status)) << status.toStdString();

    // The controller moves: the next look-up follows it, and its replies are heard there.
    names->Set({Address("127.0.46.2")});
    now += TCallvaneClient::kPollEveryMs;
    ASSERT_TRUE(WaitFor([&] { return second.Heard() > 0; })) << "the move was not followed";
    EXPECT_EQ(client->ControllerAddress(), Ip("127.0.46.2"));
    ASSERT_TRUE(
        second.Socket().SendTo(0x7F000001, static_cast<uint16_t>(client->RxPort()), LineCountDatagram(3)));
    EXPECT_TRUE(WaitFor([&] { return client->GetLineCount() == 3; }));

    // A name server that fails later keeps the controller found before.
    names->Set({});
    const int asked = names->asked.load();
    now += TCallvaneClient::kPollEveryMs;
    ASSERT_TRUE(WaitFor([&] { return names->asked.load() > asked; }));
    client->DoHold(1);
    const int before = second.Heard();
    EXPECT_TRUE(WaitFor([&] { return second.Heard() > before; }));
    client->StopUnit();
}

TEST(CallvaneHost, RepliesAreHeardFromEveryAddressOfTheControllerAndTheSetupsOtherSenders) {
    lumetra::test::TempWorkDir dir;
    const uint16_t clientPort = FreeUdpPort();
    const uint16_t controllerPort = FreeUdpPort();
    dir.write("setup/cv.json", QStringLiteral(R"({"name":"Phones","ip":"phones.studio","udpr":%1,"udps":%2,
                                                 "senders":"127.0.47.3, not-an-address"})")
                                   .arg(clientPort)
                                   .arg(controllerPort)
                                   .toUtf8());
    auto names = std::make_shared<FakeNames>();
    names->Set({Address("127.0.47.1"), Address("127.0.47.2")});
    auto client = std::make_shared<TCallvaneClient>();
    client->SetUID(QStringLiteral("cv"));
    ASSERT_TRUE(client->LoadFromJSON(dir.file("setup/cv.json")));
    client->SetResolver(names->fn());
    std::thread([&] { client->StartUnit(); }).join();
    ASSERT_TRUE(WaitFor([&] { return client->ControllerAddress() == Ip("127.0.47.1"); }));

    struct Case {
        const char* from;
        bool heard;
    };
    const Case cases[] = {
        {"127.0.47.1", true},  // the first address of the name
        {"127.0.47.2", true},  // another of its addresses (a multi-homed controller)
        {"127.0.47.3", true},  // named in the setup
        {"127.0.47.4", false}, // anyone else
    };
    int count = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        TUdpEndpoint sender;
        QString error;
        ASSERT_TRUE(sender.Open(Ip(c.from), 0, nullptr, &error)) << error.toStdString();
        const int received = client->ReceivedDatagrams(), foreign = client->ForeignDatagrams();
        ASSERT_TRUE(sender.SendTo(0x7F000001, clientPort, LineCountDatagram(count)));
        if (c.heard) {
            EXPECT_TRUE(WaitFor([&] { return client->GetLineCount() == count; }));
            EXPECT_EQ(client->ReceivedDatagrams(), received + 1);
            ++count;
        } else {
            EXPECT_TRUE(WaitFor([&] { return client->ForeignDatagrams() == foreign + 1; }));
            EXPECT_EQ(client->ReceivedDatagrams(), received);
        }
    }
    client->StopUnit();
}

// The controller floods the client with valid datagrams from its own address,
// faster than anything can follow. A stop (a close) and a reload that changes
// the setup return while the flood goes on; the UI's queue stays bounded and
// what does not fit is dropped before it is inflated.
TEST(CallvaneHost, AStopAndAReloadReturnWhileTheControllerFloods) {
    lumetra::test::TempWorkDir dir;
    const uint16_t clientPort = FreeUdpPort();
    const uint16_t controllerPort = FreeUdpPort();
    auto client = std::make_shared<TCallvaneClient>();
    client->SetUID(QStringLiteral("cv"));
    client->Configure(QStringLiteral("127.0.48.1"), clientPort, controllerPort);
    std::thread([&] { client->StartUnit(); }).join();

    std::atomic<bool> stopFlood{false}, floodOver{false};
    std::thread flood([&] {
        TUdpEndpoint controller;
        QString error;
        if (!controller.Open(Ip("127.0.48.1"), 0, nullptr, &error)) {
            ADD_FAILURE() << error.toStdString();
            floodOver = true;
            return;
        }
        const QByteArray datagram = LineCountDatagram(4);
        // Bounded so that a client that never lets go fails the test instead of hanging it.
        for (long n = 0; n < 50'000'000 && !stopFlood.load(); ++n)
            controller.SendTo(0x7F000001, clientPort, datagram);
        floodOver = true;
    });

    // No UI events run here: the queue to the UI fills and the rest is dropped unread.
    while (client->OverflowDatagrams() == 0 && !floodOver.load())
        std::this_thread::yield();
    ASSERT_GT(client->OverflowDatagrams(), 0);

    client->StopUnit();
    EXPECT_FALSE(floodOver.load()) << "the stop waited for the flood to end";
    EXPECT_FALSE(client->IsRunning());

    // Started again, then a reload that changes the setup, still under the flood.
    std::thread([&] { client->StartUnit(); }).join();
    ASSERT_TRUE(WaitFor([&] { return client->GetLineCount() == 4 || floodOver.load(); }));
    dir.write(
        "setup/cv.json",
        QStringLiteral(R"({"name":"Phones","ip":"127.0.48.1","udpr":%1,"udps":%2,"senders":"127.0.48.9"})")
            .arg(clientPort)
            .arg(controllerPort)
            .toUtf8());
    EXPECT_TRUE(client->LoadFromJSON(dir.file("setup/cv.json")));
    EXPECT_FALSE(floodOver.load()) << "the reload waited for the flood to end";
    EXPECT_FALSE(client->IsRunning());

    std::thread([&] { client->StartUnit(); }).join();
    ASSERT_TRUE(WaitFor([&] { return client->ReceivedDatagrams() > 0 || floodOver.load(); }));
    client.reset(); // the close: the client stops as it goes
    EXPECT_FALSE(floodOver.load()) << "the close waited for the flood to end";
    stopFlood = true;
    flood.join();
    QCoreApplication::processEvents(); // whatever was queued for the UI finds the client gone
}
