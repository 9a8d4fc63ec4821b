// Not a benchmark in the timing sense: floods the processing drivers and the
// traffic log the way hostile peers do, and prints what it cost: resident
// size before, at its peak and after, the log's size on disk, and how long
// closing took. The figures go into issue notes.
//
//   processing_flood [seconds]   (default 15 per scenario)

#include "FakePeer.h"
#include "FileLogger.h"
#include "ProcessingCenter.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>

using lumetra::test::FakeConnection;
using lumetra::test::FakePeer;

namespace {

// Reads the VmRSS line of /proc/self/status; for a line like "VmRSS:   123456 kB" the text after
// the label is trimmed and split on spaces, giving 123456. It returns -1 when the file cannot be
// opened or has no such line.
qint64 RssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sums the sizes of every regular file below dir, subfolders included, so log files the logger
// places under folders such as logs/ are counted too.
qint64 DiskBytes(const QString& dir) {
    qint64 n = 0;
    for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        n += QFileInfo(it.next()).size();
    return n;
}

// Runs the event loop (deliveries to the UI thread) for `seconds`,
// sampling the resident size; returns its peak.
qint64 RunFor(int seconds) {
    // The starting value counts toward the peak. Each pass handles events for up to 50 ms and then
    // sleeps 50 ms, so samples are at least 50 ms apart.
    qint64 peak = RssKb();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000LL) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
        peak = std::max(peak, RssKb());
    }
    return peak;
}

// Peak and after are printed as signed differences from before. A negative "after close" means
// resident size fell below where it started.
void Print(const char* what, qint64 before, qint64 peak, qint64 after, qint64 logBytes, qint64 closeMs) {
    std::printf("%-34s RSS before %7lld kB, peak %+7lld kB, after close %+7lld kB; log %9lld bytes; "
                "close %5lld ms\n",
                what, (long long)before, (long long)(peak - before), (long long)(after - before),
                (long long)logBytes, (long long)closeMs);
    std::fflush(stdout);
}

// The fake peer greets the client and answers login and the licence list. It answers
// PRESET.LISTID? with preset lines that never end in OK, until the connection is stopping or a
// send fails. Unknown commands get an error line.
void EndlessVoco(int seconds) {
    FakePeer peer;
    std::atomic<qint64> sent{0};
    peer.Listen(QStringLiteral("127.0.96.1"), 0, [&](FakeConnection& c) {
        c.Send("+Welcome to VOCO 8\r\nREADY\r\n");
        QByteArray line;
        while (c.ReadLine(&line)) {
            if (line.startsWith("LOGIN")) {
                c.Send("OK\r\n");
            } else if (line == "LIC.LIST?") {
                c.Send("+VOCO8 CH1\r\n+VOCO8 CH2\r\nOK\r\n");
            } else if (line == "PRESET.LISTID?") {
                // Each pass sends ids n to n+999, so n advances by 1000. Each id is
                // right-justified to 8 characters: id 1 becomes "PRE        1 Endless preset 1".
                for (qint64 n = 1; !c.Stopping(); n += 1000) {
                    QByteArray chunk;
                    for (qint64 i = n; i < n + 1000; ++i)
                        chunk += "PRE " + QByteArray::number(i).rightJustified(8, ' ') + " Endless preset " +
                                 QByteArray::number(i) + "\r\n";
                    if (!c.Send(chunk))
                        return;
                    // Only bytes that Send accepted are counted. The total is read after the unit
                    // is gone and the peer has stopped.
                    sent.fetch_add(chunk.size());
                }
                return;
            } else {
                c.Send("ERROR unknown command\r\n");
            }
        }
    });
    QTemporaryDir dir;
    auto centre = TAudioProcessingCenter::Create();
    VocoProcessingUnit::Options o;
    o.logDir = dir.path();
    auto unit = std::make_shared<VocoProcessingUnit>(centre, o);
    unit->SetIp(QStringLiteral("127.0.96.1"));
    unit->SetPort(peer.Port());
    unit->SetUser(QStringLiteral("admin"));
    unit->SetPassword(QStringLiteral("secret"));
    // Sampled after the peer, centre and unit exist but before Start, so the differences cover
    // only what the session and its log add.
    const qint64 before = RssKb();
    unit->Start();
    const qint64 peak = RunFor(seconds);
    QElapsedTimer t;
    t.start();
    unit.reset(); // stops the session and closes the traffic log
    const qint64 closeMs = t.elapsed();
    const qint64 after = RssKb();
    peer.Stop();
    Print("Voco, endless preset list", before, peak, after, DiskBytes(dir.path()), closeMs);
    // Shifting right by 20 gives whole MiB, truncated: 3,500,000 bytes prints as 3.
    std::printf("  the peer sent %lld MB\n", (long long)(sent.load() >> 20));
}

// For each request header block ending in a blank line, the fake peer answers 200 with a chunked
// body of 1 GiB and then the zero-size last chunk. It then waits for the next request on the same
// connection.
void GigabyteOmnia(int seconds) {
    FakePeer peer;
    std::atomic<qint64> sent{0};
    peer.Listen(QStringLiteral("127.0.96.2"), 0, [&](FakeConnection& c) {
        QByteArray request;
        while (c.ReadUntil("\r\n\r\n", &request)) {
            if (!c.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"))
                return;
            const QByteArray block(64 * 1024, 'x');
            // 65536 in hex is "10000", so each chunk on the wire is 5 + 2 + 65536 + 2 = 65545
            // bytes.
            const QByteArray chunk = QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n";
            // 2^30 / 65536 gives 16384 chunks per answer.
            for (qint64 n = 0; n < (1LL << 30); n += block.size()) {
                if (!c.Send(chunk))
                    return;
                sent.fetch_add(chunk.size());
            }
            c.Send("0\r\n\r\n");
        }
    });
    QTemporaryDir dir;
    auto centre = TAudioProcessingCenter::Create();
    Omnia9ProcessingUnit::Options o;
    o.passPeriodMs = 100; // asks again at once after each failure
    o.logDir = dir.path();
    auto unit = std::make_shared<Omnia9ProcessingUnit>(centre, o);
    unit->SetIp(QStringLiteral("127.0.96.2"));
    unit->SetPort(peer.Port());
    const qint64 before = RssKb();
    unit->Start();
    const qint64 peak = RunFor(seconds);
    QElapsedTimer t;
    t.start();
    unit.reset();
    const qint64 closeMs = t.elapsed();
    const qint64 after = RssKb();
    peer.Stop();
    Print("Omnia, 1 GB chunked answers", before, peak, after, DiskBytes(dir.path()), closeMs);
    std::printf("  the peer sent %lld MB\n", (long long)(sent.load() >> 20));
}

// Two threads call AddLog as fast as they can while the main thread runs the event loop and
// samples memory. The closing time covers only the logger's destruction.
void LoggerFlood(int seconds) {
    QTemporaryDir dir;
    TFileLogger::Options o;
    o.baseDir = dir.path();
    auto log = std::make_unique<TFileLogger>(QStringLiteral("logs/flood"), QString(), true, o);
    const qint64 before = RssKb();
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (qint64 i = 0; !stop.load(); ++i)
                log->AddLog(QStringLiteral("   < PRE %1 flood line from writer %2").arg(i, 8).arg(w));
        });
    const qint64 peak = RunFor(seconds);
    // The writers are stopped and joined before Dropped is read and the logger is destroyed. This
    // makes the count final and keeps any AddLog from running during destruction.
    stop.store(true);
    for (auto& t : writers)
        t.join();
    const qint64 dropped = log->Dropped();
    QElapsedTimer t;
    t.start();
    log.reset();
    const qint64 closeMs = t.elapsed();
    Print("Traffic log, two writers flat out", before, peak, RssKb(), DiskBytes(dir.path()), closeMs);
    std::printf("  lines dropped: %lld\n", (long long)dropped);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A non-numeric, zero or negative argument becomes 1. The three scenarios run one after
    // another, so a run lasts about three times this value plus the closing times.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    EndlessVoco(seconds);
    GigabyteOmnia(seconds);
    LoggerFlood(seconds);
    return 0;
}
