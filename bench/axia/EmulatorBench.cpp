// The console emulator under load: events fanned out to 50 automation
// clients, and a client flooding SET lines while the UI thread keeps running.

#include "AxiaEmulator.h"
#include "KeyButtons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every test uses this loopback address, each on its own port (4010 and 4011), so the two servers
// do not collide.
constexpr const char* kAddress = "127.0.63.1";

// Opens a blocking TCP connection to the given port. If connect fails, the socket is closed and -1
// is returned.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, kAddress, &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Each press and release reaches all 50 clients; every client reads until it
// has seen every line.
void BM_EventsToFiftyClients(benchmark::State& state) {
    TAxiaModuleEmulator e(QString::fromLatin1(kAddress), 4010);
    for (int m = 0; m < 50; ++m)
        e.AddModule(m, 49);
    // Fifty automation clients, all from this one host here.
    e.SetMaxClientsPerAddress(0);
    e.SetActive(true);
    constexpr int kClients = 50;
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i)
        fds.push_back(Connect(4010));
    // Waits until the server has accepted all 50 clients; otherwise clients that join late could
    // miss the first events.
    while (e.ClientCount() < kClients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each iteration sends 200 events, alternating DOWN and UP.
    constexpr int kEvents = 200;
    bool complete = true;
    for (auto _ : state) {
        std::atomic<int> done{0};
        std::vector<std::thread> readers;
        for (int fd : fds)
            readers.emplace_back([&, fd] {
                int lines = 0;
                char buf[8192];
                while (lines < kEvents) {
                    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    // If the peer closes or recv fails, the reader ends early and does not count
                    // as done.
                    if (n <= 0)
                        break;
                    lines += int(std::count(buf, buf + n, '\n'));
                }
                if (lines == kEvents)
                    done.fetch_add(1);
            });
        // The readers are already running before sending starts, so no socket buffer has to hold
        // all the output.
        for (int i = 0; i < kEvents; ++i)
            e.sendEvent(3, 7, i % 2 ? UP : DOWN);
        for (auto& t : readers)
            t.join();
        // Once any iteration has a client that misses a line, complete stays false.
        complete = complete && done.load() == kClients;
    }
    // kIsRate divides by the elapsed time, giving events per second over all iterations.
    state.counters["events_per_s"] =
        benchmark::Counter(double(kEvents) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["all_clients_got_all"] = complete ? 1 : 0;
    for (int fd : fds)
        ::close(fd);
}
BENCHMARK(BM_EventsToFiftyClients)->Unit(benchmark::kMillisecond)->UseRealTime();

// One client sends SET lines at 10,000 a second for two seconds; each one
// changes a key on the UI thread. The figure is the longest gap between two
// ticks of a 1 ms UI timer (the longest time the UI could not react).
void BM_SetFloodUiStall(benchmark::State& state) {
    TAxiaModuleEmulator e(QString::fromLatin1(kAddress), 4011);
    for (int m = 0; m < 50; ++m)
        e.AddModule(m, 49);
    QWidget page;
    page.resize(800, 600);
    std::vector<std::unique_ptr<TKeyButton>> keys;
    for (int i = 0; i < 49; ++i) {
        keys.push_back(std::make_unique<TKeyButton>(&page));
        keys.back()->setGeometry((i % 7) * 110, (i / 7) * 80, 100, 75);
    }
    std::atomic<long> applied{0};
    // key is 1-based, so key 1 maps to keys[0]; each call updates one button and counts it.
    e.SetOnButtonAppearance([&](TAxiaModuleEmulator*, int, int key, const TAxiaButton& b) {
        TKeyButton* k = keys[size_t(key - 1)].get();
        k->SetText(b.properties.Text);
        k->SetButtonColorON(b.properties.BackColorON + 0xFF000000u);
        k->SetDisplay(b.properties.Display);
        applied.fetch_add(1);
    });
    e.SetActive(true);
    page.show();
    double worstMs = 0;
    long sent = 0;
    for (auto _ : state) {
        const int fd = Connect(4011);
        std::atomic<bool> stop{false};
        // Sends are paced by absolute deadlines at start + n·100 µs, so a late send does not push
        // back the ones after it; for example, n = 25 is due at 2.5 ms.
        std::thread flood([&] {
            const auto start = std::chrono::steady_clock::now();
            long n = 0;
            while (!stop.load()) {
                // 10 lines per millisecond.
                const auto due = start + std::chrono::microseconds(n * 100);
                std::this_thread::sleep_until(due);
                // Line n targets module n % 50 and key 1 + n % 49. For example, n = 100 gives
                // MOD_USER#0.BUT#3, BACKCOLORON=[100,0,0] and TEXT="K100".
                const QByteArray line =
                    QStringLiteral("SET MOD_USER#%1.BUT#%2 BACKCOLORON=[%3,0,0], TEXT=\"K%4\", IND=FLASH\n")
                        .arg(n % 50)
                        .arg(1 + n % 49)
                        .arg(n % 256)
                        .arg(n)
                        .toLatin1();
                // An error or a partial send stops the flood; MSG_NOSIGNAL turns a closed peer
                // into an error return instead of SIGPIPE.
                if (::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
                    break;
                ++n;
            }
            // Written by the flood thread; it is read only after join.
            sent += n;
        });
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            // Each tick records the gap since the previous one, and worstMs keeps the largest gap
            // seen.
            worstMs = std::max(worstMs, double(now - last));
            last = now;
        });
        tick.start(1);
        while (clock.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        stop.store(true);
        flood.join();
        ::close(fd);
    }
    state.counters["longest_ui_stall_ms"] = worstMs;
    state.counters["set_lines_sent"] = double(sent);
    state.counters["set_lines_applied"] = double(applied.load());
}
// A single iteration gives one two-second flood, so the counters describe exactly that run.
BENCHMARK(BM_SetFloodUiStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
