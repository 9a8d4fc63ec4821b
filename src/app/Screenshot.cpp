/*
 * Hooks only the first reloadFinished (single-shot connection). After delayMs it selects the tab,
 * grabs the window into an in-memory PNG, writes the file atomically, reports on stdout or stderr
 * and exits the event loop.
 */
#include "Screenshot.h"

#include "AtomicFile.h"
#include "MainWindow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

void ArmScreenshot(TMainWindow& window, const QString& file, int tab, int delayMs) {
    QObject::connect(
        &window, &TMainWindow::reloadFinished, &window,
        [&window, file, tab, delayMs] {
            // Wait for the home preset to settle (the first reload may queue another).
            QTimer::singleShot(delayMs, &window, [&window, file, tab] {
                window.SetCurrentTab(tab);
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                // A failed PNG encoding skips the write.
                const bool ok = window.grab().save(&buffer, "PNG") && lumetra::WriteFileAtomically(file, png);
                std::fprintf(ok ? stdout : stderr, ok ? "screenshot written to %s\n" : "could not write %s\n",
                             qPrintable(file));
                QCoreApplication::exit(ok ? 0 : 1);
            });
        },
        Qt::SingleShotConnection);
}
