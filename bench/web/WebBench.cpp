// Requests per second of the HTTP server with 8 keep-alive clients, on the
// configuration route and on a static file, and the longest the UI thread
// waits for its 10 ms timer meanwhile (a ticker scrolls on it, as on a page).

#include "BenchApp.h"
#include "DocumentWidgets.h"
#include "WebServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <thread>
#include <vector>

namespace {
// Each iteration sends 8 × 250 = 2000 requests, the count the req/s counter divides by time.
constexpr int kClients = 8;
constexpr int kRequestsPerClient = 250;
const char* const kAddress = "127.0.117.60";

// Builds a temporary tree holding work/setup/application.json and www/js/app.js, then starts the
// server over it; a failed start ends the program through qFatal.
struct Rig {
    QTemporaryDir root;
    std::unique_ptr<BenchApp> app;
    std::unique_ptr<lumetra::web::TWebServer> server;
    Rig() {
        QDir(root.path()).mkpath(QStringLiteral("work/setup"));
        QDir(root.path()).mkpath(QStringLiteral("www/js"));
        auto put = [](const QString& p, const QByteArray& d) {
            QFile f(p);
            if (f.open(QIODevice::WriteOnly))
                f.write(d);
        };
        // An application file of a real studio's size, and a 40 KiB script.
        QByteArray presets = "{\"presets\":[";
        // Nine presets, with a comma before all but the first.
        for (int i = 0; i < 9; ++i)
            presets += QByteArray(i ? "," : "") + "{\"lib\":\"Preset " + QByteArray::number(i) +
                       "\",\"icon\":\"icon-radio\",\"tabs\":{\"tab0\":{\"active\":true,\"layout\":\"studio."
                       "json\"}}}";
        presets += "],\"homepage\":{\"preset\":0,\"tab\":0}}";
        put(root.filePath(QStringLiteral("work/setup/application.json")), presets);
        put(root.filePath(QStringLiteral("www/js/app.js")), QByteArray(40 * 1024, 'x'));
        // The work folder is root/work, so the server finds the file above at
        // setup/application.json below it.
        app = std::make_unique<BenchApp>(root.filePath(QStringLiteral("work")));
        lumetra::web::TWebServerOptions o;
        o.address = QString::fromLatin1(kAddress);
        // Clients never assume a port; they ask the running server for it through Port().
        o.port = 0;
        o.wwwDir = root.filePath(QStringLiteral("www"));
        server = std::make_unique<lumetra::web::TWebServer>(*app, o);
        QString error;
        if (!server->Start(&error))
            qFatal("bench server: %s", qPrintable(error));
    }
};

// Built on first use and shared by both benchmarks, so the files are written and the server
// started once, before any timed loop.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

void Requests(benchmark::State& state, const char* path) {
    Rig& rig = TheRig();
    TScrollingText ticker(nullptr);
    ticker.resize(1080, 60);
    ticker.SetText(QStringLiteral("Traffic: A7 closed northbound between exits 12 and 14") +
                   QString(18, u' ') + QStringLiteral("Weather: sunny, 21 degrees"));
    ticker.show();
    double worstStallMs = 0;
    long failures = 0;
    // Every iteration starts 8 fresh threads, each with its own keep-alive client, while this
    // thread runs the event loop below.
    for (auto _ : state) {
        std::atomic<int> done{0};
        std::atomic<long> failed{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&] {
                httplib::Client client(kAddress, rig.server->Port());
                client.set_keep_alive(true);
                for (int i = 0; i < kRequestsPerClient; ++i) {
                    auto res = client.Get(path);
                    if (!res || res->status != 200)
                        ++failed;
                }
                ++done;
            });
        // The UI thread meanwhile: a 10 ms timer and the ticker's animation.
        QEventLoop loop;
        QElapsedTimer since;
        since.start();
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            // The stall is the time since the last tick beyond the 10 ms period, e.g. 14.5 ms
            // between ticks counts as 4.5; early ticks go negative and cannot lower the maximum,
            // which starts at 0.
            worstStallMs = std::max(worstStallMs, double(since.nsecsElapsed()) / 1e6 - 10.0);
            since.restart();
            // The loop ends only on a tick after all clients finish, so each iteration may run up
            // to one interval past the last request.
            if (done.load() == kClients)
                loop.quit();
        });
        tick.start();
        loop.exec();
        for (auto& t : clients)
            t.join();
        failures += failed.load();
    }
    // kIsRate divides the total request count over all iterations by the measured time.
    state.counters["req/s"] = benchmark::Counter(double(state.iterations()) * kClients * kRequestsPerClient,
                                                 benchmark::Counter::kIsRate);
    state.counters["ui_stall_max_ms"] = worstStallMs;
    state.counters["failed"] = double(failures);
}

void BM_ApiConfig(benchmark::State& state) {
    Requests(state, "/api/config");
}
void BM_StaticFile(benchmark::State& state) {
    Requests(state, "/js/app.js");
}
} // namespace

// Real time is measured because the work happens on client and server threads, not on the
// benchmark's own thread.
BENCHMARK(BM_ApiConfig)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StaticFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
