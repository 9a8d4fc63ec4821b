// CPU cost of the console driver's 50 ms cycle: one meter request answered
// with 64 input meters, and the polls of 16 registered faders answered with
// one report each.
#include "AxiaConsoleKinds.h"
#include "ConsoleTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <unistd.h>

using namespace lumetra::test;

namespace {

// kFaders is the number of channels registered for polling; kMeters is both the number of sources
// and the number of meter lines in a reply.
constexpr int kFaders = 16;
constexpr int kMeters = 64;

QByteArray SourceTable() {
    QByteArray b = "BEGIN\r\n";
    for (int s = 1; s <= kMeters; ++s)
        b += "SRC " + QByteArray::number(s) + " PSNM:\"Source " + QByteArray::number(s) +
             "\" FASM:1 RTPE:1 RTPA:\"239.192.0." + QByteArray::number(s) +
             "\" INGN:0 SHAB:0 NCHN:2 RTPP:240\r\n";
    return b + "END\r\n";
}

// Each source gets distinct peak values: s = 1 gives PEEK:-101:-121. The RMS values are the same
// on every line.
QByteArray MeterReply() {
    QByteArray b = "BEGIN\r\n";
    for (int s = 1; s <= kMeters; ++s)
        b += "MTR ICH " + QByteArray::number(s) + " PEEK:-" + QByteArray::number(100 + s) + ":-" +
             QByteArray::number(120 + s) + " RMS:-300:-320\r\n";
    return b + "END\r\n";
}

// Only the channel number after FaCH# varies; the body of the report is identical for every n.
QByteArray FaderReport(int n) {
    return "EVENT FaCH#" + QByteArray::number(n) +
           " src_id=12, src_name=\"Mic 1\", src_lwch=101, Fader_Gain=-6.5, Asg_PREV=OFF, Asg_PGM1=ON, "
           "Asg_PGM2=OFF, "
           "Asg_PGM3=OFF, Asg_PGM4=OFF, ON_State=ON\r\n";
}

// CPU ticks used so far by each thread of the process, by thread name.
QMap<QString, long> ThreadTicks() {
    // Reads the Linux procfs, one folder per thread, so this only works on Linux.
    QMap<QString, long> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + "/comm"));
        QFile stat(tasks.filePath(tid + "/stat"));
        // A thread that exits between the listing and the open is simply skipped.
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        // Fields after the parenthesised name: utime and stime are 14th and 15th overall.
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        // Ticks are added per name, so threads sharing a name are merged into one entry.
        if (f.size() > 12)
            out[QString::fromLatin1(comm.readAll().trimmed())] += f[11].toLong() + f[12].toLong();
    }
    return out;
}

class CountingListener : public ConsoleRecorder {
public:
    // Held weakly so the listener does not own the console it compares against.
    std::weak_ptr<ITalvoHardware> console;
    // The counters are atomic because the benchmark thread reads them while the driver raises
    // events.
    std::atomic<int> meters{0};
    std::atomic<int> channels{0};
    // The internal node's meter events are relayed too; only the console's own count a cycle.
    void METEREvent(const ITalvoHardwarePtr& d, const TLivewireSnapshotPtr&) override {
        if (d == console.lock())
            meters.fetch_add(1);
    }
    void ChannelEvent(const IConsoleUnitPtr&, const TConsoleChannel&) override { channels.fetch_add(1); }
};

std::shared_ptr<TPowerStationManager> MakeConsole(const QTemporaryDir& dir, const char* ip) {
    auto console = std::make_shared<TPowerStationManager>();
    console->SetUID("bench");
    const QString file = dir.filePath("bench.json");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(R"({"name":"Bench","ip":")") + ip + R"("})");
    f.close();
    console->LoadFromJSON(file);
    return console;
}

// One iteration is one poll cycle, end to end against the peer: the CPU
// column is the whole process (driver threads, UI thread and the in-process
// peer) per cycle.
void BM_PollCycleAgainstPeer(benchmark::State& state) {
    // The peer stands in for the console on a loopback address of its own. Its surface and engine
    // hooks answer the driver's requests.
    ConsolePeer peer;
    if (!peer.Listen("127.0.43.1")) {
        state.SkipWithError("cannot listen on 127.0.43.1");
        return;
    }
    QList<QByteArray> reports;
    // The 65 reports, indices 0 to 64, cover every registered channel number (0, 4, ..., 60).
    for (int n = 0; n < 65; ++n)
        reports.append(FaderReport(n));
    peer.surface.SetHook([reports](const QString& line) -> QByteArray {
        if (!line.startsWith(QLatin1String("GET FaCH#")))
            return {};
        // Takes the number between "GET FaCH#" (9 characters) and the next space, so "GET FaCH#12
        // ..." gives 12. With no space, the negative length makes mid take the rest of the line.
        const int n = line.mid(9, line.indexOf(QLatin1Char(' '), 9) - 9).toInt();
        // A number out of range, or any other line, gets an empty answer.
        return n >= 0 && n < reports.size() ? reports[n] : QByteArray();
    });
    const QByteArray sources = SourceTable();
    const QByteArray meters = MeterReply();
    // Captures by reference; sources and meters live until the function returns, after peer.Stop.
    peer.engine.SetHook([&](const QString& line) -> QByteArray {
        if (line == QLatin1String("SRC"))
            return sources;
        if (line == QLatin1String("MTR ICH"))
            return meters;
        return {};
    });

    QTemporaryDir dir;
    auto console = MakeConsole(dir, "127.0.43.1");
    auto listener = std::make_shared<CountingListener>();
    listener->console = console;
    console->RegisterEventListener(listener);
    // Registers channels 0, 4, ..., 60, which matches the numbers the surface hook answers.
    for (int n = 0; n < kFaders; ++n)
        console->AddChannelRegistered(n * 4);
    console->SetVuMeters(true);
    console->Start();
    // Waits up to 5 s for all 64 sources to be known and for more than two console meter events,
    // so the cycle is already running steadily when timing starts.
    if (!WaitFor(
            [&] {
                return console->GetSmartManager()->GetSources().size() == kMeters && listener->meters > 2;
            },
            5000)) {
        state.SkipWithError("the console never came up");
        return;
    }
    peer.surface.ClearLines();
    int channelsBefore = listener->channels.load();
    const auto ticksBefore = ThreadTicks();
    for (auto _ : state) {
        // One iteration lasts until the console's next meter event, which marks one cycle.
        // WaitForMoreEvents blocks instead of spinning, so the wait itself costs little CPU.
        const int seen = listener->meters.load();
        while (listener->meters.load() == seen)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // For example, 3,200 channel events over 200 iterations report 16 fader reports per cycle.
    state.counters["fader_reports_per_cycle"] =
        benchmark::Counter(double(listener->channels.load() - channelsBefore) / double(state.iterations()));
    // Where the time goes, per thread, in microseconds per cycle.
    const auto ticksAfter = ThreadTicks();
    // Converts ticks to microseconds; at 100 ticks a second, one tick is 10,000 µs. Ticks are that
    // coarse, so totals are taken over all iterations and then divided.
    const double usPerTick = 1e6 / double(sysconf(_SC_CLK_TCK));
    for (auto it = ticksAfter.cbegin(); it != ticksAfter.cend(); ++it) {
        // A thread missing from the first snapshot counts from zero, because QMap::value returns 0
        // for an absent key.
        const long used = it.value() - ticksBefore.value(it.key());
        if (used > 0)
            state.counters["us_" + it.key().toStdString()] =
                benchmark::Counter(double(used) * usPerTick / double(state.iterations()));
    }
    console->Stop();
    peer.Stop();
}
// Process CPU time includes the driver threads and the in-process peer, not just the benchmark
// thread.
BENCHMARK(BM_PollCycleAgainstPeer)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

// The driver's own share: the same cycle's lines handed straight to the
// handlers, with the notifications they raise delivered.
void BM_CycleHandlersOnly(benchmark::State& state) {
    QTemporaryDir dir;
    // Nothing answers at this address, so every line reaches the handlers only through the direct
    // calls below.
    auto console = MakeConsole(dir, "127.0.43.5"); // nothing listens there
    auto listener = std::make_shared<CountingListener>();
    console->RegisterEventListener(listener);
    for (int n = 0; n < kFaders; ++n)
        console->AddChannelRegistered(n * 4);
    console->Start();
    // The source table is handled once up front so the meter lines refer to known sources.
    // trimmed() strips the '\r' of each CRLF line.
    for (const QByteArray& l : SourceTable().split('\n'))
        console->Process93Line(QString::fromLatin1(l).trimmed());
    QStringList meterLines;
    for (const QByteArray& l : MeterReply().split('\n'))
        if (!l.trimmed().isEmpty())
            meterLines.append(QString::fromLatin1(l).trimmed());
    QStringList faderLines;
    // Uses the same channel numbers that were registered, so every report matches a polled
    // channel.
    for (int n = 0; n < kFaders; ++n)
        faderLines.append(QString::fromLatin1(FaderReport(n * 4)).trimmed());
    // One iteration is one cycle's worth of lines: 64 meter lines, then 16 fader reports.
    for (auto _ : state) {
        for (const QString& l : meterLines)
            console->Process93Line(l);
        for (const QString& l : faderLines)
            console->Process4010Line(l);
    }
    console->Stop();
}
BENCHMARK(BM_CycleHandlersOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Creates the QCoreApplication before any benchmark runs, since BM_PollCycleAgainstPeer
    // processes events through it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
