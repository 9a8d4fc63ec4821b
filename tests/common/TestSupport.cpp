/*
 * Implements the temporary working folder's file helpers and `WaitFor`, which pumps the Qt event
 * loop until a condition holds or a deadline passes.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace lumetra::test {

TempWorkDir::TempWorkDir() {
    // The folder and everything written into it are deleted when the object is destroyed.
    FDir.setAutoRemove(true);
}

void TempWorkDir::write(const QString& rel, const QByteArray& data) const {
    const QString p = file(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    // A file that cannot be opened is skipped without an error; a later read of it returns empty.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
}

QByteArray TempWorkDir::read(const QString& rel) const {
    QFile f(file(rel));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // The condition is tested once more after the deadline, so a state reached during the last
        // sleep still counts as success.
        if (deadline.hasExpired())
            return pred();
        // Handles pending events for at most 10 ms per pass, then sleeps 1 ms so the loop does not
        // spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace lumetra::test
