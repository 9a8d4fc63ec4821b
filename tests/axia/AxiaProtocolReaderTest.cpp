/*
 * Tests run a TAxiaProtocolReader against a LinePeer on its own loopback address at port 93 and
 * record what its handlers see in a Recorder. The handlers are lambdas that write into that
 * Recorder, and each test polls with WaitFor until the expected lines or counts appear. The tests
 * cover line framing, which thread delivers lines, reconnects after drops or a throwing handler,
 * and retry pacing. The retry test gives the reader its own reactor and a manual clock, then moves
 * time by hand instead of sleeping.
 */
#include "AxiaProtocolReader.h"
#include "LinePeer.h"
#include "NetReactor.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using lumetra::test::LinePeer;
using lumetra::test::WaitFor;

namespace {

// Handlers may run on the reader's thread or the UI thread, so the lists are guarded by m and the
// counters are atomic. MakeReader's handler appends to lines and onUiThread together, so entry i
// of onUiThread belongs to line i.
struct Recorder {
    std::mutex m;
    QStringList lines;
    std::vector<bool> onUiThread;
    std::atomic<int> connects{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> connectedSeenTrueInHandler{0};

    // The copy is taken under the lock, so callers can compare it while the reader keeps
    // appending.
    QStringList Lines() {
        std::lock_guard<std::mutex> g(m);
        return DetachedCopy(lines);
    }
};

// The handlers capture rec by reference, so rec must outlive the reader. Each test declares rec
// before the reader, so the reader is destroyed first.
std::unique_ptr<TAxiaProtocolReader> MakeReader(const QString& host, Recorder& rec,
                                                bool synchronized = false) {
    auto r = std::make_unique<TAxiaProtocolReader>("Test Reader");
    r->SetHost(host);
    r->SetPort(93);
    r->SetSynchronized(synchronized);
    r->SetOnCommand([&rec](TAxiaProtocolReader*, const QString& line) {
        std::lock_guard<std::mutex> g(rec.m);
        rec.lines.append(line);
        rec.onUiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    });
    r->SetOnConnected([&rec](TAxiaProtocolReader* sender) {
        // Counts handler calls that already see Connected() true; the first test expects zero.
        if (sender->Connected())
            rec.connectedSeenTrueInHandler++;
        rec.connects++;
    });
    r->SetOnDisconnected([&rec](TAxiaProtocolReader*) { rec.disconnects++; });
    return r;
}

} // namespace

TEST(AxiaProtocolReader, RetryPauseStartsAtOnceAndIsCapped) {
    // Attempts 0 and 1 have no pause, then the pause doubles from 50 ms and stops at 2000 ms. For
    // example, index 8 would be 3200 but gives 2000.
    const int expected[] = {0, 0, 50, 100, 200, 400, 800, 1600, 2000, 2000};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(TAxiaProtocolReader::RetryDelayMs(i), expected[i]) << i;
    EXPECT_EQ(TAxiaProtocolReader::RetryDelayMs(1000), 2000);
}

TEST(AxiaProtocolReader, DeliversTrimmedLinesAndWritesCrLf) {
    LinePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.10.1", 93));
    Recorder rec;
    auto reader = MakeReader("127.0.10.1", rec);
    reader->Start();
    ASSERT_TRUE(WaitFor([&] { return reader->Connected() && peer.HasClient(); }));
    EXPECT_EQ(rec.connects.load(), 1);
    // The flag turns true only after OnConnected has run.
    EXPECT_EQ(rec.connectedSeenTrueInHandler.load(), 0);
    // OnDisconnected has already fired at least once, even though the peer never dropped this
    // connection.
    EXPECT_GE(rec.disconnects.load(), 1);

    EXPECT_TRUE(reader->WriteCommand("LOGIN"));
    ASSERT_TRUE(peer.WaitForLines([](const QStringList& l) { return l.contains("LOGIN"); }));

    // Blank and control-only lines never reach the handler; LF alone, CR LF
    // and a line split over two packets all work.
    ASSERT_TRUE(peer.Send("  \t \r\n\x01\x02\r\nSRC 1 PSNM:\"A\"  \r\nVER\nMT"));
    // The rest of the last line follows only once the first part was read.
    ASSERT_TRUE(WaitFor([&] { return rec.Lines().size() == 2; }));
    // The "MT" left unterminated in the previous packet joins this text to form "MTR ICH 1".
    ASSERT_TRUE(peer.Send("R ICH 1\r\n"));
    ASSERT_TRUE(WaitFor([&] { return rec.Lines().size() >= 3; }));
    EXPECT_EQ(rec.Lines(), (QStringList{"SRC 1 PSNM:\"A\"", "VER", "MTR ICH 1"}));
    {
        std::lock_guard<std::mutex> g(rec.m);
        // Without SetSynchronized(true), the handler runs off the application's main thread.
        for (bool ui : rec.onUiThread)
            EXPECT_FALSE(ui);
    }
    reader->Terminate();
    reader->WaitFor();
}

TEST(AxiaProtocolReader, SynchronizedDeliveryRunsOnUiThread) {
    LinePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.10.2", 93));
    Recorder rec;
    auto reader = MakeReader("127.0.10.2", rec, true);
    reader->Start();
    ASSERT_TRUE(WaitFor([&] { return peer.HasClient(); }));
    ASSERT_TRUE(peer.Send("GPI 1 lhhhh\r\nGPI 2 hhhhh\r\n"));
    ASSERT_TRUE(WaitFor([&] { return rec.Lines().size() == 2; }));
    std::lock_guard<std::mutex> g(rec.m);
    // With synchronized delivery, both lines reach the handler on the application thread, which is
    // this test thread.
    EXPECT_TRUE(rec.onUiThread[0]);
    EXPECT_TRUE(rec.onUiThread[1]);
}

TEST(AxiaProtocolReader, LinesQueuedForABusyUiThreadNeverReachAStoppedReader) {
    LinePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.10.3", 93));
    Recorder rec;
    auto reader = MakeReader("127.0.10.3", rec, true);
    reader->Start();
    ASSERT_TRUE(WaitFor([&] { return peer.HasClient(); }));
    ASSERT_TRUE(peer.Send("SRC 1\r\n"));
    // The UI thread (this one) is busy: the line waits in its queue. The
    // reader never waits for it, so it is not held by it either.
    QElapsedTimer t;
    t.start();
    // Yields without processing events, so the handed-over line stays queued and QueuedForUi can
    // be seen reaching 1.
    while (reader->QueuedForUi() == 0 && t.elapsed() < 5000)
        std::this_thread::yield();
    ASSERT_EQ(reader->QueuedForUi(), 1);
    reader->Terminate();
    reader->WaitFor(); // must not need the UI thread to return
    // Destroys the reader while its line is still waiting in the UI thread's queue.
    reader.reset();
    // The abandoned hand-over must not run against the freed reader.
    QCoreApplication::processEvents();
    EXPECT_TRUE(rec.Lines().isEmpty());
}

TEST(AxiaProtocolReader, ReconnectsAfterPeerClosesAndLogsInAgain) {
    LinePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.10.4", 93));
    Recorder rec;
    auto reader = MakeReader("127.0.10.4", rec);
    // Replaces the connected handler so every connection sends LOGIN. Counting LOGIN lines at the
    // peer then shows when the second connection is up.
    reader->SetOnConnected([&rec](TAxiaProtocolReader* sender) {
        rec.connects++;
        sender->WriteCommand("LOGIN");
    });
    reader->Start();
    ASSERT_TRUE(peer.WaitForLines([](const QStringList& l) { return l.count("LOGIN") == 1; }));
    // Closing the peer's side forces the reader to reconnect.
    peer.DropClient();
    ASSERT_TRUE(peer.WaitForLines([](const QStringList& l) { return l.count("LOGIN") == 2; }));
    EXPECT_EQ(rec.connects.load(), 2);
    EXPECT_EQ(peer.Connections(), 2);
    ASSERT_TRUE(WaitFor([&] { return reader->Connected(); }));
    ASSERT_TRUE(peer.Send("DST 1\r\n"));
    ASSERT_TRUE(WaitFor([&] { return rec.Lines().contains("DST 1"); }));
}

TEST(AxiaProtocolReader, HandlerFailureStartsAFreshConnection) {
    LinePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.10.5", 93));
    Recorder rec;
    auto reader = MakeReader("127.0.10.5", rec);
    // The throwing handler never records BOOM. The test then expects a second connection and only
    // AFTER in the recorded lines.
    reader->SetOnCommand([&rec](TAxiaProtocolReader*, const QString& line) {
        if (line == "BOOM")
            throw std::runtime_error("handler failed");
        std::lock_guard<std::mutex> g(rec.m);
        rec.lines.append(line);
    });
    reader->Start();
    ASSERT_TRUE(WaitFor([&] { return peer.HasClient(); }));
    ASSERT_TRUE(peer.Send("BOOM\r\n"));
    ASSERT_TRUE(WaitFor([&] { return peer.Connections() == 2 && peer.HasClient(); }));
    ASSERT_TRUE(WaitFor([&] { return reader->Connected(); }));
    ASSERT_TRUE(peer.Send("AFTER\r\n"));
    ASSERT_TRUE(WaitFor([&] { return rec.Lines() == QStringList{"AFTER"}; }));
}

TEST(AxiaProtocolReader, RefusedPeerStaysDisconnectedWithoutSpinning) {
    // Nothing listens on this address: every attempt is refused at once. The
    // pauses between attempts run on a clock the test moves.
    auto clock = std::make_shared<TManualNetClock>();
    TNetReactor reactor(QStringLiteral("test I/O"));
    // Moves the manual clock, wakes the reactor so it rechecks its timers, and runs two Barrier
    // calls before the counts are checked.
    const auto advance = [&](int ms) {
        clock->AdvanceMs(ms);
        reactor.Wake();
        reactor.Barrier();
        reactor.Barrier();
    };
    Recorder rec;
    auto reader = MakeReader("127.0.10.6", rec);
    reader->NetOptions().clock = clock;
    reader->NetOptions().reactor = &reactor;
    reader->Start();
    // Each attempt fires OnDisconnected: two at once, then one per pause.
    ASSERT_TRUE(WaitFor([&] { return rec.disconnects.load() == 2; }));
    // 49 ms is one short of the 50 ms pause before attempt 2, so the count stays at 2. One more ms
    // reaches 50 ms and gives the third disconnect.
    advance(49);
    EXPECT_EQ(rec.disconnects.load(), 2);
    advance(1);
    ASSERT_TRUE(WaitFor([&] { return rec.disconnects.load() == 3; }));
    // The next pause is 100 ms: 99 ms does nothing, and the 100th ms gives the fourth disconnect.
    advance(99);
    EXPECT_EQ(rec.disconnects.load(), 3);
    advance(1);
    ASSERT_TRUE(WaitFor([&] { return rec.disconnects.load() == 4; }));
    EXPECT_FALSE(reader->Connected());
    EXPECT_EQ(rec.connects.load(), 0);
    // Writes are refused while no connection is up.
    EXPECT_FALSE(reader->WriteCommand("LOGIN"));
    reader->Terminate();
    reader->WaitFor();
}

TEST(AxiaProtocolReader, EmptyHostOrPortNeverConnects) {
    TNetReactor reactor(QStringLiteral("test I/O"));
    Recorder rec;
    auto reader = MakeReader("", rec);
    reader->NetOptions().reactor = &reactor;
    reader->Start();
    reactor.Barrier();
    reactor.Barrier();
    EXPECT_FALSE(reader->Connected());
    // An empty host makes no attempt at all and fires no OnDisconnected, unlike a refused address.
    EXPECT_EQ(reader->Attempts(), 0);
    EXPECT_EQ(rec.disconnects.load(), 0);
    EXPECT_FALSE(reader->WriteCommand("X"));
}

TEST(AxiaProtocolReader, WritesRacingReconnectsStayWholeLines) {
    LinePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.10.7", 93));
    Recorder rec;
    auto reader = MakeReader("127.0.10.7", rec);
    reader->Start();
    ASSERT_TRUE(WaitFor([&] { return reader->Connected(); }));

    std::atomic<bool> stop{false};
    std::atomic<int> okWrites{0};
    std::vector<std::thread> writers;
    // Three writer threads send numbered lines nonstop while the main loop drops the connection
    // five times.
    for (int t = 0; t < 3; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                if (reader->WriteCommand(QStringLiteral("W%1 %2").arg(t).arg(i)))
                    okWrites++;
                std::this_thread::yield();
            }
        });
    for (int drop = 0; drop < 5; ++drop) {
        const int before = peer.Connections();
        peer.DropClient();
        // The result of WaitFor is ignored here; a slow reconnect only shortens the round.
        WaitFor([&] { return peer.Connections() > before; }, 3000);
        // Let the writers get some lines into the new connection before the next drop.
        const int written = okWrites.load();
        WaitFor([&] { return okWrites.load() > written + 10; }, 3000);
    }
    stop = true;
    for (auto& w : writers)
        w.join();
    EXPECT_GT(okWrites.load(), 0);
    // Every line the peer saw is one whole command: no write went into a
    // connection that was being replaced.
    for (const QString& l : peer.Lines())
        ASSERT_TRUE(QRegularExpression("^W[0-2] [0-9]+$").match(l).hasMatch()) << l.toStdString();
}
