// 64 level meters on eight pages, two pages shown, fed 20 times a second:
// the UI thread's cost per second of meter traffic, and one meter repaint.
// The driver builds each meter snapshot on its own thread; that share is
// counted apart from the UI thread's.

#include "IconNames.h"
#include "LivewireSmartManager.h"
#include "VuMeter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kPages = 8;
constexpr int kMetersPerPage = 8;
constexpr int kEventsPerSecond = 20;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Rig {
    QWidget window;
    std::vector<QWidget*> pages;
    std::vector<std::pair<TVuMeter*, int>> meters; // meter, page
    TLivewireSmartManagerPtr tables = std::make_shared<TLivewireSmartManager>();
    int tick = 0;

    Rig() {
        window.resize(1080, 1920);
        for (int p = 0; p < kPages; ++p) {
            auto* page = new QWidget(&window);
            page->setGeometry((p % 2) * 540, 0, 540, 1920);
            page->setAutoFillBackground(true);
            page->setVisible(p < 2); // two pages shown
            pages.push_back(page);
            for (int m = 0; m < kMetersPerPage; ++m) {
                auto* meter = new TVuMeter(page);
                meter->setGeometry(20 + (m % 4) * 125, 100 + (m / 4) * 420, 110, 400);
                meter->Text = QStringLiteral("SRC %1").arg(p * kMetersPerPage + m + 1);
                meter->ColorAlert = QColor(0xFFE53935);
                meter->ColorNormal = QColor(0xFF43A047);
                meter->PeakColor = QColor(0xFFFFEB3B);
                meter->SourceId = QStringLiteral("src-%1").arg(p * kMetersPerPage + m + 1);
                meters.emplace_back(meter, p);
                TLiveWireInformations info;
                tables->AddSource(QString::number(p * kMetersPerPage + m + 1),
                                  TLivewireSmartManager::GetAddressFromLWID(1000 + int(meters.size())),
                                  meter->Text, info);
            }
        }
        window.show();
        QApplication::processEvents();
        TMeterRepaintDriver::Instance().Flush();
        QApplication::processEvents();
    }

    // One meter report as the driver's thread takes it: new levels for
    // every stream, then the snapshot the UI will be handed.
    TLivewireSnapshotPtr Report() {
        ++tick;
        for (int i = 0; i < int(meters.size()); ++i) {
            TLiveWireInformations info;
            tables->GetLiveWireFromId(1001 + i, info);
            info.PeakLeft = -10 * ((tick * 7 + i * 13) % 60);
            info.PeakRight = -10 * ((tick * 11 + i * 5) % 60);
            tables->AddVuMeter(1001 + i, info);
        }
        return tables->Snapshot();
    }
    // The UI thread's part: the snapshot offered to every meter.
    void Deliver(const TLivewireSnapshotPtr& snapshot) {
        for (auto& [meter, page] : meters)
            meter->SetMeter(snapshot, page < 2);
    }
    void Event() { Deliver(Report()); }
    // What the event loop does at the next frame.
    void Frame() {
        TMeterRepaintDriver::Instance().Flush();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }
};

// One second of traffic: 20 events, each followed by its frame.
void BM_MeterSecond(benchmark::State& state) {
    Rig rig;
    double cpu = 0;
    double driverCpu = 0;
    int seconds = 0;
    for (auto _ : state) {
        for (int e = 0; e < kEventsPerSecond; ++e) {
            const double built = ThreadCpuSeconds();
            const TLivewireSnapshotPtr snapshot = rig.Report();
            const double start = ThreadCpuSeconds();
            driverCpu += start - built;
            rig.Deliver(snapshot);
            rig.Frame();
            cpu += ThreadCpuSeconds() - start;
        }
        ++seconds;
    }
    state.counters["ui_cpu_percent_of_core"] = 100.0 * cpu / seconds;
    state.counters["driver_cpu_percent_of_core"] = 100.0 * driverCpu / seconds;
    int paints = 0;
    for (auto& [m, page] : rig.meters)
        paints += m->PaintCount();
    state.counters["paints_per_visible_meter_per_event"] =
        double(paints) / (2.0 * kMetersPerPage) / double(rig.tick);
}
BENCHMARK(BM_MeterSecond)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One meter repaint with its background cached.
void BM_OneMeterRepaint(benchmark::State& state) {
    Rig rig;
    TVuMeter* meter = rig.meters.front().first;
    rig.Event();
    for (auto _ : state) {
        rig.Event();
        meter->repaint();
    }
}
BENCHMARK(BM_OneMeterRepaint)->Unit(benchmark::kMicrosecond);

} // namespace
