// 16 lines of the software hybrid and 16 of a Callvane controller, each
// refreshing ten times a second on one page: the UI thread's share of a core.
// And how many controller datagrams one core parses per second, and what a
// reload and a close cost the UI thread while the controller floods.

#include "CallvaneClient.h"
#include "CallvaneRecord.h"
#include "PhoneFanOut.h"
#include "PhoneLine.h"
#include "PhoneLineCenter.h"
#include "UdpEndpoint.h"
#include "VirtualPhoneUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <thread>

namespace cv = lumetra::callvane;
using lumetra::net::TUdpEndpoint;

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A controller's poll answer: the line count and sixteen busy lines.
QByteArray FullState() {
    QByteArray count = cv::NewRecord(cv::cmdLineCount, 0, 0, 0);
    count[cv::off::LineCount] = 16;
    QByteArray raw = count;
    for (int k = 1; k <= 16; ++k) {
        QByteArray r = cv::NewRecord(cv::cmdLineState, 0, uint8_t(k), k % 3 == 0 ? 1 : 2);
        r[cv::off::Selector] = 1;
        cv::PutText(r, cv::off::TelPerso, 64, QStringLiteral("04781122%1").arg(k, 2, 10, QLatin1Char('0')));
        cv::PutText(r, cv::off::Champs1, 64, QStringLiteral("N:Auditeur %1").arg(k));
        cv::PutText(r, cv::off::Champs1 + 64, 64, QStringLiteral("P:Lyon"));
        cv::PutText(r, cv::off::Message, 512, QStringLiteral("<b>Auditeur %1</b> au sujet du match").arg(k));
        raw += r;
    }
    return cv::Deflate(raw);
}

QByteArray Levels(int tick) {
    QByteArray r = cv::NewRecord(cv::cmdLevels, 0, 0, 0);
    for (int k = 1; k <= 16; ++k)
        r[k == 1 ? cv::off::Level1 : cv::off::LevelBase + k] = char(-3 - (tick * 7 + k * 5) % 37);
    return cv::Deflate(r);
}

struct Rig {
    std::shared_ptr<TPhoneLineCenter> centre = std::make_shared<TPhoneLineCenter>();
    std::shared_ptr<TVirtualPhoneUnit> hybrid = std::make_shared<TVirtualPhoneUnit>();
    std::shared_ptr<TCallvaneClient> client = std::make_shared<TCallvaneClient>();
    TUdpEndpoint controller;
    QWidget window;
    QList<QWidget*> widgets;
    std::unique_ptr<TPhoneFanOut> fan;
    std::atomic<bool> stop{false};
    std::thread feeder;

    struct Router : IPhoneLineCommands {
        ITalvoPhoneLineCenterPtr centre;
        ITalvoPhoneLineUnitPtr GetManager(const QString& uid) override { return centre->GetManager(uid); }
        void DialNumber(const TDialRequest&,
                        std::function<void(TDialogManagerAction, const QString&)> d) override {
            d(maCancel, {});
        }
    } router;

    explicit Rig(bool shown = true) {
        router.centre = centre;
        QString error;
        controller.Open(0x7F000001, 0, nullptr, &error);
        TUdpEndpoint probe;
        probe.Open(0, 0, nullptr, &error);
        const uint16_t clientPort = probe.LocalPort();
        probe.Close();
        hybrid->SetUID("tellari");
        client->SetUID("callvane");
        client->Configure("127.0.0.1", clientPort, controller.LocalPort());
        fan = std::make_unique<TPhoneFanOut>([this] { return widgets; });
        centre->SetOnModified(
            [this](ITalvoPhoneLineUnit* s, const QString& uid, int l) { fan->OnPhoneLinerEvent(s, uid, l); });
        centre->RegisterHardware(hybrid);
        centre->RegisterHardware(client);

        window.resize(1180, 1200);
        for (int i = 0; i < 32; ++i) {
            auto* w = new TPhoneLine(&window, &router);
            w->setGeometry(20 + (i / 16) * 580, 20 + (i % 16) * 72, 546, 63);
            w->SetHardwareUID(i < 16 ? "tellari" : "callvane");
            w->SetLineNumber(i % 16 + 1);
            w->SetText(QStringLiteral("L%1").arg(i % 16 + 1));
            widgets << w;
        }
        if (shown)
            window.show();
        centre->Start();
        for (int k = 1; k <= 16; ++k)
            hybrid->DoUpdate(k, QStringLiteral("06123456%1").arg(k, 2, 10, QLatin1Char('0')),
                             k % 3 == 0 ? psHOLD : psONAIR, QStringLiteral("Manual Call"));
        controller.SendTo(0x7F000001, clientPort, FullState());
        // The controller's levels, ten times a second, from a thread of its own.
        feeder = std::thread([this, clientPort] {
            for (int tick = 0; !stop.load(); ++tick) {
                controller.SendTo(0x7F000001, clientPort, Levels(tick));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        RunFor(500);
    }
    ~Rig() {
        stop.store(true);
        feeder.join();
        centre->Stop();
        centre->Clear();
    }
    static void RunFor(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

// One second of the page live: the UI thread's CPU time over that second.
void BM_PhonePageSecond(benchmark::State& state) {
    Rig rig(state.range(0) != 0);
    double cpu = 0;
    int seconds = 0;
    const qint64 refreshesBefore = rig.fan->Refreshes();
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        Rig::RunFor(1000);
        cpu += ThreadCpuSeconds() - start;
        ++seconds;
    }
    state.counters["ui_cpu_percent_of_core"] = 100.0 * cpu / seconds;
    state.counters["widget_refreshes_per_second"] = double(rig.fan->Refreshes() - refreshesBefore) / seconds;
    state.counters["callvane_datagrams"] = rig.client->ReceivedDatagrams();
}
// Argument 1: the page shown; 0: hidden, which leaves the cost without painting.
BENCHMARK(BM_PhonePageSecond)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParseLevelsDatagram(benchmark::State& state) {
    const QByteArray d = Levels(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::ParseDatagram(d));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseLevelsDatagram);

void BM_ParseFullStateDatagram(benchmark::State& state) {
    const QByteArray d = FullState();
    for (auto _ : state)
        benchmark::DoNotOptimize(cv::ParseDatagram(d));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseFullStateDatagram);

// A controller that floods the client with valid datagrams from its own
// address, 10^5 a second, while the UI thread reloads a changed Callvane
// setup (which stops the client) and, after a restart, closes it: the wall
// and UI-thread CPU time of each of those two calls, the worst over the
// iterations.
void BM_CallvaneReloadAndCloseUnderFlood(benchmark::State& state) {
    constexpr int kPerSecond = 100'000;
    TUdpEndpoint controller;
    QString error;
    controller.Open(0x7F000001, 0, nullptr, &error);
    TUdpEndpoint probe;
    probe.Open(0, 0, nullptr, &error);
    const uint16_t clientPort = probe.LocalPort();
    probe.Close();
    QTemporaryDir dir;
    const QString setup = dir.filePath(QStringLiteral("callvane.json"));
    auto writeSetup = [&](int k) {
        QFile f(setup);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QStringLiteral(R"({"name":"Phones %1","ip":"127.0.0.1","udpr":%2,"udps":%3})")
                    .arg(k)
                    .arg(clientPort)
                    .arg(controller.LocalPort())
                    .toUtf8());
    };

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread flood([&] {
        const QByteArray datagram = FullState();
        const auto begin = std::chrono::steady_clock::now();
        while (!stop.load()) {
            // Paced in 1-ms slices, catching up when behind.
            const auto elapsed = std::chrono::steady_clock::now() - begin;
            const long due = long(std::chrono::duration<double>(elapsed).count() * kPerSecond);
            while (sent.load() < due && !stop.load()) {
                controller.SendTo(0x7F000001, clientPort, datagram);
                sent.fetch_add(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    auto client = std::make_shared<TCallvaneClient>();
    client->SetUID("callvane");
    double reloadWall = 0, reloadCpu = 0, closeWall = 0, closeCpu = 0;
    int k = 0;
    const auto floodStart = std::chrono::steady_clock::now();
    const long sentBefore = sent.load();
    for (auto _ : state) {
        writeSetup(++k);
        client->LoadFromJSON(setup);
        std::thread([&] { client->StartUnit(); }).join();
        Rig::RunFor(200);
        // The reload: a changed setup stops the client (the centre's next
        // start pass starts it again, off the UI thread).
        writeSetup(++k);
        QElapsedTimer t;
        t.start();
        double cpu = ThreadCpuSeconds();
        client->LoadFromJSON(setup);
        reloadCpu = std::max(reloadCpu, ThreadCpuSeconds() - cpu);
        reloadWall = std::max(reloadWall, double(t.nsecsElapsed()) * 1e-9);
        std::thread([&] { client->StartUnit(); }).join();
        Rig::RunFor(200);
        // The close.
        t.restart();
        cpu = ThreadCpuSeconds();
        client->StopUnit();
        closeCpu = std::max(closeCpu, ThreadCpuSeconds() - cpu);
        closeWall = std::max(closeWall, double(t.nsecsElapsed()) * 1e-9);
    }
    const double floodSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    state.counters["flood_datagrams_per_second"] = double(sent.load() - sentBefore) / floodSeconds;
    state.counters["received_datagrams"] = client->ReceivedDatagrams();
    state.counters["reload_wall_ms_max"] = reloadWall * 1e3;
    state.counters["reload_ui_cpu_ms_max"] = reloadCpu * 1e3;
    state.counters["close_wall_ms_max"] = closeWall * 1e3;
    state.counters["close_ui_cpu_ms_max"] = closeCpu * 1e3;
    stop.store(true);
    flood.join();
    client.reset();
    QCoreApplication::processEvents();
}
BENCHMARK(BM_CallvaneReloadAndCloseUnderFlood)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
