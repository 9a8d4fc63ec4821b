// main() for the benchmarks that need widgets: an offscreen application with
// the program's fonts and widget families, as the real program sets them up.
#include "IconNames.h"
#include "WidgetFamilies.h"

#include <QApplication>
#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LoadApplicationFonts();
    RegisterAllWidgets();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
