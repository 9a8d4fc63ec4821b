// Renders the routing page of a working folder, then the same page with the
// source dialog of one console fader open over it (the console's answer has
// the time given to arrive). Usage:
//   logic_screenshots WORKDIR TAB CONSOLE_UID FADER PAGE.png DIALOG.png [WAIT_MS]

#include "AppRuntime.h"
#include "Dialogs.h"
#include "FaderPicture.h"
#include "IconNames.h"
#include "MainWindow.h"
#include "WidgetFamilies.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7) {
        std::fprintf(
            stderr, "usage: logic_screenshots WORKDIR TAB CONSOLE_UID FADER PAGE.png DIALOG.png [WAIT_MS]\n");
        return 2;
    }
    const QString pageShot = QFileInfo(args[5]).absoluteFilePath();
    const QString dialogShot = QFileInfo(args[6]).absoluteFilePath();
    const int tab = args[2].toInt();
    const QString console = args[3];
    const int fader = args[4].toInt();
    const int waitMs = args.size() > 7 ? args[7].toInt() : 3000;

    TAppOptions opts;

    opts.emulatorAddress = QStringLiteral("127.0.95.7");
    opts.workDir = QFileInfo(args[1]).absoluteFilePath();
    opts.fullScreenSizeOverride = QSize(1080, 1920);
    QDir::setCurrent(opts.workDir);
    lumetra::WriteFaderPicture(QDir(opts.workDir).filePath(QStringLiteral("fader.png")));
    LoadApplicationFonts();
    RegisterAllWidgets();

    TAppRuntime runtime(opts);
    TMainWindow w(runtime);
    int rc = 1;
    QObject::connect(
        &w, &TMainWindow::reloadFinished, &w,
        [&] {
            // The first reload may queue another (the home preset): settle first.
            QTimer::singleShot(waitMs, &w, [&] {
                w.SetCurrentTab(tab);
                QCoreApplication::processEvents();
                const bool page = w.grab().save(pageShot, "PNG");
                w.Dialogs().SourceSelection(console, fader);
                QTimer::singleShot(waitMs / 2, &w, [&, page] {
                    const bool dialog = w.grab().save(dialogShot, "PNG");
                    rc = page && dialog ? 0 : 1;
                    std::printf("%s\n%s\n", qPrintable(pageShot), qPrintable(dialogShot));
                    QCoreApplication::exit(rc);
                });
            });
        },
        Qt::SingleShotConnection);
    w.show();
    app.exec();
    return rc;
}
