#include "LineServer.h"
#include "LineClient.h"
#include "NetReactor.h"
#include "NetTestPeer.h"
#include "TestSupport.h"
#include "TrafficLog.h"

#include <QDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lumetra::test;

namespace {

// A server answering "PONG <line>" to every line, on a clock the test moves.
struct ServerRig {
    std::shared_ptr<TManualNetClock> clock = std::make_shared<TManualNetClock>();
    TLineServer server;

    explicit ServerRig(const char* address, TLineServer::TOptions o = {}) {
        o.clock = clock;
        server.SetOptions(o);
        server.SetHandler(
            [](TLineServer::Client& c, const QByteArray& line) { c.WriteLine("PONG " + line); });
        server.Start(QString::fromLatin1(address), 0);
    }
    void Advance(qint64 ms) {
        clock->AdvanceMs(ms);
        server.Reactor()->Wake();
        server.Reactor()->Barrier();
        server.Reactor()->Barrier();
    }
};

bool Answers(int fd, const QByteArray& word = "PING") {
    return SendAll(fd, word + "\r\n") && ReadLines(fd, 1) == QList<QByteArray>{"PONG " + word};
}

int HighestDescriptor() {
    int highest = 0;
    for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
        highest = std::max(highest, name.toInt());
    return highest;
}

// Lowers the soft descriptor limit for one scope.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &FSaved);
        rlimit lowered = FSaved;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { Restore(); }
    void Restore() { ::setrlimit(RLIMIT_NOFILE, &FSaved); }

private:
    rlimit FSaved{};
};

} // namespace

TEST(LineServer, ClientCapTurnsAwayTheRestAndFreesSlotsAtOnce) {
    TLineServer::TOptions o;
    o.maxClients = 3;
    ServerRig rig("127.0.12.1", o);
    std::vector<int> served;
    for (int i = 0; i < 3; ++i) {
        served.push_back(ConnectTo("127.0.12.1", rig.server.Port()));
        ASSERT_TRUE(Answers(served.back())) << i;
    }
    const int extra = ConnectTo("127.0.12.1", rig.server.Port());
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(WaitClosed(extra)) << "a fourth client is closed, not left waiting";
    EXPECT_EQ(rig.server.Turnaways(), 1u);
    ::close(extra);
    // A client that leaves frees its slot without waiting for the next accept.
    ::close(served.back());
    served.pop_back();
    ASSERT_TRUE(WaitFor([&] { return rig.server.ClientCount() == 2; }));
    served.push_back(ConnectTo("127.0.12.1", rig.server.Port()));
    EXPECT_TRUE(Answers(served.back()));
    for (int fd : served)
        ::close(fd);
}

TEST(LineServer, SilentClientsAreClosedAfterTheIdleTime) {
    TLineServer::TOptions o;
    o.idleTimeoutMs = 1000;
    ServerRig rig("127.0.12.2", o);
    const int fd = ConnectTo("127.0.12.2", rig.server.Port());
    ASSERT_TRUE(WaitFor([&] { return rig.server.ClientCount() == 1; }));
    rig.Advance(999);
    EXPECT_EQ(rig.server.ClientCount(), 1);
    ASSERT_TRUE(Answers(fd)); // speaking restarts the idle time
    rig.Advance(999);
    EXPECT_EQ(rig.server.ClientCount(), 1);
    rig.Advance(1);
    EXPECT_TRUE(WaitClosed(fd));
    EXPECT_EQ(rig.server.ClientCount(), 0);
    ::close(fd);
}

TEST(LineServer, AClientThatStopsReadingNeitherBlocksWritersNorStays) {
    TLineServer::TOptions o;
    o.sendTimeoutMs = 2000;
    o.maxQueuedBytes = 256 * 1024 * 1024;
    ServerRig rig("127.0.12.3", o);
    const int stalled = ConnectTo("127.0.12.3", rig.server.Port());
    const int size = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ASSERT_TRUE(WaitFor([&] { return rig.server.ClientCount() == 1; }));
    // Broadcasts run on the caller's thread (the UI's, for key events): they
    // only queue, however long the stalled client's queue grows.
    const QByteArray event = "EVENT MOD_USER#1.BUT#1 KEY=DOWN " + QByteArray(200, 'x');
    for (int i = 0; rig.server.QueuedBytes() == 0; ++i) {
        ASSERT_LT(i, 200000) << "the kernel took everything";
        rig.server.Broadcast(event);
    }
    rig.Advance(1999);
    EXPECT_EQ(rig.server.ClientCount(), 1);
    // (The kernel may still take a few bytes now and then as its buffers
    // grow; each such bit of progress restarts the time-out.)
    ASSERT_TRUE(WaitFor([&] {
        rig.Advance(1000);
        return rig.server.ClientCount() == 0;
    }));
    // (What the kernel already took still trickles to the client; the
    // server's side of it is gone.)
    EXPECT_EQ(rig.server.QueuedBytes(), 0);
    const int reader = ConnectTo("127.0.12.3", rig.server.Port());
    EXPECT_TRUE(Answers(reader));
    ::close(stalled);
    ::close(reader);
}

TEST(LineServer, RunningOutOfDescriptorsPausesInsteadOfSpinning) {
    TLineServer::TOptions o;
    o.maxClients = 1000;
    o.acceptPauseMs = 250;
    ServerRig rig("127.0.12.4", o);
    const int first = ConnectTo("127.0.12.4", rig.server.Port());
    ASSERT_TRUE(Answers(first));
    // Sockets made before the limit drops; connecting them needs no descriptor.
    constexpr int kClients = 40;
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const quint64 acceptsBefore = rig.server.AcceptCalls();
    // Exactly five descriptors left: the gaps below the limit are filled.
    DescriptorLimit limit(rlim_t(HighestDescriptor() + 1 + 64));
    std::vector<int> fillers;
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
        fillers.push_back(fd);
    for (int i = 0; i < 5 && !fillers.empty(); ++i) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    for (int fd : clients) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(uint16_t(rig.server.Port()));
        sa.sin_addr.s_addr = htonl(0x7F000C04); // 127.0.12.4
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    }
    // The server ran out and paused (turning one waiting peer away through
    // its reserve descriptor, unless another thread took the freed slot first).
    ASSERT_TRUE(WaitFor([&] { return rig.server.Pauses() >= 1; }));
    rig.Advance(0);
    const quint64 calls = rig.server.AcceptCalls();
    for (int i = 0; i < 20; ++i)
        rig.Advance(0);
    EXPECT_EQ(rig.server.AcceptCalls(), calls) << "accept was retried while the clock stood still";
    EXPECT_LT(calls - acceptsBefore, 64u);
    // Clients already in are still served.
    EXPECT_TRUE(Answers(first, "STILL"));
    // Descriptors come back; after the pause, the waiting clients get in.
    for (int fd : fillers)
        ::close(fd);
    limit.Restore();
    rig.Advance(250);
    ASSERT_TRUE(WaitFor([&] {
        rig.Advance(250);
        return rig.server.ClientCount() + int(rig.server.Turnaways()) >= kClients + 1;
    }));
    EXPECT_TRUE(Answers(first, "AGAIN"));
    for (int fd : clients)
        ::close(fd);
    ::close(first);
}

TEST(LineServer, DescriptorsReturnToBaselineAfterThousandsOfClients) {
    ServerRig rig("127.0.12.5"); // the default cap of 64
    DescriptorLimit usual(1024); // what a desktop session starts with
    const int baseline = OpenDescriptors();
    // 2,000 clients in waves that fit the default limit of 1,024 on this side too.
    for (int wave = 0; wave < 4; ++wave) {
        std::vector<int> fds;
        for (int i = 0; i < 500; ++i) {
            const int fd = ConnectTo("127.0.12.5", rig.server.Port());
            ASSERT_GE(fd, 0) << wave << " " << i;
            fds.push_back(fd);
        }
        for (int fd : fds)
            ::close(fd);
    }
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptors() == baseline && rig.server.ClientCount() == 0; }, 5000))
        << OpenDescriptors() << " open, " << baseline << " before";
    const int fd = ConnectTo("127.0.12.5", rig.server.Port());
    EXPECT_TRUE(Answers(fd));
    ::close(fd);
}

TEST(LineServer, AHundredMegabyteLineClosesOnlyItsConnection) {
    ServerRig rig("127.0.12.6");
    const int flooder = ConnectTo("127.0.12.6", rig.server.Port());
    const int other = ConnectTo("127.0.12.6", rig.server.Port());
    std::atomic<qint64> sent{0};
    std::thread flood([&] {
        const QByteArray chunk(1024 * 1024, 'A');
        for (int i = 0; i < 100; ++i) {
            if (!SendAll(flooder, chunk))
                return;
            sent += chunk.size();
        }
    });
    EXPECT_TRUE(Answers(other, "DURING"));
    flood.join();
    EXPECT_LT(sent.load(), 100 * 1024 * 1024) << "the server kept reading the whole line";
    EXPECT_TRUE(WaitFor([&] { return rig.server.ClientCount() == 1; }));
    EXPECT_TRUE(Answers(other, "AFTER"));
    ::close(flooder);
    ::close(other);
}

// With the traffic log on, both ends of a line connection log what they send
// and receive, and the connection's own events, with the login's secret masked.
TEST(LineServer, TrafficLogShowsBothEndsWithSecretsMasked) {
    std::mutex m;
    QStringList lines;
    auto logged = [&](const QString& needle) {
        std::lock_guard<std::mutex> g(m);
        for (const QString& l : lines)
            if (l.contains(needle))
                return true;
        return false;
    };
    lumetra::SetTrafficSink([&](const QString& text) {
        std::lock_guard<std::mutex> g(m);
        lines << text;
    });
    lumetra::SetTrafficLogEnabled(true);
    {
        TLineServer::TOptions so;
        so.name = QStringLiteral("emulator");
        ServerRig rig("127.0.12.40", so);
        TLineClientOptions co;
        co.name = QStringLiteral("desk");
        co.host = QStringLiteral("127.0.12.40");
        co.port = rig.server.Port();
        std::atomic<bool> answered{false};
        TLineClientEvents ev;
        TLineClient* self = nullptr;
        ev.onConnected = [&] { self->Send("LOGIN s3cret"); };
        ev.onLine = [&](QByteArray&& l) { answered = l.startsWith("PONG"); };
        TLineClient client(co, ev);
        self = &client;
        client.Start();
        ASSERT_TRUE(WaitFor([&] { return answered.load(); }));
        client.Stop();
        client.WaitStopped();
        // The server saw the client go.
        ASSERT_TRUE(WaitFor([&] { return logged(" ! closed"); }));
    }
    lumetra::SetTrafficLogEnabled(false);
    lumetra::SetTrafficSink({});
    // The client's send and the server's receipt of the login, each masked;
    // the echo back (not a login line) is logged as it is.
    for (const char* expected : {"desk 127.0.12.40:", "emulator :", "! connected", "> LOGIN ****",
                                 "< LOGIN ****", "> PONG", "< PONG"})
        EXPECT_TRUE(logged(QString::fromLatin1(expected))) << expected;
    EXPECT_FALSE(logged("> LOGIN s3cret") || logged("< LOGIN s3cret"));
}

namespace {

// Connects from a loopback address of the test's choosing, so that one test
// plays several hosts.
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

// The warnings logged while it lives.
class WarningLog {
public:
    WarningLog() {
        Instance().store(this);
        FPrevious =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtWarningMsg)
                    return;
                if (WarningLog* log = Instance().load()) {
                    std::lock_guard<std::mutex> g(log->FLock);
                    log->FLines << text;
                }
            });
    }
    ~WarningLog() {
        qInstallMessageHandler(FPrevious);
        Instance().store(nullptr);
    }
    int Count(const QString& needle) {
        std::lock_guard<std::mutex> g(FLock);
        return int(FLines.filter(needle).size());
    }

private:
    // The server's thread logs while the test's thread installs and removes.
    static std::atomic<WarningLog*>& Instance() {
        static std::atomic<WarningLog*> log{nullptr};
        return log;
    }
    QtMessageHandler FPrevious = nullptr;
    std::mutex FLock;
    QStringList FLines;
};

} // namespace

// One host over its share: the next host still gets in, the one over it is
// held unread and closed only after the delay (or as soon as it leaves), and
// the log says so once for that host.
TEST(LineServer, AHostOverItsShareLeavesRoomForTheOthers) {
    WarningLog log;
    TLineServer::TOptions o;
    o.maxClients = 10;
    o.maxClientsPerAddress = 2;
    o.turnAwayDelayMs = 5000;
    ServerRig rig("127.0.12.7", o);
    const int port = rig.server.Port();
    std::vector<int> busy;
    for (int i = 0; i < 2; ++i) {
        busy.push_back(ConnectFrom("127.0.13.1", "127.0.12.7", port));
        ASSERT_TRUE(Answers(busy.back())) << i;
    }
    std::vector<int> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(ConnectFrom("127.0.13.1", "127.0.12.7", port));
    ASSERT_TRUE(WaitFor([&] { return rig.server.HeldCount() == 5; }));
    EXPECT_EQ(rig.server.ClientCount(), 2);
    ASSERT_TRUE(SendAll(held[0], "PING\r\n"));

    // Another host is served while the first one is over its share.
    const int other = ConnectFrom("127.0.13.2", "127.0.12.7", port);
    EXPECT_TRUE(Answers(other, "OTHER"));

    // A held client that leaves gives its descriptor back at once.
    ::close(held.back());
    held.pop_back();
    ASSERT_TRUE(WaitFor([&] { return rig.server.HeldCount() == 4; }));

    // The rest are closed when the delay is over, never having been read.
    rig.Advance(4999);
    EXPECT_EQ(rig.server.HeldCount(), 4);
    rig.Advance(1);
    for (int fd : held) {
        bool closed = false;
        EXPECT_TRUE(ReadFor(fd, 5000, &closed).isEmpty());
        EXPECT_TRUE(closed);
        ::close(fd);
    }
    EXPECT_EQ(rig.server.HeldCount(), 0);
    EXPECT_EQ(rig.server.Turnaways(), 5u);
    EXPECT_EQ(log.Count(QStringLiteral("127.0.13.1")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("127.0.13.2")), 0);

    // A place given back is the host's again.
    ::close(busy.back());
    busy.pop_back();
    ASSERT_TRUE(WaitFor([&] { return rig.server.ClientCount() == 2; }));
    busy.push_back(ConnectFrom("127.0.13.1", "127.0.12.7", port));
    EXPECT_TRUE(Answers(busy.back(), "BACK"));
    for (int fd : busy)
        ::close(fd);
    ::close(other);
}

TEST(LineServer, EmptyLinesReachHandlersThatAskForThem) {
    for (const bool deliver : {false, true}) {
        TLineServer::TOptions o;
        o.deliverEmptyLines = deliver;
        ServerRig rig("127.0.12.8", o);
        const int fd = ConnectTo("127.0.12.8", rig.server.Port());
        ASSERT_TRUE(SendAll(fd, "\r\n\nPING\r\n"));
        const QList<QByteArray> expected =
            deliver ? QList<QByteArray>{"PONG ", "PONG ", "PONG PING"} : QList<QByteArray>{"PONG PING"};
        EXPECT_EQ(ReadLines(fd, int(expected.size())), expected) << deliver;
        ::close(fd);
    }
}
