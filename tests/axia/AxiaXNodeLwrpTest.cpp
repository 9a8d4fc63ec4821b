// The xNode driver against a small LWRP peer on a loopback address.
#include "AxiaXNode.h"
#include "LinePeer.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "XNodeTestSupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

#include <atomic>
#include <mutex>
#include <vector>

using lumetra::test::LinePeer;
using lumetra::test::RecordingListener;
using lumetra::test::WaitFor;

namespace {

const QByteArray kDstList = "BEGIN\r\n"
                            "DST 1 NAME:\"Air 1\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:-60\r\n"
                            "DST 2 NAME:\"Spare\" ADDR:\"\" NCHN:2 LOAD:0 OUGN:0\r\n"
                            "DST 7 NAME:\"Loop\" ADDR:239.192.0.3 NCHN:2 LOAD:0 OUGN:0\r\n"
                            "END\r\n";
const QByteArray kSrcList =
    "BEGIN\r\n"
    "SRC 3 PSNM:\"Mic, 1\" FASM:1 RTPE:1 RTPA:\"239.192.0.3\" INGN:0 SHAB:0 NCHN:2 RTPP:240\r\n"
    "SRC 4 PSNM:\"Line 2\" FASM:1 RTPE:0 RTPA:\"239.192.0.4\" INGN:0 SHAB:0 NCHN:2\r\n"
    "END\r\n";
const QByteArray kPorts = "GPI 1 hhhhh\r\nGPI 2 hhhhh\r\nGPO 1 hhhhh\r\n";

// An xNode as far as this driver cares: lists on request, logic ports after
// subscription, and meters on MTR unless told to hold the reply back.
struct FakeNode {
    LinePeer peer;
    std::atomic<bool> answerMeters{true};
    std::atomic<bool> refuseMeters{false}; // a software node without meters
    std::atomic<int> outstanding{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> meterRequests{0};
    QElapsedTimer clock;
    std::mutex timesMutex;
    std::vector<qint64> meterTimesMs; // arrival of each MTR at the node

    FakeNode() { clock.start(); }

    bool Listen(const QString& address) {
        peer.SetHook([this](const QString& line) -> QByteArray {
            if (line == "DST")
                return kDstList;
            if (line == "SRC")
                return kSrcList;
            if (line == "ADD GPO")
                return kPorts;
            if (line == "MTR") {
                {
                    std::lock_guard<std::mutex> g(timesMutex);
                    meterTimesMs.push_back(clock.elapsed());
                }
                meterRequests++;
                if (refuseMeters.load())
                    return "ERROR 1000 bad command\r\n";
                if (outstanding.fetch_add(1) > 0)
                    overlaps++;
                if (!answerMeters.load())
                    return {};
                outstanding--;
                return "BEGIN\r\nMTR ICH 3 PEEK:-400:-380 RMS:-500:-480\r\nMTR OCH 1 PEEK:-90:-80\r\nEND\r\n";
            }
            return {};
        });
        return peer.Listen(address, TAxiaXNode::LwrpPort);
    }
};

// Messages logged while it lives, from any thread; they still reach the
// handler that was there before.
class LogCapture {
public:
    LogCapture() {
        // Under the lock, so that a driver thread logging meanwhile sees the
        // previous handler only once it is set.
        std::lock_guard<std::mutex> g(FMutex);
        FPrevious = qInstallMessageHandler(&LogCapture::Handle);
        Current().store(this);
    }
    ~LogCapture() {
        qInstallMessageHandler(FPrevious);
        Current().store(nullptr);
    }
    QStringList Containing(const QString& text) const {
        std::lock_guard<std::mutex> g(FMutex);
        return FLines.filter(text);
    }
    QStringList Lines() const {
        std::lock_guard<std::mutex> g(FMutex);
        return FLines;
    }

private:
    static std::atomic<LogCapture*>& Current() {
        static std::atomic<LogCapture*> current{nullptr};
        return current;
    }
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        LogCapture* self = Current().load();
        if (!self)
            return;
        QtMessageHandler previous = nullptr;
        {
            std::lock_guard<std::mutex> g(self->FMutex);
            self->FLines << text;
            previous = self->FPrevious;
        }
        if (previous)
            previous(type, context, text);
    }
    mutable std::mutex FMutex;
    QStringList FLines;
    QtMessageHandler FPrevious = nullptr;
};

struct XNodeLwrp : ::testing::Test {
    // Declared first: it outlives the driver's threads, which may log until
    // TearDown has stopped them.
    std::unique_ptr<LogCapture> log;
    FakeNode node;
    std::shared_ptr<TAxiaXNode> driver;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    // The driver's clock, moved by hand.
    std::atomic<qint64> nowMs{0};

    void StartOn(const QString& address, bool listen = true, bool handClock = false,
                 const QString& password = {}) {
        if (listen) {
            ASSERT_TRUE(node.Listen(address));
        }
        driver = std::make_shared<TAxiaXNode>(address);
        driver->SetUID("node");
        if (handClock)
            driver->SetClock([this] { return nowMs.load(); });
        driver->SetPassword(password);
        driver->RegisterEventListener(listener);
        ASSERT_TRUE(driver->Start());
    }
    bool LoggedIn() {
        return WaitFor([&] {
            TSimpleLivewire s;
            return driver->Connected() &&
                   driver->GetSmartManager()->GetSimpleLiveWireFromSource("src-4", s) &&
                   driver->GetSmartManager()->GetGPOS().size() == 1;
        });
    }
    // Lines the peer received after `from`, waiting until `last` arrives.
    QStringList LinesUntil(int from, const QString& last) {
        node.peer.WaitForLines([&](const QStringList& l) { return l.mid(from).contains(last); });
        return node.peer.Lines().mid(from);
    }
    void TearDown() override {
        if (driver)
            driver->Stop();
        node.peer.Stop();
    }
};

} // namespace

TEST_F(XNodeLwrp, LogsInAndFillsTables) {
    StartOn("127.0.10.20");
    ASSERT_TRUE(LoggedIn());
    // After subscribing it asks for the ports' states: not every node answers
    // a subscription with them.
    EXPECT_EQ(node.peer.Lines().mid(0, 7),
              (QStringList{"LOGIN", "ADD GPI", "ADD GPO", "GPI", "GPO", "DST", "SRC"}));

    const auto m = driver->GetSmartManager();
    TSimpleLivewire d;
    ASSERT_TRUE(m->GetSimpleLiveWireFromDestination("dst-1", d));
    EXPECT_EQ(d.name, "Air 1");
    EXPECT_FLOAT_EQ(d.gain, -6.0f);
    EXPECT_EQ(d.livewireid, 5);
    QStringList sources;
    for (const auto& s : m->GetSources())
        sources << s.name;
    EXPECT_EQ(sources, (QStringList{"Line 2", "Mic, 1"}));
    TLiveWireInformations shared;
    ASSERT_TRUE(m->GetLiveWireFromId(3, shared));
    EXPECT_EQ(shared.Index, "7"); // the destination reported first created the entry
    EXPECT_EQ(shared.Name, "Mic, 1");

    // Switcher and port events reached the listener on the UI thread, with
    // the driver as the device.
    ASSERT_TRUE(
        WaitFor([&] { return listener->Of("SWITCH").size() >= 3 && listener->Of("GPO").size() == 1; }));
    for (const auto& e : listener->Events()) {
        EXPECT_TRUE(e.onUiThread) << e.kind.toStdString();
        EXPECT_EQ(e.device, std::static_pointer_cast<ITalvoHardware>(driver));
    }
}

TEST_F(XNodeLwrp, LogicPortChangesReachTheUiThread) {
    StartOn("127.0.10.21");
    ASSERT_TRUE(LoggedIn());
    // The login's own events are queued behind the tables: let them arrive first.
    ASSERT_TRUE(WaitFor([&] { return listener->Of("GPO").size() == 1; }));
    listener->Clear();
    ASSERT_TRUE(node.peer.Send("GPI 2 lhhhH\r\nGPI 5 hhLhh\r\nGPO 1 hhhhL\r\n"));
    ASSERT_TRUE(WaitFor([&] { return listener->Of("GPI").size() == 2 && listener->Of("GPO").size() == 1; }));
    std::vector<RecordingListener::Event> events;
    // Meter ticks and the login's routing events may still trickle in; only
    // the logic ports' order is under test here.
    for (const auto& e : listener->Events())
        if (e.kind == "GPI" || e.kind == "GPO")
            events.push_back(e);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, "GPI");
    EXPECT_EQ(events[0].index, 2);
    EXPECT_TRUE(events[0].port.slot[0]);
    EXPECT_FALSE(events[0].port.slot[4]);
    EXPECT_EQ(events[1].index, 5); // a port never seen before is created
    EXPECT_TRUE(events[1].port.slot[2]);
    EXPECT_EQ(events[2].kind, "GPO");
    EXPECT_TRUE(events[2].port.slot[4]);
    for (const auto& e : events)
        EXPECT_TRUE(e.onUiThread);
    EXPECT_EQ(driver->GetSmartManager()->GetGPIS().size(), 3);
}

TEST_F(XNodeLwrp, MeterRequestsArePacedAndNeverOverlap) {
    StartOn("127.0.10.22");
    ASSERT_TRUE(LoggedIn());
    driver->SetVuMeters(true);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(WaitFor([&] { return node.meterRequests.load() >= 6; }));
    const qint64 elapsed = t.elapsed();
    const int sent = node.meterRequests.load();
    // One request per 100 ms period at most (plus the one at the start).
    EXPECT_LE(sent, elapsed / TAxiaXNode::MeterPeriodMs + 2) << sent << " in " << elapsed << " ms";
    EXPECT_EQ(node.overlaps.load(), 0);
    ASSERT_TRUE(WaitFor([&] { return !listener->Of("METER").empty(); }));
    TLiveWireInformations v;
    ASSERT_TRUE(driver->GetSmartManager()->GetLiveWireFromSource("src-3", v));
    EXPECT_EQ(v.PeakLeft, -400);
    ASSERT_TRUE(driver->GetSmartManager()->GetLiveWireFromDestination("dst-1", v));
    EXPECT_EQ(v.Right, -80);

    // While a reply is outstanding no further request goes out.
    node.answerMeters = false;
    const int before = node.meterRequests.load();
    ASSERT_TRUE(WaitFor([&] { return node.meterRequests.load() == before + 1; }));
    QThread::msleep(600);
    EXPECT_EQ(node.meterRequests.load(), before + 1);
    // The reply arrives: requests resume.
    node.answerMeters = true;
    node.outstanding = 0;
    ASSERT_TRUE(node.peer.Send("BEGIN\r\nMTR ICH 3 PEEK:-10:-10\r\nEND\r\n"));
    ASSERT_TRUE(WaitFor([&] { return node.meterRequests.load() >= before + 3; }));
    EXPECT_EQ(node.overlaps.load(), 0);
}

TEST_F(XNodeLwrp, MetersOffOrDisconnectedRaiseStoredValues) {
    StartOn("127.0.10.23", false); // nothing listens: refused
    ASSERT_TRUE(WaitFor([&] { return listener->Of("METER").size() >= 3; }));
    EXPECT_FALSE(driver->Connected());
    for (const auto& e : listener->Of("METER"))
        EXPECT_TRUE(e.onUiThread);
}

TEST_F(XNodeLwrp, ReconnectsAndLogsInAgainAfterPeerCloses) {
    StartOn("127.0.10.24");
    ASSERT_TRUE(LoggedIn());
    node.peer.DropClient();
    ASSERT_TRUE(node.peer.WaitForLines([](const QStringList& l) {
        return l.count("LOGIN") == 2 && l.size() - l.lastIndexOf("LOGIN") >= 7;
    }));
    const QStringList lines = node.peer.Lines();
    const int second = int(lines.lastIndexOf("LOGIN"));
    EXPECT_EQ(lines.mid(second, 7), (QStringList{"LOGIN", "ADD GPI", "ADD GPO", "GPI", "GPO", "DST", "SRC"}));
    ASSERT_TRUE(LoggedIn());
    EXPECT_EQ(node.peer.Connections(), 2);
    EXPECT_EQ(driver->GetSmartManager()->GetDestinations().size(), 3);
}

TEST_F(XNodeLwrp, CommandsGoOutOnlyForKnownTargets) {
    StartOn("127.0.10.25");
    ASSERT_TRUE(LoggedIn());
    const int from = int(node.peer.Lines().size());

    EXPECT_TRUE(driver->SetGPO("", "1-5", false));
    EXPECT_TRUE(driver->SetGPO("", "1-2", true));
    // Unknown port, pins outside 1..5, malformed ids: nothing is sent.
    for (const char* id : {"9-1", "1-0", "1-6", "1", "x-1", "", "1-5-extra"})
        EXPECT_FALSE(driver->SetGPO("", QString::fromLatin1(id), true)) << id;
    EXPECT_TRUE(driver->SetSwitch("", "dst-1", 300, 0.25f));
    // Destination 7 shares its stream entry with source 3: it is still
    // addressed by its own number.
    EXPECT_TRUE(driver->SetSwitch("", "dst-7", 0, -1.0f));
    EXPECT_FALSE(driver->SetSwitch("", "dst-99", 5, 0.0f));
    EXPECT_FALSE(driver->SetSwitch("", "src-3", 5, 0.0f));
    EXPECT_TRUE(driver->SetGain("", "dst-2", -6.0f));
    EXPECT_TRUE(driver->SetGain("", "src-4", 1.5f));
    EXPECT_FALSE(driver->SetGain("", "dst-99", 1.0f));
    EXPECT_TRUE(driver->SetGain("", "dst-1", 0.0f));

    EXPECT_EQ(LinesUntil(from, "DST 1 OUGN:0"), (QStringList{
                                                    "GPO 1 xxxxH",
                                                    "GPO 1 xLxxx",
                                                    "DST 1 ADDR:\"239.192.1.44\" OUGN:2",
                                                    "DST 7 ADDR:\"\" OUGN:-10",
                                                    "DST 2 OUGN:-60",
                                                    "SRC 4 INGN:15",
                                                    "DST 1 OUGN:0",
                                                }));
}

TEST_F(XNodeLwrp, RefusedNodeStaysDisconnectedAndWritesNothing) {
    StartOn("127.0.10.26", false);
    QThread::msleep(300);
    EXPECT_FALSE(driver->Connected());
    driver->GetSmartManager()->AddGPO(1, TGPIOPort{});
    EXPECT_FALSE(driver->SetGPO("", "1-1", true));
    EXPECT_TRUE(driver->Stop());
    EXPECT_FALSE(driver->Connected());
}

TEST_F(XNodeLwrp, StopWhileTheReaderWaitsForTheUiThread) {
    StartOn("127.0.10.27");
    ASSERT_TRUE(LoggedIn());
    // The UI thread is busy here (not pumping events) while GPI changes arrive;
    // stopping from it must not wait for itself.
    ASSERT_TRUE(node.peer.Send("GPI 1 lhhhh\r\nGPI 1 hhhhh\r\nGPI 1 lhhhh\r\n"));
    // The first change is in the table before its hand-over to the UI thread
    // (which is not pumping here): from then on the reader waits on this thread.
    QElapsedTimer seen;
    seen.start();
    for (TGPIOPort p; !(driver->GetSmartManager()->GetGPI(1, p) && p.slot[0]) && seen.elapsed() < 5000;)
        std::this_thread::yield();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(driver->Stop());
    EXPECT_LT(t.elapsed(), 3000);
    driver.reset(); // queued, abandoned hand-overs must not reach the freed driver
    QCoreApplication::processEvents();
}

TEST_F(XNodeLwrp, UnansweredMeterRequestIsGivenUpAfterTheReplyTimeout) {
    node.answerMeters = false;
    StartOn("127.0.10.28");
    ASSERT_TRUE(LoggedIn());
    driver->SetVuMeters(true);
    // One lost reply must not silence the meters until the next reconnect,
    // yet the request is not repeated at the polling pace either.
    ASSERT_TRUE(WaitFor([&] { return node.meterRequests.load() == 2; }, 5000));
    std::lock_guard<std::mutex> g(node.timesMutex);
    EXPECT_GT(node.meterTimesMs[1] - node.meterTimesMs[0], TAxiaXNode::MeterReplyTimeoutMs / 2);
}

TEST_F(XNodeLwrp, WhatTheNodeAnswersWinsAndRefusalsAreLoggedWithTheirCommand) {
    StartOn("127.0.10.27");
    ASSERT_TRUE(LoggedIn());
    QStringList logged;
    std::mutex logMutex;
    static std::function<void(const QString&)> sink;
    sink = [&](const QString& text) {
        std::lock_guard<std::mutex> g(logMutex);
        logged << text;
    };
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { sink(text); });
    // This node keeps its trims at 0 dB and knows no input gain.
    node.peer.SetHook([](const QString& line) -> QByteArray {
        if (line.startsWith("DST 1 OUGN:"))
            return "DST 1 NAME:\"Air 1\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:0\r\n";
        if (line.startsWith("SRC 3 INGN:"))
            return "ERROR 1000 bad command\r\n";
        return {};
    });
    listener->Clear();
    ASSERT_TRUE(driver->SetGain("", "dst-1", -2.5f));
    // Routing events of the login may still be on their way: wait for the
    // node's own answer to be applied, not for any routing event.
    ASSERT_TRUE(WaitFor([&] {
        TSimpleLivewire now;
        return driver->GetSmartManager()->GetSimpleLiveWireFromDestination("dst-1", now) && now.gain == 0.0f;
    }));
    TSimpleLivewire d;
    ASSERT_TRUE(driver->GetSmartManager()->GetSimpleLiveWireFromDestination("dst-1", d));
    EXPECT_FLOAT_EQ(d.gain, 0.0f); // not the -2.5 asked for
    EXPECT_EQ(d.name, "Air 1");

    ASSERT_TRUE(driver->SetGain("", "src-3", -2.5f));
    const bool found = WaitFor([&] {
        std::lock_guard<std::mutex> g(logMutex);
        return logged.filter("ERROR 1000 bad command").size() == 1;
    });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(found);
    std::lock_guard<std::mutex> g(logMutex);
    EXPECT_TRUE(logged.filter("ERROR 1000 bad command")[0].contains("in answer to \"SRC 3 INGN:-25\""))
        << logged.join('\n').toStdString();
}

TEST_F(XNodeLwrp, NodeWithoutMetersIsToldOnceAndAskedAgainOnlyAfterAReconnect) {
    log = std::make_unique<LogCapture>();
    node.refuseMeters = true;
    StartOn("127.0.10.40", true, true);
    ASSERT_TRUE(LoggedIn());
    driver->SetVuMeters(true);
    ASSERT_TRUE(WaitFor([&] { return driver->MetersRefused(); }));
    // A minute of polling periods by the driver's clock.
    for (int i = 0; i < 60 * 1000 / TAxiaXNode::MeterPeriodMs; ++i) {
        nowMs += TAxiaXNode::MeterPeriodMs;
        driver->RequestMeters();
    }
    // One connection keeps its order: once this line is in, so is any MTR
    // written before it.
    const int from = int(node.peer.Lines().size());
    ASSERT_TRUE(driver->SetGPO("", "1-1", true));
    EXPECT_FALSE(LinesUntil(from, "GPO 1 Lxxxx").contains("MTR"));
    EXPECT_EQ(node.meterRequests.load(), 1);
    EXPECT_EQ(log->Containing("MTR").size(), 1) << log->Lines().join('\n').toStdString();
    EXPECT_EQ(log->Containing("no meters").size(), 1);

    // The node may have been replaced: a new session asks again.
    node.refuseMeters = false;
    node.peer.DropClient();
    ASSERT_TRUE(WaitFor([&] { return node.meterRequests.load() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return listener->Of("METER").size() > 0; }));
    EXPECT_FALSE(driver->MetersRefused());
}

TEST_F(XNodeLwrp, GainChangeTheNodeLeavesUnansweredIsAskedForOnce) {
    StartOn("127.0.10.41", true, true);
    ASSERT_TRUE(LoggedIn());
    // This node takes gain changes without a word, and answers a question.
    std::atomic<int> echoes{0};
    node.peer.SetHook([&](const QString& line) -> QByteArray {
        if (line == "DST 1")
            return "DST 1 NAME:\"Air 1\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:0\r\n";
        if (line.startsWith("DST 2 OUGN:")) {
            echoes++;
            return "DST 2 NAME:\"Spare\" ADDR:\"\" NCHN:2 LOAD:0 OUGN:0\r\n";
        }
        return {};
    });
    const int from = int(node.peer.Lines().size());
    ASSERT_TRUE(driver->SetGain("", "dst-1", -6.5f));
    // A node that answers its change is not asked.
    listener->Clear();
    ASSERT_TRUE(driver->SetGain("", "dst-2", -6.5f));
    // Both changes are noted as they are written; the echo of the second
    // clears it (an event of the first may still be on its way, so events
    // are no sign of it).
    ASSERT_TRUE(WaitFor([&] { return driver->GainsUnanswered() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return !listener->Of("SWITCH").empty(); }));

    nowMs += TAxiaXNode::GainEchoWaitMs - 1;
    driver->AskUnansweredGains();
    nowMs += 1;
    driver->AskUnansweredGains();
    nowMs += 10 * TAxiaXNode::GainEchoWaitMs;
    driver->AskUnansweredGains();
    ASSERT_TRUE(driver->SetGPO("", "1-1", true));
    EXPECT_EQ(LinesUntil(from, "GPO 1 Lxxxx"),
              (QStringList{"DST 1 OUGN:-65", "DST 2 OUGN:-65", "DST 1", "GPO 1 Lxxxx"}));
    ASSERT_TRUE(WaitFor([&] {
        TSimpleLivewire d;
        return driver->GetSmartManager()->GetSimpleLiveWireFromDestination("dst-1", d) && d.gain == 0.0f;
    }));
    EXPECT_EQ(echoes.load(), 1);
}

TEST_F(XNodeLwrp, PasswordGoesWithLoginAndARefusedWriteIsSaidOnce) {
    const struct {
        const char* address;
        QString password;
        QString login;
        QString status;
    } cases[] = {
        {"127.0.10.42", "", "LOGIN", "The node wants a password"},
        {"127.0.10.43", "wrong pass", "LOGIN wrong pass", "Password refused by the node"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto capture = std::make_unique<LogCapture>();
        FakeNode peer;
        ASSERT_TRUE(peer.Listen(c.address));
        peer.peer.SetHook([](const QString& line) -> QByteArray {
            if (line == "SRC")
                return kSrcList;
            if (line == "DST")
                return kDstList;
            if (line.startsWith("DST 1 ") || line.startsWith("GPO"))
                return "ERROR 1004 access denied\r\n";
            return {};
        });
        auto d = std::make_shared<TAxiaXNode>(c.address);
        d->SetUID("locked");
        d->SetPassword(c.password);
        ASSERT_TRUE(d->Start());
        ASSERT_TRUE(peer.peer.WaitForLines([](const QStringList& l) { return l.contains("SRC"); }));
        EXPECT_EQ(peer.peer.Lines().first(), c.login);
        ASSERT_TRUE(WaitFor([&] {
            TSimpleLivewire s;
            return d->GetSmartManager()->GetSimpleLiveWireFromDestination("dst-1", s);
        }));
        ASSERT_TRUE(d->SetGain("", "dst-1", -6.5f));
        ASSERT_TRUE(d->SetGain("", "dst-1", -7.0f));
        // The peer answers a line before it is listed, and the driver reads
        // in order: once this marker is applied, both refusals were read.
        ASSERT_TRUE(
            peer.peer.WaitForLines([](const QStringList& l) { return l.contains("DST 1 OUGN:-70"); }));
        ASSERT_TRUE(peer.peer.Send("GPI 1 lhhhh\r\n"));
        ASSERT_TRUE(WaitFor([&] {
            TGPIOPort p;
            return d->GetSmartManager()->GetGPI(1, p) && p.slot[0];
        }));
        QString status;
        d->GetStatus(status);
        EXPECT_EQ(status, c.status);
        d->Stop();
        peer.peer.Stop();
        EXPECT_EQ(capture->Containing("1004").size(), 1) << capture->Lines().join('\n').toStdString();
        for (const QString& l : capture->Lines())
            EXPECT_FALSE(!c.password.isEmpty() && l.contains(c.password)) << l.toStdString();
    }
}
