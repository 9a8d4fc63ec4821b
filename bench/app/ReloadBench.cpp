// Full reload of eight tabs (or one) with 60 free widgets each, and icon lookups.
#include "AppRuntime.h"
#include "IconNames.h"
#include "MainWindow.h"
#include "PageDefinition.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Parent folders are created because layouts/ and setup/ do not exist in a fresh temporary folder.
void WriteJson(const QString& path, const QJsonObject& o) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(o).toJson());
}

// Builds tabCount layout files, writes a preset that places each one on its own active tab, and
// then times full reloads of that preset.
void BM_FullReload(benchmark::State& state) {
    QTemporaryDir dir;
    QJsonObject tabs;
    const int tabCount = int(state.range(0));
    for (int k = 0; k < tabCount; ++k) {
        QJsonArray content;
        for (int i = 0; i < 60; ++i) {
            // Even indices become rectangles and odd ones become texts, so each page holds 30 of
            // each. Positions step 10 px right and 20 px down, so i = 59 sits at (590, 1180).
            if (i % 2 == 0)
                content.append(QJsonObject{{"type", "freerectangle"},
                                           {"left", 10 * i},
                                           {"top", 20 * i},
                                           {"width", 100},
                                           {"height", 60},
                                           {"backgroundcolor", "#203040"},
                                           {"alpha", 0.7},
                                           {"bordercolor", "#FFFFFF"},
                                           {"bordersize", 2},
                                           {"radius", 8}});
            else
                content.append(QJsonObject{{"type", "freetext"},
                                           {"left", 10 * i},
                                           {"top", 20 * i},
                                           {"text", QStringLiteral("Label %1").arg(i)},
                                           {"fontsize", 22},
                                           {"fontbold", true},
                                           {"textcolor", "#FFCC00"}});
        }
        const QString name = QStringLiteral("page%1.json").arg(k);
        WriteJson(dir.filePath("layouts/" + name), QJsonObject{{"theme", "None"}, {"content", content}});
        // Tab keys run from tab0 to tab(N-1), and each tab points at its own page file.
        tabs.insert(QStringLiteral("tab%1").arg(k),
                    QJsonObject{{"active", true}, {"icon", "icon-tune"}, {"layout", name}});
    }
    WriteJson(dir.filePath("setup/application.json"),
              QJsonObject{{"presets", QJsonArray{QJsonObject{{"lib", "Bench"}, {"tabs", tabs}}}}});

    TAppOptions o;

    o.emulatorAddress = QStringLiteral("127.0.95.6"); // loopback only, apart from other tests
    o.workDir = dir.path();
    // One hour (3600 * 1000 ms) keeps the timed first load out of the run, so only the explicit
    // reloads below load pages.
    o.firstLoadDelayMs = 3600 * 1000;
    o.fullScreenSizeOverride = QSize(1080, 1920);
    TAppRuntime runtime(o);
    TMainWindow w(runtime);
    w.show();
    QCoreApplication::processEvents();
    // Every iteration rebuilds all tabs from the files written above.
    for (auto _ : state) {
        w.ReloadApp(false);
        // Include the deferred deletions and repaint that follow a reload.
        QCoreApplication::processEvents();
    }
    // Reports the number of widgets built per reload, for example 480 for Arg(8).
    state.counters["widgets"] = 60 * tabCount;
}
// Arg(8) and Arg(1) separate the per-tab cost from the fixed cost of a reload; MinTime(3.0) gives
// each case at least 3 s.
BENCHMARK(BM_FullReload)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_IconLookup(benchmark::State& state) {
    const QStringList names = {"icon-call_end",    "icon-info-circle",   "icon-arrow_drop_down",
                               "icon-not-an-icon", "icon-phone_in_talk", "icon-cog",
                               "icon-lock",        "icon-calendar"};
    TIcoMoonHelper::fromName(names[0]); // build the table outside the timing
    size_t i = 0;
    for (auto _ : state) {
        // Masking with 7 cycles the index through all eight names, including the odd one out, and
        // stays correct when the size_t wraps.
        benchmark::DoNotOptimize(TIcoMoonHelper::fromName(names[i++ & 7]));
    }
}
BENCHMARK(BM_IconLookup);

} // namespace
