// A whole live page as the demo runs it: the demo's layouts in a real main
// window, fed by the simulated studio (animated, at its own rates) in the
// same process. Reports the UI thread's CPU, the CPU of every thread but the
// simulator's, and the paints a second of each widget type.
#include "AppRuntime.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "Simulator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>
#include <cxxabi.h>
#include <memory>
#include <pthread.h>
#include <typeinfo>

namespace sim = lumetra::sim;

namespace {

// Loopback addresses of this benchmark alone, apart from the tests'.
const char* kConsoleIp = "127.0.96.20";
const char* kNodeIp = "127.0.96.30";
const char* kEmulatorIp = "127.0.96.6";

// Reads any POSIX CPU-time clock as seconds. This covers this thread's clock, the whole process's
// clock, or another thread's clock obtained through pthread_getcpuclockid. If clock_gettime fails,
// ts stays zero-initialised and the result is 0.
double CpuSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Uses the Itanium C++ ABI demangler to turn a type_info into a readable class name. It falls back
// to the raw mangled name when status is nonzero or no buffer comes back. The returned buffer is
// malloc'd, so it is released with std::free, and freeing a null pointer does nothing.
QString Demangled(const std::type_info& t) {
    int status = 0;
    char* s = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    const QString out = status == 0 && s ? QString::fromLatin1(s) : QString::fromLatin1(t.name());
    std::free(s);
    return out;
}

// Counts paint events by the painted widget's C++ type.
class PaintCounter : public QObject {
public:
    // Keys are demangled dynamic type names. typeid on a dereferenced polymorphic QObject yields
    // the most-derived type, so each widget subclass gets its own count.
    QHash<QString, int> counts;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType())
            ++counts[Demangled(typeid(*o))];
        // Returning false lets every event go on to its widget unchanged; the filter only
        // observes.
        return false;
    }
};

// Copies only the regular files directly inside `from`, not subfolders. It stops at the first copy
// that fails, and QFile::copy fails when the target file already exists.
bool CopyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    return true;
}

// Parent folders are created first because setup/ does not exist yet in a fresh temporary folder.
// If open fails, nothing is written and no error is reported.
void Write(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

// Runs a nested event loop for `ms` milliseconds, so timers, sockets and paints on this thread
// keep being served while waiting. The single-shot timer is tied to the loop object, so it cannot
// fire after the loop is gone.
void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The demo's working folder with its equipment moved to this benchmark's
// addresses, showing one layout on its first tab.
bool MakeWorkDir(const QString& dir, const QString& layout) {
    const QString demo = QStringLiteral(LUMETRA_SOURCE_DIR "/demo");
    if (!CopyFolder(demo + "/layouts", dir + "/layouts") || !CopyFolder(demo + "/images", dir + "/images"))
        return false;
    // The two uids here must match the per-device file names below and the uids that LivePage
    // waits on.
    Write(
        dir + "/setup/inventory.json",
        R"({"hardware":[{"uid":"studio-a","kind":"AXIA.POWERSTATION"},{"uid":"node-1","kind":"AXIA.XNODE"}]})");
    Write(dir + "/setup/studio-a.json", QByteArray(R"({"name":"Studio A","ip":")") + kConsoleIp + "\"}");
    Write(dir + "/setup/node-1.json", QByteArray(R"({"name":"Rack","ip":")") + kNodeIp + "\"}");
    // Builds one preset with a single active tab, tab0, that shows the given layout. For example,
    // "routing.json" ends the text with "layout":"routing.json"}}}]}.
    Write(dir + "/setup/application.json",
          QByteArray(R"({"presets":[{"lib":"Bench","icon":"icon-radio","tabs":{"tab0":{"active":true,)"
                     R"("icon":"icon-tune","layout":")") +
              layout.toLatin1() + "\"}}}]}");
    return true;
}

void LivePage(benchmark::State& state, const QString& layout) {
    sim::SimConfig cfg;
    cfg.consoles.append(
        sim::ConsoleSpec{QHostAddress(QString::fromLatin1(kConsoleIp)), sim::ConsoleKind::PowerStation});
    cfg.xnodes.append(QHostAddress(QString::fromLatin1(kNodeIp)));
    // Animated values keep changing, so widgets have something to repaint during the measurement.
    cfg.animate = true;
    sim::SimulatorHost studio;
    QString error;
    if (!studio.start(cfg, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    clockid_t simClock{};
    // Captures the CPU clock of the thread on which `run` calls back. The loop below subtracts
    // that clock from process CPU to leave out the simulator.
    studio.run([&](sim::Simulator&) { pthread_getcpuclockid(pthread_self(), &simClock); });

    QTemporaryDir dir;
    if (!MakeWorkDir(dir.path(), layout)) {
        state.SkipWithError("demo folder not found");
        return;
    }
    TAppOptions o;
    o.workDir = dir.path();
    o.emulatorAddress = QString::fromLatin1(kEmulatorIp);
    // One hour (3600 * 1000 ms) places this delay far past the whole run; loading is driven by the
    // explicit ReloadApp call instead.
    o.firstLoadDelayMs = 3600 * 1000;
    o.fullScreenSizeOverride = QSize(1080, 1920);
    auto runtime = std::make_unique<TAppRuntime>(o);
    auto w = std::make_unique<TMainWindow>(*runtime);
    w->show();
    // Lets the show take effect before the page is loaded into the window.
    QCoreApplication::processEvents();
    w->ReloadApp(false);
    w->SetCurrentTab(1);

    // Until both devices answer and the page settles.
    const IConsoleCenterPtr centre = runtime->ConsoleCentre();
    QElapsedTimer wait;
    wait.start();
    // A uid that the centre does not know counts as not connected, the same as a known but
    // disconnected device.
    auto connected = [&] {
        for (const char* uid : {"studio-a", "node-1"}) {
            auto d = centre->GetDeviceFromUID(QString::fromLatin1(uid));
            if (!d || !d->Connected())
                return false;
        }
        return true;
    };
    // Polls every 50 ms for up to 15 s, keeping the event loop running so the connections can
    // actually progress.
    while (!connected() && wait.elapsed() < 15000)
        RunFor(50);
    if (!connected()) {
        state.SkipWithError("the simulated studio did not connect");
        return;
    }
    // Two more seconds let the connection-time updates and paints finish before counting starts.
    RunFor(2000);

    PaintCounter paints;
    // Installed on the application object, so it sees paint events for every widget, and only from
    // this point on.
    qApp->installEventFilter(&paints);
    double ui = 0, all = 0, wall = 0;
    for (auto _ : state) {
        // The event loop runs on this thread, so this thread's CPU clock is the UI thread's.
        const double ui0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double all0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuSeconds(simClock);
        QElapsedTimer t;
        t.start();
        RunFor(1000);
        // Wall time is the shared denominator. For example, 20 iterations give about 20 s of wall
        // time; with 3 s of UI CPU, ui_cpu_pct comes out at 15.
        wall += double(t.nsecsElapsed()) * 1e-9;
        ui += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
        all += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - CpuSeconds(simClock) - all0;
    }
    qApp->removeEventFilter(&paints);
    // The figure is a percentage of one core, so all_cpu_pct can exceed 100 when several threads
    // are busy.
    state.counters["ui_cpu_pct"] = 100.0 * ui / wall;
    state.counters["all_cpu_pct"] = 100.0 * all / wall;
    // Per-type totals are divided by wall time, so 400 paints over 20 s report 20 paints/s.
    for (auto it = paints.counts.cbegin(); it != paints.counts.cend(); ++it)
        state.counters["paints/s " + it.key().toStdString()] = double(it.value()) / wall;
    // The window is destroyed first, while the runtime it was built on and the simulator still
    // exist. The runtime, declared earlier, is destroyed after the window at scope end.
    w.reset();
    studio.stop();
}

void BM_LiveRoutingPage(benchmark::State& state) {
    LivePage(state, QStringLiteral("routing.json"));
}
// Each iteration is one second of event loop, so 20 iterations measure about 20 s on the real
// clock.
BENCHMARK(BM_LiveRoutingPage)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

void BM_LiveStudioPage(benchmark::State& state) {
    LivePage(state, QStringLiteral("studio.json"));
}
BENCHMARK(BM_LiveStudioPage)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace
