/*
 * Turns SIGTERM and SIGINT into the stopRequested signal through a self-pipe. The handler writes
 * the signal number to a non-blocking pipe, and a notifier on its read end calls Drain on the UI
 * thread. The destructor puts back the saved handlers before closing the pipe.
 */
#include "StopSignals.h"

#include <QSocketNotifier>
#include <QtDebug>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Written by the handler, read by the UI thread; -1 while not installed.
volatile sig_atomic_t gWriteFd = -1;
int gPipe[2] = {-1, -1};
struct sigaction gOldTerm {};
struct sigaction gOldInt {};

extern "C" void OnStopSignal(int sig) {
    // Only async-signal-safe calls here: write() the signal number, keep errno.
    const int saved = errno;
    const int fd = gWriteFd;
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        // The pipe is non-blocking: when it is full the byte is dropped rather than the handler
        // blocking.
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}
} // namespace

TStopSignals::TStopSignals(QObject* parent) : QObject(parent) {
    // An open pipe means another instance is installed; this one then stays uninstalled.
    if (gPipe[0] >= 0 || ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("stop signals: no pipe; SIGTERM and SIGINT end the program at once");
        return;
    }
    gWriteFd = gPipe[1];
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &gOldTerm);
    ::sigaction(SIGINT, &sa, &gOldInt);
    FNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Drain(); });
}

TStopSignals::~TStopSignals() {
    if (FNotifier == nullptr)
        return;
    ::sigaction(SIGTERM, &gOldTerm, nullptr);
    ::sigaction(SIGINT, &gOldInt, nullptr);
    gWriteFd = -1;
    delete FNotifier;
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
}

void TStopSignals::Drain() {
    unsigned char buf[16];
    ssize_t n;
    // Reads until the non-blocking pipe is empty, emitting once per byte.
    while ((n = ::read(gPipe[0], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit stopRequested(buf[i]);
}
