// Renders the processing page of a working folder fed by the simulated
// equipment its sim.args names, then the same page with the preset list of
// its first processing zone open. Usage:
//   processing_screenshots WORKDIR SIM_ARGS TAB PAGE.png LIST.png [WAIT_MS]

#include "AppRuntime.h"
#include "Dialogs.h"
#include "FaderPicture.h"
#include "IconNames.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "ProcessingZone.h"
#include "Simulator.h"
#include "WidgetFamilies.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    // Rendering goes offscreen unless the caller has already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // args[0] is the program, so five required arguments make six entries.
    if (args.size() < 6) {
        std::fprintf(stderr,
                     "usage: processing_screenshots WORKDIR SIM_ARGS TAB PAGE.png LIST.png [WAIT_MS]\n");
        return 2;
    }
    const QString pageShot = QFileInfo(args[4]).absoluteFilePath();
    const QString listShot = QFileInfo(args[5]).absoluteFilePath();
    const int tab = args[3].toInt();
    const int waitMs = args.size() > 6 ? args[6].toInt() : 3000;

    QFile simArgs(args[2]);
    if (!simArgs.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[2]));
        return 2;
    }
    // Lines whose trimmed text starts with # are skipped. All other lines are split on spaces into
    // one word list, so no argument can contain a space.
    QStringList words;
    for (const QByteArray& line : simArgs.readAll().split('\n'))
        if (!line.trimmed().startsWith('#'))
            words << QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
    lumetra::sim::SimConfig cfg;
    QString error;
    lumetra::sim::SimulatorHost studio;
    // The simulator starts only if parsing succeeded. Either failure leaves its reason in error.
    if (!lumetra::sim::ParseArguments(words, &cfg, &error) || !studio.start(cfg, &error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }

    TAppOptions opts;
    opts.emulatorAddress = QStringLiteral("127.0.95.8");
    opts.workDir = QFileInfo(args[1]).absoluteFilePath();
    opts.fullScreenSizeOverride = QSize(1080, 1920);
    // Relative paths then resolve inside the working folder. fader.png is written there before the
    // runtime is built.
    QDir::setCurrent(opts.workDir);
    lumetra::WriteFaderPicture(QDir(opts.workDir).filePath(QStringLiteral("fader.png")));
    LoadApplicationFonts();
    RegisterAllWidgets();

    int rc = 1;
    {
        TAppRuntime runtime(opts);
        TMainWindow w(runtime);
        QObject::connect(
            &w, &TMainWindow::reloadFinished, &w,
            [&] {
                QTimer::singleShot(waitMs, &w, [&] {
                    w.SetCurrentTab(tab);
                    QCoreApplication::processEvents();
                    const bool page = w.grab().save(pageShot, "PNG");
                    TProcessingZone* zone = nullptr;
                    // Pages are searched in order, and the first processing zone visible within
                    // the window wins. Once zone is set, the loop guards skip every later one.
                    for (int k = 0; k < TMainWindow::kPageCount && !zone; ++k)
                        if (TPageDefinition* p = w.Page(k))
                            for (TProcessingZone* z : p->WidgetsOf<TProcessingZone>(TWidgetList::Processings))
                                if (!zone && z->isVisibleTo(&w))
                                    zone = z;
                    if (zone)
                        w.Dialogs().PresetSelection(zone);
                    // If no zone was found, no list shot is saved and rc becomes 1, but both paths
                    // are still printed.
                    QTimer::singleShot(waitMs / 2, &w, [&, page, zone] {
                        const bool list = zone && w.grab().save(listShot, "PNG");
                        rc = page && list ? 0 : 1;
                        std::printf("%s\n%s\n", qPrintable(pageShot), qPrintable(listShot));
                        QCoreApplication::exit(rc);
                    });
                });
            },
            Qt::SingleShotConnection);
        w.show();
        app.exec();
    }
    studio.stop();
    return rc;
}
