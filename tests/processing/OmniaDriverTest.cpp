// The Omnia 9 driver against hostile HTTP peers on loopback: an answer that
// would grow to a gigabyte and a peer that trickles its answer. Each
// exchange ends at its bound (told by the exchange's own report, not by a
// clock), and the worker then serves the next request.

#include "FakePeer.h"
#include "HardwareKinds.h"
#include "ProcessingCenter.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>

using lumetra::test::FakeConnection;
using lumetra::test::FakePeer;
using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;

namespace {

const QString kAddress = QStringLiteral("127.0.95.2");

enum class Hostile {
    GigabyteChunked, // a chunked body of 1 GB, made as it is sent
    GigabyteLength,  // the same, announced with its length
    Trickle,         // valid headers, then one body byte every 50 ms for ever
    EndlessHeaders,  // header lines for ever
};

class FakeOmnia {
public:
    explicit FakeOmnia(Hostile mode) : FMode(mode) {}
    bool Listen() {
        return FPeer.Listen(kAddress, 0, [this](FakeConnection& c) { Serve(c); });
    }
    int Port() const { return FPeer.Port(); }
    void Stop() { FPeer.Stop(); }
    qint64 HostileBytesSent() const { return FSent.load(); }

private:
    void Serve(FakeConnection& c) {
        QByteArray request;
        // The first connection is the hostile one; later ones answer as a device.
        if (c.Number() == 1) {
            if (c.ReadUntil("\r\n\r\n", &request))
                Attack(c);
            return;
        }
        while (c.ReadUntil("\r\n\r\n", &request)) {
            const QByteArray body = "\"Hot AC\"\r\nRock,501\r\nHot AC,502\r\n";
            if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body))
                return;
        }
    }

    bool Out(FakeConnection& c, const QByteArray& bytes) {
        if (!c.Send(bytes))
            return false;
        FSent.fetch_add(bytes.size());
        return true;
    }

    void Attack(FakeConnection& c) {
        constexpr qint64 kGigabyte = 1024LL * 1024 * 1024;
        const QByteArray block(64 * 1024, 'x');
        switch (FMode) {
        case Hostile::GigabyteChunked: {
            if (!Out(c, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
                return;
            const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
            for (qint64 sent = 0; sent < kGigabyte; sent += block.size())
                if (!Out(c, chunk))
                    return;
            Out(c, "0\r\n\r\n");
            return;
        }
        case Hostile::GigabyteLength:
            if (!Out(c, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kGigabyte) + "\r\n\r\n"))
                return;
            for (qint64 sent = 0; sent < kGigabyte; sent += block.size())
                if (!Out(c, block))
                    return;
            return;
        case Hostile::Trickle: {
            if (!Out(c, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n"))
                return;
            QByteArray ignored;
            // Waiting for a line that never comes is this peer's pause; the
            // headers above are 44 bytes, so more than that means body bytes flow.
            while (!c.Stopping() && Out(c, "x"))
                if (c.ReadLine(&ignored, 50))
                    return;
            return;
        }
        case Hostile::EndlessHeaders:
            if (!Out(c, "HTTP/1.1 200 OK\r\n"))
                return;
            for (int i = 0; !c.Stopping(); ++i)
                if (!Out(c, "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(100, 'y') + "\r\n"))
                    return;
            return;
        }
    }

    const Hostile FMode;
    FakePeer FPeer;
    std::atomic<qint64> FSent{0};
};

struct Report {
    std::mutex m;
    QStringList failures;
    int successes = 0;
};

TEST(OmniaDriver, HostileAnswersEndAtTheirBoundAndFreeTheWorker) {
    const struct {
        Hostile mode;
        const char* what;
        const char* why; // in the failure's text
    } cases[] = {
        {Hostile::GigabyteChunked, "1 GB chunked body", "larger than"},
        {Hostile::GigabyteLength, "1 GB announced body", "larger than"},
        {Hostile::Trickle, "a byte every 50 ms", "timed out"},
        {Hostile::EndlessHeaders, "headers without end", "larger than"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        FakeOmnia peer(k.mode);
        ASSERT_TRUE(peer.Listen());
        auto report = std::make_shared<Report>();
        Omnia9ProcessingUnit::Options o;
        o.passPeriodMs = 3600 * 1000; // one pass at the start, then requests only
        o.exchangeTimeoutMs = 500;
        o.readTimeoutMs = 2000; // longer than the whole exchange: only the total bound can end a trickle
        o.exchangeObserver = [report](const QString&, bool ok, const QString& error) {
            std::lock_guard<std::mutex> g(report->m);
            if (ok)
                ++report->successes;
            else
                report->failures << error;
        };
        auto centre = TAudioProcessingCenter::Create();
        auto unit = std::make_shared<Omnia9ProcessingUnit>(centre, o);
        unit->SetIp(kAddress);
        unit->SetPort(peer.Port());
        ASSERT_TRUE(unit->Start());

        const auto failures = [&] {
            std::lock_guard<std::mutex> g(report->m);
            return report->failures;
        };
        ASSERT_TRUE(WaitFor([&] { return !failures().isEmpty(); }, 20000));
        EXPECT_TRUE(failures().first().contains(QLatin1String(k.why))) << failures().first().toStdString();
        EXPECT_FALSE(unit->Connected());
        // The client hung up long before the gigabyte: what the peer could
        // push is the answer cap plus what the sockets buffer on the way.
        EXPECT_LT(peer.HostileBytesSent(), 20 * 1024 * 1024);

        // The worker is free: the next request is served (by a new connection).
        bool answered = false, ok = false;
        TAudioPresetMap presets;
        ASSERT_TRUE(unit->RefreshPresets(1, [&](bool r, const TAudioPresetMap& m) {
            answered = true;
            ok = r;
            presets = m;
        }));
        ASSERT_TRUE(WaitFor([&] { return answered; }, 20000));
        EXPECT_TRUE(ok);
        EXPECT_EQ(presets.size(), 2u);
        EXPECT_EQ(unit->GetProcessor(1)->getPreset().uid, QStringLiteral("502"));
        EXPECT_TRUE(unit->Connected());
        unit->Stop();
        peer.Stop();
    }
}

// Stop ends an exchange in progress instead of waiting for its bound.
TEST(OmniaDriver, StopCutsAnExchangeShort) {
    FakeOmnia peer(Hostile::Trickle);
    ASSERT_TRUE(peer.Listen());
    Omnia9ProcessingUnit::Options o;
    o.exchangeTimeoutMs = 3600 * 1000;
    o.readTimeoutMs = 3600 * 1000;
    auto centre = TAudioProcessingCenter::Create();
    auto unit = std::make_shared<Omnia9ProcessingUnit>(centre, o);
    unit->SetIp(kAddress);
    unit->SetPort(peer.Port());
    ASSERT_TRUE(unit->Start());
    ASSERT_TRUE(WaitFor([&] { return peer.HostileBytesSent() > 46; }, 20000)) << "the trickle is under way";
    bool answered = false, ok = true;
    // Queued behind the exchange that never ends: answered (cancelled) at the stop.
    ASSERT_TRUE(unit->RefreshPresets(2, [&](bool r, const TAudioPresetMap&) {
        answered = true;
        ok = r;
    }));
    unit->Stop(); // returns: the test would hang otherwise
    ASSERT_TRUE(WaitFor([&] { return answered; }));
    EXPECT_FALSE(ok);
    peer.Stop();
}

// The list of every unit is written once each has answered; a unit stopped
// while its request waits behind a hung exchange answers too (cancelled), so
// the file is still written. With no unit at all it is written at once.
TEST(OmniaDriver, ProcessingListIsWrittenAfterAStopAndWithNoUnits) {
    TempWorkDir dir;
    const QString file = dir.file(QStringLiteral("setup/processing.json"));
    TAudioProcessingCenter::Options co;
    co.workDir = dir.path();
    co.omnia.exchangeTimeoutMs = 3600 * 1000;
    co.omnia.readTimeoutMs = 3600 * 1000;
    {
        auto empty = TAudioProcessingCenter::Create(co);
        EXPECT_TRUE(empty->RefreshPresets(QString(), -1));
        const QJsonObject written =
            QJsonDocument::fromJson(dir.read(QStringLiteral("setup/processing.json"))).object();
        EXPECT_TRUE(written.contains(QStringLiteral("units")));
        EXPECT_TRUE(written[QStringLiteral("units")].toArray().isEmpty());
        QFile::remove(file);
    }

    FakeOmnia peer(Hostile::Trickle);
    ASSERT_TRUE(peer.Listen());
    auto centre = TAudioProcessingCenter::Create(co);
    auto hw = centre->CreateHardwareFromId(lumetra::kinds::Omnia9);
    auto unit = std::dynamic_pointer_cast<Omnia9ProcessingUnit>(hw);
    ASSERT_NE(unit, nullptr);
    unit->SetUID(QStringLiteral("fm"));
    unit->SetIp(kAddress);
    unit->SetPort(peer.Port());
    ASSERT_TRUE(centre->RegisterHardware(hw));
    ASSERT_TRUE(centre->Start());
    ASSERT_TRUE(WaitFor([&] { return peer.HostileBytesSent() > 46; }, 20000)) << "the first pass hangs";
    EXPECT_TRUE(centre->RefreshPresets(QString(), -1));
    EXPECT_FALSE(QFileInfo::exists(file)) << "the unit has not answered yet";
    centre->Stop();
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(file); }));
    const QJsonArray units = QJsonDocument::fromJson(dir.read(QStringLiteral("setup/processing.json")))
                                 .object()[QStringLiteral("units")]
                                 .toArray();
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units.at(0).toObject()[QStringLiteral("uid")].toString(), QStringLiteral("fm"));
    centre->Clear();
    peer.Stop();
}

} // namespace
