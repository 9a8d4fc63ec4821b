// lumetra: the touch control surface.

#include "AppRuntime.h"
#include "CommandLine.h"
#include "DescriptorLimit.h"
#include "FaderPicture.h"
#include "IconNames.h"
#include "MainWindow.h"
#include "RuntimeService.h"
#include "Screenshot.h"
#include "StopSignals.h"
#include "TrafficLog.h"
#include "WebWiring.h"
#include "WidgetFamilies.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

namespace {

// A stop signal is an ordinary close. A close refused because a reload runs
// is asked again until it is granted; the event loop then ends.
void CloseWhenPossible(TMainWindow& w) {
    if (w.IsClosing() || w.close()) {
        QCoreApplication::quit();
        return;
    }
    QTimer::singleShot(20, &w, [&w] { CloseWhenPossible(w); });
}

int Run(int argc, char** argv, const TCommandLine& cmd) {
    // Before anything opens descriptors: the default soft limit is far below
    // what a studio full of devices and emulator clients can need.
    lumetra::net::RaiseDescriptorLimit();
    // A screenshot needs no display: render offscreen unless told otherwise.
    if (!cmd.screenshotFile.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumetra"));
    QApplication::setApplicationVersion(QStringLiteral(LUMETRA_VERSION));

    const TAppOptions& opts = cmd.options;
    if (cmd.trafficLog)
        lumetra::SetTrafficLogEnabled(true);
    if (!QDir().mkpath(opts.workDir)) {
        std::fprintf(stderr, "lumetra: cannot create the working folder %s\n", qPrintable(opts.workDir));
        return 2;
    }
    QDir::setCurrent(opts.workDir);
    lumetra::WriteFaderPicture(QDir(opts.workDir).filePath(QStringLiteral("fader.png")));
    LoadApplicationFonts();
    RegisterAllWidgets();

    TStopSignals stopSignals;
    TAppRuntime runtime(opts);
    // All the web layer sees of the program; its server's stop joins the
    // close sequence through runtime.AddServiceStop.
    TRuntimeService service(runtime);
    lumetra::TUiStallMonitor stalls;
    stalls.Start();
    service.SetStallMonitor(&stalls);
    auto web = StartWebServer(service, opts.workDir, opts.httpAddress, opts.httpPort);
    // First in the close sequence: no request reaches a program that is closing.
    runtime.AddServiceStop([&web] { web->Stop(); });
    TMainWindow w(runtime);
    QObject::connect(&stopSignals, &TStopSignals::stopRequested, &w, [&w](int) { CloseWhenPossible(w); });
    if (!cmd.screenshotFile.isEmpty())
        ArmScreenshot(w, cmd.screenshotFile, cmd.screenshotTab, cmd.screenshotDelayMs);
    w.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const std::variant<TCommandLine, int> parsed = ParseCommandLine(args);
    if (const int* exitCode = std::get_if<int>(&parsed))
        return *exitCode;
    return Run(argc, argv, std::get<TCommandLine>(parsed));
}
