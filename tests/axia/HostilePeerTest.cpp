// Peers that are broken or hostile, against the real drivers on loopback:
// floods, tables that never end, numbers no device sends. The program must
// keep answering (the UI thread's round trip stays short), keep its memory
// bounded and say what it dropped.
//
// Sanitizer builds run a tenth of the line counts: the same paths, in the
// time such a build takes.
#include "AxiaConsoleKinds.h"
#include "AxiaXNode.h"
#include "ConsoleTestSupport.h"
#include "TestSupport.h"
#include "UiDispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace lumetra::test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kScale = 10;
#else
constexpr int kScale = 1;
#endif

constexpr qint64 kMaxRoundTripMs = 100;
// The line after a flood waits behind the backlog, which a sanitizer build
// works through much more slowly; the UI's round trips are what is timed.
constexpr int kBacklogMs = 60000;
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in quarantine and maps shadow memory, so
// the resident size says nothing about what the program holds; the bound is
// checked by the plain build.
constexpr qint64 kMaxRssBytes = 2048LL * 1024 * 1024;
#else
constexpr qint64 kMaxRssBytes = 200LL * 1024 * 1024;
#endif

qint64 RssBytes() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Everything the program logs while a test runs. Connections of the shared
// I/O thread may still log while a test's capture comes and goes, so the
// current capture is only reached under a lock.
class LogCapture {
public:
    LogCapture() {
        {
            std::lock_guard<std::mutex> g(InstanceMutex());
            Instance() = this;
        }
        FPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard<std::mutex> i(InstanceMutex());
            if (LogCapture* c = Instance()) {
                std::lock_guard<std::mutex> g(c->FMutex);
                if (c->FLines.size() < 1000)
                    c->FLines << text;
            }
        });
    }
    ~LogCapture() {
        qInstallMessageHandler(FPrevious);
        std::lock_guard<std::mutex> g(InstanceMutex());
        Instance() = nullptr;
    }
    bool Contains(const QString& part) const {
        std::lock_guard<std::mutex> g(FMutex);
        for (const QString& l : FLines)
            if (l.contains(part))
                return true;
        return false;
    }
    int Count(const QString& part) const {
        std::lock_guard<std::mutex> g(FMutex);
        int n = 0;
        for (const QString& l : FLines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }

private:
    static LogCapture*& Instance() {
        static LogCapture* c = nullptr;
        return c;
    }
    static std::mutex& InstanceMutex() {
        static std::mutex m;
        return m;
    }
    mutable std::mutex FMutex;
    QStringList FLines;
    QtMessageHandler FPrevious = nullptr;
};

// Asks the UI thread every few milliseconds how long a hand-over takes, while
// the test's own thread keeps the event loop turning. The check is on the 95th
// percentile: on a shared build machine the scheduler alone can hold any
// thread back now and then, which says nothing about the program.
class UiProbe {
public:
    UiProbe()
        : FThread([this] {
              while (!FStop.load()) {
                  auto sent = std::make_shared<QElapsedTimer>();
                  sent->start();
                  std::atomic<bool>* answered = &FAnswered;
                  FAnswered.store(false);
                  SafeSync([this, sent] {
                      const qint64 ms = sent->elapsed();
                      {
                          std::lock_guard<std::mutex> g(FMutex);
                          FSamples.push_back(ms);
                      }
                      FAnswered.store(true);
                  });
                  // One question at a time: the next goes when this one is answered.
                  while (!answered->load() && !FStop.load())
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    ~UiProbe() { Stop(); }
    void Stop() {
        FStop.store(true);
        if (FThread.joinable()) {
            // The last question may still wait for the event loop.
            while (!FAnswered.load())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            FThread.join();
        }
    }
    // The round trip that 95 in 100 stay under, and the longest.
    std::pair<qint64, qint64> Percentile95AndWorst() const {
        std::vector<qint64> v;
        {
            std::lock_guard<std::mutex> g(FMutex);
            v = FSamples;
        }
        if (v.empty())
            return {0, 0};
        std::sort(v.begin(), v.end());
        return {v[v.size() * 95 / 100], v.back()};
    }

private:
    std::atomic<bool> FStop{false};
    std::atomic<bool> FAnswered{true};
    mutable std::mutex FMutex;
    std::vector<qint64> FSamples;
    std::thread FThread;
};

// Counts what reaches the UI, without keeping the events.
class CountingListener : public ConsoleRecorder {
public:
    std::atomic<int> channels{0};
    std::atomic<int> switches{0};
    std::atomic<int> gpis{0};
    std::atomic<bool> infiniteGain{false};
    std::atomic<bool> offUiThread{false};
    void ChannelEvent(const IConsoleUnitPtr&, const TConsoleChannel& c) override {
        Check();
        channels.fetch_add(1);
        if (!std::isfinite(c.gain))
            infiniteGain.store(true);
    }
    void SwitcherEvent(const ITalvoHardwarePtr&, const QString& key, const TLivewireSnapshotPtr& s) override {
        Check();
        switches.fetch_add(1);
        TSimpleLivewire d;
        if (s && s->FindDestination(key, d) && !std::isfinite(d.gain))
            infiniteGain.store(true);
    }
    void GPIEvent(const ITalvoHardwarePtr&, int, const TGPIOPort&) override {
        Check();
        gpis.fetch_add(1);
    }
    void METEREvent(const ITalvoHardwarePtr&, const TLivewireSnapshotPtr&) override { Check(); }

private:
    void Check() {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            offUiThread.store(true);
    }
};

// Sends `lines` lines made by `make`, in chunks, from a thread of its own so
// that the test's thread keeps the UI turning. The chunks keep the test's
// own memory out of the figure it checks.
void Flood(LinePeer& peer, int lines, const std::function<QByteArray(int)>& make, UiProbe& probe,
           const std::function<bool()>& settled) {
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::thread sender([&] {
        constexpr int kChunk = 5000;
        for (int from = 0; from < lines && !failed.load(); from += kChunk) {
            QByteArray chunk;
            for (int i = from; i < std::min(lines, from + kChunk); ++i)
                chunk += make(i);
            if (!peer.Send(chunk))
                failed.store(true);
        }
        done.store(true);
    });
    QElapsedTimer t;
    t.start();
    while (!done.load() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    sender.join();
    EXPECT_FALSE(failed.load()) << "the driver stopped reading";
    EXPECT_TRUE(WaitFor(settled, 60000));
    const auto [p95, worst] = probe.Percentile95AndWorst();
    std::printf("UI round trip during the flood: 95%% under %lld ms, longest %lld ms\n", (long long)p95,
                (long long)worst);
    EXPECT_LT(p95, kMaxRoundTripMs);
}

std::shared_ptr<TPowerStationManager> MakeConsole(const QTemporaryDir& dir, const char* ip) {
    auto console = std::make_shared<TPowerStationManager>();
    console->SetUID("desk");
    const QString file = dir.filePath("desk.json");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(R"({"name":"Desk","ip":")") + ip + R"("})");
    f.close();
    console->LoadFromJSON(file);
    return console;
}

struct HostileConsole : ::testing::Test {
    ConsolePeer peer;
    QTemporaryDir dir;
    std::shared_ptr<TPowerStationManager> console;
    std::shared_ptr<CountingListener> listener = std::make_shared<CountingListener>();
    LogCapture log;

    void Start(const char* ip) {
        ASSERT_TRUE(peer.Listen(ip));
        console = MakeConsole(dir, ip);
        console->RegisterEventListener(listener);
        console->Start();
        ASSERT_TRUE(WaitFor([&] { return peer.surface.HasClient() && peer.engine.HasClient(); }));
        ASSERT_TRUE(peer.engine.WaitForLines([](const QStringList& l) { return l.contains("SRC"); }));
    }
    void TearDown() override {
        if (console)
            console->Stop();
        peer.Stop();
    }
};

struct HostileNode : ::testing::Test {
    LinePeer peer;
    std::shared_ptr<TAxiaXNode> node;
    std::shared_ptr<CountingListener> listener = std::make_shared<CountingListener>();
    LogCapture log;

    void Start(const char* ip) {
        ASSERT_TRUE(peer.Listen(ip, TAxiaXNode::LwrpPort));
        node = std::make_shared<TAxiaXNode>(ip);
        node->SetUID("node");
        node->RegisterEventListener(listener);
        ASSERT_TRUE(node->Start());
        ASSERT_TRUE(peer.WaitForLines([](const QStringList& l) { return l.contains("SRC"); }));
    }
    void TearDown() override {
        if (node)
            node->Stop();
        peer.Stop();
    }
};

} // namespace

TEST_F(HostileNode, AHundredThousandSourceNamesStopAtTheTableCap) {
    Start("127.0.45.1");
    UiProbe probe;
    const int names = 100000 / kScale;
    peer.Send("BEGIN\r\n");
    Flood(
        peer, names,
        [](int i) {
            return "SRC " + QByteArray::number(i + 1) + " PSNM:\"A source name nobody will ever read #" +
                   QByteArray::number(i) + "\" RTPA:\"239.192." + QByteArray::number((i + 1) / 256 % 256) +
                   "." + QByteArray::number((i + 1) % 256) + "\"\r\n";
        },
        probe, [&] { return log.Contains("sources"); });
    peer.Send("END\r\nGPI 1 lhhhh\r\n");
    // Still answering: a logic port after the flood reaches the UI.
    ASSERT_TRUE(WaitFor([&] { return listener->gpis.load() > 0; }, kBacklogMs));
    probe.Stop();
    EXPECT_EQ(node->GetSmartManager()->SourceCount(), lumetra::axia::TLwrpLimits{}.maxSources);
    EXPECT_EQ(log.Count("sources; such lines are dropped"), 1); // once per connection
    EXPECT_LT(RssBytes(), kMaxRssBytes);
    EXPECT_FALSE(listener->offUiThread.load());
}

TEST_F(HostileNode, HugeNumbersStayInRange) {
    Start("127.0.45.2");
    peer.Send("SRC 1 PSNM:\"X\" RTPA:\"239.192.99999999.1\"\r\n"
              "DST 1 NAME:\"Out\" ADDR:\"239.192.0.9\" OUGN:1e300\r\n"
              "DST 2 NAME:\"Out\" ADDR:\"239.192.0.9\" OUGN:-1e300\r\n");
    ASSERT_TRUE(WaitFor([&] { return listener->switches.load() >= 2; }));
    TSimpleLivewire s;
    ASSERT_TRUE(node->GetSmartManager()->GetSimpleLiveWireFromSource("src-1", s));
    EXPECT_EQ(s.livewireid, 0);
    ASSERT_TRUE(node->GetSmartManager()->GetSimpleLiveWireFromDestination("dst-1", s));
    EXPECT_TRUE(std::isfinite(s.gain));
    EXPECT_FALSE(listener->infiniteGain.load());
}

TEST_F(HostileConsole, AMillionSourceLinesFromTheEngine) {
    Start("127.0.45.3");
    UiProbe probe;
    const int lines = 1000000 / kScale;
    Flood(
        peer.engine, lines,
        [](int i) {
            return "SRC " + QByteArray::number(i % 5000 + 1) + " PSNM:\"Src " + QByteArray::number(i) +
                   "\" FASM:1 RTPE:1 RTPA:\"239.192.0." + QByteArray::number(i % 250 + 1) + "\" INGN:0\r\n";
        },
        probe, [&] { return log.Contains("sources; such lines are dropped"); });
    peer.engine.Send("SRC 7 PSNM:\"Last\" RTPA:\"239.192.99999999.1\"\r\n");
    ASSERT_TRUE(WaitFor(
        [&] {
            TSimpleLivewire s;
            return console->GetSmartManager()->GetSimpleLiveWireFromSource("src-7", s) && s.name == "Last";
        },
        kBacklogMs));
    probe.Stop();
    EXPECT_LE(console->GetSmartManager()->SourceCount(), lumetra::axia::TLwrpLimits{}.maxSources);
    EXPECT_LT(RssBytes(), kMaxRssBytes);
}

TEST_F(HostileConsole, AnUnthrottledEventFloodIsCoalescedForTheUi) {
    Start("127.0.45.4");
    UiProbe probe;
    const int lines = 1000000 / kScale;
    Flood(
        peer.surface, lines,
        [](int i) {
            return "EVENT FaCH#" + QByteArray::number(i % 65) +
                   " Fader_Gain=" + QByteArray::number(-(i % 900) / 10.0) +
                   ", ON_State=" + (i % 2 ? "ON" : "OFF") + ", Asg_PREV=" + (i % 3 ? "ON" : "OFF") + "\r\n";
        },
        probe, [&] { return true; });
    peer.surface.Send("EVENT FaCH#3 Fader_Gain=1e300\r\n");
    ASSERT_TRUE(
        WaitFor([&] { return console->GetSmartManager()->GetConsoleChannel(3).gain > 0; }, kBacklogMs));
    probe.Stop();
    EXPECT_GT(listener->channels.load(), 0);
    EXPECT_FALSE(listener->infiniteGain.load());
    EXPECT_LT(RssBytes(), kMaxRssBytes);
    EXPECT_FALSE(listener->offUiThread.load());
}

TEST_F(HostileConsole, AListBlockThatNeverEndsIsDropped) {
    Start("127.0.45.5");
    UiProbe probe;
    peer.surface.Send("INDI FaCH#1 src_list=%BeginEncap%\r\n<list>\r\n");
    const int lines = 1000000 / kScale;
    Flood(
        peer.surface, lines,
        [](int i) {
            return "<s><id>" + QByteArray::number(i) + "</id><name>Source with a long name " +
                   QByteArray::number(i) + "</name><lwch>" + QByteArray::number(i) + "</lwch></s>\r\n";
        },
        probe, [&] { return log.Contains("list block over"); });
    peer.surface.Send("</list>\r\n%EndEncap%\r\nEVENT FaCH#2 Fader_Gain=-3.0\r\n");
    ASSERT_TRUE(
        WaitFor([&] { return console->GetSmartManager()->GetConsoleChannel(2).gain == -3.0f; }, kBacklogMs));
    probe.Stop();
    EXPECT_LE(console->GetSmartManager()->GetConsoleChannel(1).Sources.size(), 1);
    EXPECT_EQ(log.Count("list block over"), 1);
    EXPECT_LT(RssBytes(), kMaxRssBytes);
}
