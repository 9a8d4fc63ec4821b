// A console that stops reading its surface port while a finger drags a fader:
// the UI thread must not notice, and the drag must not be garbled.
#include "AxiaConsole4010.h"
#include "AxiaConsoleKinds.h"
#include "ConsoleTestSupport.h"
#include "NetTestPeer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace lumetra::test;
using lumetra::axia::console::ChannelGainCommand;

TEST(ConsoleStall, FaderDragAgainstAConsoleThatStopsReading) {
    // The surface port with a tiny window: a console that stops reading is
    // full after a few kilobytes.
    TestListener surface("127.0.45.1", 4010, 4096);
    LinePeer engine;
    ASSERT_TRUE(engine.Listen("127.0.45.1", 93));
    TempWorkDir dir;
    auto console = std::make_shared<TPowerStationManager>();
    console->SetUID("desk");
    dir.write("setup/desk.json", R"({"name":"Studio","ip":"127.0.45.1"})");
    console->LoadFromJSON(dir.file("setup/desk.json"));
    ASSERT_TRUE(console->Start());

    const int fd = surface.Accept();
    ASSERT_GE(fd, 0);
    // The login and its 164 requests, then the console stops reading.
    ASSERT_EQ(ReadLines(fd, 164).size(), 164);
    ASSERT_TRUE(WaitFor([&] { return console->Connected(); }));

    // The drag: one gain command every 2 ms from the UI thread, while a probe
    // timer measures how late the event loop gets to it.
    constexpr int kMoves = 2000;
    QStringList sent;
    qint64 longestCallNs = 0;
    qint64 longestGapMs = 0;
    QElapsedTimer sinceProbe;
    sinceProbe.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { longestGapMs = std::max(longestGapMs, sinceProbe.restart()); });
    probe.start(5);
    QTimer drag;
    drag.setTimerType(Qt::PreciseTimer);
    int move = 0;
    QObject::connect(&drag, &QTimer::timeout, [&] {
        for (int i = 0; i < 10 && move < kMoves; ++i, ++move) {
            const float gain = -80.0f + float(move) * 0.04f;
            QElapsedTimer call;
            call.start();
            if (console->SetChannelGain(3, gain))
                sent.append(ChannelGainCommand(3, gain));
            longestCallNs = std::max(longestCallNs, call.nsecsElapsed());
        }
    });
    drag.start(2);
    ASSERT_TRUE(WaitFor([&] { return move == kMoves; }, 30000));
    drag.stop();
    probe.stop();
    RecordProperty("longest_gain_call_us", int(longestCallNs / 1000));
    RecordProperty("longest_probe_gap_ms", int(longestGapMs));
    std::printf("longest gain call %lld us, longest probe gap %lld ms, %lld lines accepted\n",
                static_cast<long long>(longestCallNs / 1000), static_cast<long long>(longestGapMs),
                static_cast<long long>(sent.size()));
    // Handing a command over never waits on the console.
    EXPECT_LT(longestCallNs, 20'000'000);
    ASSERT_FALSE(sent.isEmpty());

    // The console reads again: what it gets is the drag in order, whole
    // lines only. If it stalled past the send time-out the driver dropped the
    // connection; then it dials again and logs in afresh.
    bool closed = false;
    const QByteArray got = ReadFor(fd, 3000, &closed);
    QStringList gains;
    for (const QByteArray& line : got.split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        if (l.startsWith(QLatin1String("SET FaCH#3 Fader_Gain")))
            gains.append(l);
    }
    ASSERT_FALSE(gains.isEmpty());
    // Every command that arrived is one that was sent, in the order sent.
    const qsizetype first = sent.indexOf(gains.first());
    ASSERT_GE(first, 0) << gains.first().toStdString();
    EXPECT_EQ(gains, sent.mid(first, gains.size()));
    if (closed) {
        const int again = surface.Accept(10000);
        ASSERT_GE(again, 0) << "the dropped connection was not dialled again";
        EXPECT_EQ(ReadLines(again, 1), QList<QByteArray>{"LOGIN"});
        ::close(again);
    } else {
        EXPECT_EQ(gains, sent) << "nothing was dropped, so everything arrives";
    }
    console->Stop();
    ::close(fd);
}
