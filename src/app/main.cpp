// lumetra: the touch control surface.

#include "DescriptorLimit.h"
#include "FaderPicture.h"
#include "IconNames.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "PresetManager.h"
#include "WebWiring.h"
#include "WidgetFamilies.h"
#include "WindowChrome.h"
#include "WindowService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    // Before anything opens descriptors: the default soft limit is far below
    // what a studio full of devices and emulator clients can need.
    lumetra::net::RaiseDescriptorLimit();
    // A screenshot needs no display: render offscreen unless told otherwise.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--screenshot") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lumetra"));
    QApplication::setApplicationVersion(QStringLiteral(LUMETRA_VERSION));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Lumetra touch control surface for radio studios"));
    cli.addHelpOption();
    cli.addVersionOption();
    const QCommandLineOption workdir(
        {QStringLiteral("workdir")},
        QStringLiteral("Working folder (setup/, layouts/, images/); default: the program's folder."),
        QStringLiteral("DIR"));
    const QCommandLineOption httpPort({QStringLiteral("http-port")},
                                      QStringLiteral("HTTP server port (default 2080)."), QStringLiteral("N"),
                                      QStringLiteral("2080"));
    const QCommandLineOption httpAddr(
        {QStringLiteral("http-address")},
        QStringLiteral(
            "Address the HTTP server listens on (default: every interface; 127.0.0.1 keeps it local)."),
        QStringLiteral("ADDR"));
    const QCommandLineOption emuAddr(
        {QStringLiteral("emulator-address")},
        QStringLiteral("Address the console emulator listens on (default 0.0.0.0)."), QStringLiteral("ADDR"),
        QStringLiteral("0.0.0.0"));
    const QCommandLineOption emuPort({QStringLiteral("emulator-port")},
                                     QStringLiteral("Console emulator port (default 4010)."),
                                     QStringLiteral("N"), QStringLiteral("4010"));
    const QCommandLineOption lwrpPort({QStringLiteral("lwrp-port")},
                                      QStringLiteral("Routing protocol emulator port (default 93)."),
                                      QStringLiteral("N"), QStringLiteral("93"));
    const QCommandLineOption shot(
        {QStringLiteral("screenshot")},
        QStringLiteral("Render the window after the first reload to a PNG and exit."),
        QStringLiteral("FILE"));
    const QCommandLineOption shotTab({QStringLiteral("tab")},
                                     QStringLiteral("With --screenshot: the tab to show (0 = home)."),
                                     QStringLiteral("K"), QStringLiteral("0"));
    const QCommandLineOption shotDelay(
        {QStringLiteral("delay-ms")},
        QStringLiteral("With --screenshot: wait this long after the reload (default 500)."),
        QStringLiteral("N"), QStringLiteral("500"));
    cli.addOptions({workdir, httpPort, httpAddr, emuAddr, emuPort, lwrpPort, shot, shotTab, shotDelay});
    cli.process(app);

    auto intOption = [&](const QCommandLineOption& o, int lo, int hi) {
        bool ok = false;
        const int v = cli.value(o).toInt(&ok);
        if (!ok || v < lo || v > hi) {
            std::fprintf(stderr, "lumetra: --%s must be a number from %d to %d\n",
                         qPrintable(o.names().first()), lo, hi);
            std::exit(2);
        }
        return v;
    };

    TAppOptions opts;
    opts.workDir = cli.isSet(workdir) ? QFileInfo(cli.value(workdir)).absoluteFilePath()
                                      : QCoreApplication::applicationDirPath();
    opts.httpPort = intOption(httpPort, 1, 65535);
    opts.httpAddress = cli.value(httpAddr);
    opts.emulatorAddress = cli.value(emuAddr);
    opts.emulatorPort = intOption(emuPort, 1, 65535);
    opts.lwrpPort = intOption(lwrpPort, 1, 65535);
    const bool screenshot = cli.isSet(shot);
    const int tab = intOption(shotTab, 0, TMainWindow::kPageCount);
    const int delayMs = intOption(shotDelay, 0, 600000);
    if (screenshot)
        opts.fullScreenSizeOverride = QSize(1080, 1920); // the touch PC's portrait screen
    // Relative to where the program was started, not to the working folder.
    const QString shotFile = screenshot ? QFileInfo(cli.value(shot)).absoluteFilePath() : QString();

    if (!QDir().mkpath(opts.workDir)) {
        std::fprintf(stderr, "lumetra: cannot create the working folder %s\n", qPrintable(opts.workDir));
        return 2;
    }
    QDir::setCurrent(opts.workDir);
    lumetra::WriteFaderPicture(QDir(opts.workDir).filePath(QStringLiteral("fader.png")));
    LoadApplicationFonts();
    RegisterAllWidgets();

    TMainWindow w(opts);
    if (screenshot) {
        const QString file = shotFile;
        QObject::connect(
            &w, &TMainWindow::reloadFinished, &w,
            [&w, file, tab, delayMs] {
                // Wait for the home preset to settle (the first reload may queue another).
                QTimer::singleShot(delayMs, &w, [&w, file, tab] {
                    w.SetCurrentTab(tab);
                    const bool ok = w.grab().save(file, "PNG");
                    std::fprintf(ok ? stdout : stderr,
                                 ok ? "screenshot written to %s\n" : "could not write %s\n",
                                 qPrintable(file));
                    QCoreApplication::exit(ok ? 0 : 1);
                });
            },
            Qt::SingleShotConnection);
    }
    TWindowService service(w);
    auto web = StartWebServer(service, opts.workDir, opts.httpAddress, opts.httpPort);
    w.show();
    const int rc = app.exec();
    // Requests still waiting for the window give up before the server joins them.
    service.Close();
    web->Stop();
    return rc;
}
