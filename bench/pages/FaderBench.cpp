// Fader figures: touch to wire, one repaint during a drag, and one channel
// event offered to the fader widgets of eight pages.
#include "ConsoleFanOut.h"
#include "FaderDeskFixture.h"
#include "IconNames.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTouchEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

using namespace lumetra::test;
using Clock = std::chrono::steady_clock;

namespace {

void Percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// One QTouchEvent, as the window system hands it to the window.
void SendTouch(QWidget* window, QPointingDevice* dev, QEvent::Type type, QEventPoint::State s, QPoint p) {
    const QPointF global = window->mapToGlobal(QPointF(p));
    QEventPoint pt(0, s, QPointF(p), global);
    QTouchEvent e(type, dev, Qt::NoModifier, QList<QEventPoint>{pt});
    QCoreApplication::sendEvent(window, &e);
}

// From the touch event reaching the window to the gain command written on the
// console's socket (the driver writes synchronously on the UI thread).
void BM_TouchToWire(benchmark::State& state) {
    FaderDesk desk;
    if (!desk.Start("127.0.52.1", false)) {
        state.SkipWithError("console peer did not come up");
        return;
    }
    QWidget* w = desk.w.get();
    static QPointingDevice* dev = QTest::createTouchDevice();
    TVirtualFader* f = desk.Fader(0);
    const QPoint start = desk.At(f, f->CapRect());
    SendTouch(w, dev, QEvent::TouchBegin, QEventPoint::State::Pressed, start);
    std::vector<double> us;
    us.reserve(200000);
    int step = 0;
    for (auto _ : state) {
        // Up and down by one pixel: every move changes the level.
        const QPoint p = start + QPoint(0, (step++ & 1) ? 0 : -1);
        const auto t0 = Clock::now();
        SendTouch(w, dev, QEvent::TouchUpdate, QEventPoint::State::Updated, p);
        const auto t1 = Clock::now();
        const double d = std::chrono::duration<double, std::micro>(t1 - t0).count();
        us.push_back(d);
        state.SetIterationTime(d / 1e6);
        if ((step & 1023) == 0) {
            state.PauseTiming();
            desk.peer.surface.ClearLines();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    SendTouch(w, dev, QEvent::TouchEnd, QEventPoint::State::Released, start);
    if (desk.Sent("SET FaCH#1 Fader_Gain=").isEmpty() && desk.peer.surface.Lines().isEmpty())
        state.SkipWithError("no gain command reached the console");
    Percentiles(state, us);
}
BENCHMARK(BM_TouchToWire)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One repaint of a fader while it is dragged: the move marks what changed
// (the cap's old and new places and the level in the title) and Qt repaints
// that and flushes it, as the event loop does after each touch.
void BM_FaderRepaintDuringDrag(benchmark::State& state) {
    QWidget window;
    window.resize(200, 800);
    auto* f = new TVirtualFader(&window);
    f->setGeometry(20, 20, 110, 700);
    f->SetFader(QPixmap::fromImage(lumetra::RenderFaderCap()));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("window not exposed");
        return;
    }
    QPoint p = f->mapTo(&window, f->CapRect().center().toPoint());
    f->MouseDown(Qt::LeftButton, {}, float(p.x()), float(p.y()));
    QCoreApplication::sendPostedEvents();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    f->installEventFilter(&counter);
    int step = 0;
    for (auto _ : state) {
        p.ry() += (step++ & 1) ? 2 : -2;
        f->MouseMove({}, float(p.x()), float(p.y()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    state.counters["bg_builds"] = f->Track().BackgroundBuilds();
    state.counters["paints_per_move"] =
        double(counter.paints) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_FaderRepaintDuringDrag)->Unit(benchmark::kMicrosecond);

// A channel event offered to 200 fader widgets spread over eight pages.
void BM_ChannelFanOut(benchmark::State& state) {
    FaderDesk desk;
    if (!desk.Start("127.0.52.2", false)) {
        state.SkipWithError("console peer did not come up");
        return;
    }
    QJsonObject tabs;
    for (int k = 0; k < 8; ++k) {
        QJsonArray content;
        for (int i = 0; i < 25; ++i)
            content.append(QJsonObject{{"type", "virtualfader"},
                                       {"left", 10 + 40 * i},
                                       {"top", 100},
                                       {"width", 83},
                                       {"height", 362},
                                       {"hardware", QJsonObject{{"hardware", QJsonObject{{"uid", "desk"}}},
                                                                {"item", QJsonObject{{"uid", i + 1}}}}}});
        const QString name = QStringLiteral("p%1.json").arg(k);
        desk.dir.write("layouts/" + name, QJsonDocument(QJsonObject{{"content", content}}).toJson());
        tabs.insert(QStringLiteral("tab%1").arg(k),
                    QJsonObject{{"active", true}, {"icon", "icon-tune"}, {"layout", name}});
    }
    desk.dir.write(
        "setup/application.json",
        QJsonDocument(QJsonObject{{"presets", QJsonArray{QJsonObject{{"lib", "B"}, {"tabs", tabs}}}}})
            .toJson());
    desk.w->ReloadApp(false);
    int widgets = 0;
    for (int k = 0; k < 8; ++k)
        widgets += int(desk.w->Page(k)->List(TWidgetList::Axia).size());
    auto unit = std::dynamic_pointer_cast<IConsoleUnit>(desk.rt->ConsoleCentre()->GetDeviceFromUID("desk"));
    TConsoleChannel c;
    c.id = 5;
    c.name = "MIC";
    int step = 0;
    for (auto _ : state) {
        c.gain = (step++ & 1) ? -10.0f : -12.0f; // a real change every time
        desk.rt->FanOut().ChannelEvent(unit, c);
    }
    state.counters["widgets"] = widgets;
}
BENCHMARK(BM_ChannelFanOut)->Unit(benchmark::kMicrosecond);

} // namespace
