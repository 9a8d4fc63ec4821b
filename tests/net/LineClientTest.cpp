#include "LineClient.h"
#include "NetReactor.h"
#include "NetTestPeer.h"
#include "TestSupport.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumetra::test;

namespace {

// A client on its own reactor and a clock the test moves.
struct ClientRig {
    std::shared_ptr<TManualNetClock> clock = std::make_shared<TManualNetClock>();
    TNetReactor reactor{QStringLiteral("test I/O")};
    std::mutex m;
    QList<QByteArray> lines;
    QStringList drops;
    std::atomic<int> connects{0};

    TLineClientOptions Options(const char* host, int port) {
        TLineClientOptions o;
        o.name = QStringLiteral("test");
        o.host = QString::fromLatin1(host);
        o.port = port;
        o.clock = clock;
        o.reactor = &reactor;
        return o;
    }
    TLineClientEvents Events() {
        TLineClientEvents e;
        e.onConnected = [this] { connects++; };
        e.onLine = [this](QByteArray&& l) {
            std::lock_guard<std::mutex> g(m);
            lines.append(l);
        };
        e.onDropped = [this](const QString& why) {
            std::lock_guard<std::mutex> g(m);
            drops.append(why);
        };
        return e;
    }
    // Moves the clock and lets the I/O thread act on it before returning.
    void Advance(qint64 ms) {
        clock->AdvanceMs(ms);
        reactor.Wake();
        reactor.Barrier();
        reactor.Barrier();
    }
    QStringList Drops() {
        std::lock_guard<std::mutex> g(m);
        return drops;
    }
};

} // namespace

TEST(LineClient, BackOffFollowsTheInjectedClock) {
    RefusingPort refusing("127.0.11.1");
    ClientRig rig;
    TLineClient client(rig.Options("127.0.11.1", refusing.Port()), rig.Events());
    client.Start();
    // 0 and 0: the first two attempts follow each other at once.
    ASSERT_TRUE(WaitFor([&] { return client.Failures() == 2; }));
    rig.Advance(0);
    EXPECT_EQ(client.Attempts(), 2);
    // Then 50, 100, 200 ms of the clock, never earlier.
    int attempts = 2;
    for (int pause : {50, 100, 200}) {
        rig.Advance(pause - 1);
        EXPECT_EQ(client.Attempts(), attempts) << "attempt before a pause of " << pause << " ms ended";
        rig.Advance(1);
        ++attempts;
        ASSERT_TRUE(WaitFor([&] { return client.Failures() == attempts; })) << pause;
        EXPECT_EQ(client.Attempts(), attempts);
    }
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Send("LOGIN"));
}

TEST(LineClient, ShortLivedConnectionsCountAsFailuresLongOnesReset) {
    TestListener peer("127.0.11.2");
    ClientRig rig;
    TLineClient client(rig.Options("127.0.11.2", peer.Port()), rig.Events());
    client.Start();
    // A peer that accepts and closes at once must not make the client spin.
    for (int i = 1; i <= 2; ++i) {
        const int fd = peer.Accept();
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
        ASSERT_TRUE(WaitFor([&] { return client.Failures() == i; })) << i;
    }
    rig.Advance(49);
    EXPECT_EQ(client.Attempts(), 2) << "the second short connection waits 50 ms of the clock";
    rig.Advance(1);
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return client.Connected(); }));
    // This one lives a second: a drop now retries at once.
    rig.Advance(1000);
    ::close(fd);
    ASSERT_TRUE(WaitFor([&] { return client.Attempts() == 4; }));
    EXPECT_EQ(client.Failures(), 0);
    const int again = peer.Accept();
    EXPECT_GE(again, 0);
    ::close(again);
}

TEST(LineClient, ReadsLinesAndSendsCrLf) {
    TestListener peer("127.0.11.3");
    ClientRig rig;
    auto events = rig.Events();
    TLineClient* self = nullptr;
    events.onConnected = [&] {
        rig.connects++;
        EXPECT_TRUE(self->Send("LOGIN")); // handlers may write from the I/O thread
    };
    TLineClient client(rig.Options("127.0.11.3", peer.Port()), events);
    self = &client;
    client.Start();
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadLines(fd, 1), QList<QByteArray>{"LOGIN"});
    ASSERT_TRUE(SendAll(fd, "VER\r\n\r\nSRC 1\nMT"));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(rig.m);
        return rig.lines.size() == 2;
    }));
    ASSERT_TRUE(SendAll(fd, "R\r\n"));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(rig.m);
        return rig.lines.size() == 3;
    }));
    std::lock_guard<std::mutex> g(rig.m);
    EXPECT_EQ(rig.lines, (QList<QByteArray>{"VER", "SRC 1", "MTR"}));
    ::close(fd);
}

TEST(LineClient, QueueDrainsInOrderWhenAStalledPeerReadsAgain) {
    TestListener peer("127.0.11.4", 0, 4096); // a small window fills up fast
    ClientRig rig;
    auto o = rig.Options("127.0.11.4", peer.Port());
    o.maxQueuedBytes = 256 * 1024 * 1024;
    TLineClient client(o, rig.Events());
    client.Start();
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return client.Connected(); }));
    // The peer reads nothing; every Send still returns at once. Sent until
    // the kernel's buffers are full and the client's own queue holds lines.
    const QByteArray pad(100, 'x');
    int kLines = 0;
    while (client.QueuedBytes() == 0 && kLines < 500000)
        ASSERT_TRUE(client.Send("FADER " + QByteArray::number(kLines++) + " " + pad));
    ASSERT_GT(client.QueuedBytes(), 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(client.Send("FADER " + QByteArray::number(kLines++) + " " + pad));
    const QList<QByteArray> got = ReadLines(fd, kLines, 30000);
    ASSERT_EQ(got.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(got[i], "FADER " + QByteArray::number(i) + " " + pad) << i;
    ASSERT_TRUE(WaitFor([&] { return client.QueuedBytes() == 0; }));
    EXPECT_TRUE(rig.Drops().isEmpty());
    ::close(fd);
}

TEST(LineClient, PeerThatStopsReadingIsDroppedAfterTheSendTimeout) {
    TestListener peer("127.0.11.5", 0, 4096); // a small window fills up fast
    ClientRig rig;
    auto o = rig.Options("127.0.11.5", peer.Port());
    o.sendTimeoutMs = 2000;
    TLineClient client(o, rig.Events());
    client.Start();
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return client.Connected(); }));
    const QByteArray pad(1000, 'x');
    while (client.QueuedBytes() == 0)
        ASSERT_TRUE(client.Send(pad));
    rig.Advance(1999);
    EXPECT_TRUE(client.Connected());
    rig.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return rig.Drops().size() == 1; }));
    EXPECT_TRUE(rig.Drops().first().contains("read nothing")) << rig.Drops().first().toStdString();
    // A healthy second passed before the drop: the client dials again at once.
    const int second = peer.Accept();
    EXPECT_GE(second, 0);
    ASSERT_TRUE(WaitFor([&] { return client.Connected() && client.QueuedBytes() == 0; }));
    ::close(second);
    ::close(fd);
}

TEST(LineClient, QueueCapDropsAPeerThatNeverReads) {
    TestListener peer("127.0.11.6", 0, 4096); // a small window fills up fast
    ClientRig rig;
    auto o = rig.Options("127.0.11.6", peer.Port());
    o.maxQueuedBytes = 64 * 1024;
    TLineClient client(o, rig.Events());
    client.Start();
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return client.Connected(); }));
    const QByteArray pad(1000, 'x');
    int accepted = 0;
    while (client.Send(pad))
        ASSERT_LT(++accepted, 10000) << "the queue never filled";
    EXPECT_LE(client.QueuedBytes(), o.maxQueuedBytes);
    ASSERT_TRUE(WaitFor([&] { return rig.Drops().size() == 1; }));
    EXPECT_TRUE(rig.Drops().first().contains("queue")) << rig.Drops().first().toStdString();
    ::close(fd);
}

TEST(LineClient, OverlongLineDropsTheConnection) {
    TestListener peer("127.0.11.7");
    ClientRig rig;
    auto o = rig.Options("127.0.11.7", peer.Port());
    o.maxLineBytes = 1024;
    TLineClient client(o, rig.Events());
    client.Start();
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "OK\r\n" + QByteArray(4096, 'y')));
    EXPECT_TRUE(WaitClosed(fd));
    std::lock_guard<std::mutex> g(rig.m);
    EXPECT_EQ(rig.lines, QList<QByteArray>{"OK"});
    ::close(fd);
}

TEST(LineClient, NameLookUpIsBoundedAndNeverHoldsAStop) {
    TestListener peer("127.0.11.8");
    ClientRig rig;
    // The look-up threads outlive the clients that asked, so what the fake name
    // server touches is shared, not on this test's stack.
    struct TNameServer {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<int> lookups{0};
        std::atomic<int> answered{0};
    };
    auto ns = std::make_shared<TNameServer>();
    auto o = rig.Options("console.studio.invalid", peer.Port());
    o.resolveTimeoutMs = 3000;
    // A name server that does not answer until the test lets it.
    o.resolve = [ns](const QString&, int port, QString&) {
        ns->lookups++;
        std::unique_lock<std::mutex> g(ns->m);
        ns->cv.wait(g, [&] { return ns->release; });
        TNetAddress a;
        lumetra::net::ParseLiteralAddress(QStringLiteral("127.0.11.8"), port, a);
        ns->answered++;
        return std::vector<TNetAddress>{a};
    };
    {
        TLineClient client(o, rig.Events());
        client.Start();
        ASSERT_TRUE(WaitFor([&] { return ns->lookups.load() == 1; }));
        rig.Advance(2999);
        EXPECT_EQ(client.Failures(), 0);
        rig.Advance(1);
        ASSERT_TRUE(WaitFor([&] { return client.Failures() == 1; }));
        // The next attempt waits for the same look-up; it does not pile up new ones.
        rig.Advance(0);
        EXPECT_EQ(ns->lookups.load(), 1);
        // Leaving scope stops and waits: that must not wait for the name server.
    }
    {
        std::lock_guard<std::mutex> g(ns->m);
        ns->release = true;
    }
    ns->cv.notify_all();
    // A name that resolves connects as a literal address does.
    TLineClient named(o, rig.Events());
    named.Start();
    const int fd = peer.Accept();
    EXPECT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return named.Connected(); }));
    ::close(fd);
    // The abandoned look-up's answer lands on a stopped client; let it land
    // before the rig that client used goes away.
    EXPECT_TRUE(WaitFor([&] { return ns->answered.load() == ns->lookups.load(); }));
}

TEST(LineClient, ManyClientsShareOneThread) {
    RefusingPort refusing("127.0.11.9");
    const int before = ThreadCount();
    {
        ClientRig rig; // its reactor is the one new thread
        std::vector<std::unique_ptr<TLineClient>> clients;
        for (int i = 0; i < 300; ++i) {
            clients.push_back(std::make_unique<TLineClient>(rig.Options("127.0.11.9", refusing.Port()),
                                                            TLineClientEvents{}));
            clients.back()->Start();
        }
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& c : clients)
                if (c->Failures() < 2)
                    return false;
            return true;
        }));
        EXPECT_EQ(ThreadCount(), before + 1);
    }
    EXPECT_EQ(ThreadCount(), before);
}

TEST(LineClient, StopFromInsideAnEventAndFromOutside) {
    TestListener peer("127.0.11.10");
    ClientRig rig;
    auto events = rig.Events();
    TLineClient* self = nullptr;
    std::atomic<int> afterStop{0};
    events.onLine = [&](QByteArray&& l) {
        if (l == "STOP") {
            self->Stop();
            self->WaitStopped(); // on the I/O thread: returns at once instead of waiting on itself
        } else {
            afterStop++;
        }
    };
    TLineClient client(rig.Options("127.0.11.10", peer.Port()), events);
    self = &client;
    client.Start();
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, "STOP\r\nAFTER\r\n"));
    EXPECT_TRUE(WaitClosed(fd));
    EXPECT_EQ(afterStop.load(), 0);
    EXPECT_FALSE(client.Send("X"));
    ::close(fd);
}
