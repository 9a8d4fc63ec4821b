// Transport figures: lines per second through the framer, and what a large
// inventory of line clients costs while the devices refuse or stay quiet.
#include "DescriptorLimit.h"
#include "LineClient.h"
#include "LineFramer.h"
#include "NetReactor.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void BM_FramerLines(benchmark::State& state) {
    // A meter block as an engine sends it, cut into reads of 16 KiB.
    QByteArray stream;
    for (int i = 0; i < 20000; ++i)
        stream += "MTR ICH " + QByteArray::number(i % 64 + 1) + " PEEK:-400:-380 RMS:-520:-510\r\n";
    constexpr qsizetype kRead = 16 * 1024;
    qint64 lines = 0;
    for (auto _ : state) {
        TLineFramer f(64 * 1024);
        for (qsizetype at = 0; at < stream.size(); at += kRead)
            f.Feed(QByteArrayView(stream.constData() + at, std::min(kRead, stream.size() - at)),
                   [&](QByteArray&& l) { lines += l.size() > 0; });
    }
    state.SetItemsProcessed(lines);
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
BENCHMARK(BM_FramerLines);

double CpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A loopback port: refusing (bound, not listening) or quiet (listening with a
// deep backlog, never accepting, never answering).
int LoopbackPort(bool listening, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.77.1", &sa.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    if (listening)
        ::listen(fd, 4096);
    return fd;
}

// 1,000 devices in the inventory: CPU share of one core over a few seconds,
// after the start-up burst.
void BM_IdleClients(benchmark::State& state) {
    lumetra::net::RaiseDescriptorLimit();
    const bool quiet = state.range(0) == 1;
    constexpr int kClients = 1000;
    int port = 0;
    const int peer = LoopbackPort(quiet, port);
    for (auto _ : state) {
        std::vector<std::unique_ptr<TLineClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            TLineClientOptions o;
            o.name = QStringLiteral("bench");
            o.host = QStringLiteral("127.0.77.1");
            o.port = port;
            clients.push_back(std::make_unique<TLineClient>(o, TLineClientEvents{}));
            clients.back()->Start();
        }
        // Settle: the refused ones reach the longest pause, the quiet ones connect.
        std::this_thread::sleep_for(std::chrono::seconds(8));
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
        int connected = 0;
        for (const auto& c : clients)
            connected += c->Connected() ? 1 : 0;
        state.counters["connected"] = connected;
    }
    ::close(peer);
}
BENCHMARK(BM_IdleClients)->Arg(0)->Arg(1)->ArgNames({"quiet"})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
