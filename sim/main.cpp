// lumetra-sim: simulated Axia consoles and xNodes on loopback, for tests
// and demonstrations.

#include "Simulator.h"

#include <QCoreApplication>
#include <cstdio>

// Runs the simulator from the command line. The program name is dropped first. --help or -h prints
// the usage and exits 0. A bad argument prints the error and the usage to stderr and exits 2, and
// a failed start exits 1. Otherwise each endpoint line, then "ready" (with " (animated)" when
// animation is on), goes to stdout and is flushed, so a reader on a pipe sees it before the event
// loop starts. quitRequested is queued to quit that loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(lumetra::sim::UsageText().toUtf8().constData(), stdout);
        return 0;
    }
    lumetra::sim::SimConfig config;
    QString error;
    if (!lumetra::sim::ParseArguments(args, &config, &error)) {
        std::fprintf(stderr, "lumetra-sim: %s\n%s", error.toUtf8().constData(),
                     lumetra::sim::UsageText().toUtf8().constData());
        return 2;
    }
    lumetra::sim::Simulator sim;
    QObject::connect(&sim, &lumetra::sim::Simulator::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    if (!sim.start(config, &error)) {
        std::fprintf(stderr, "lumetra-sim: %s\n", error.toUtf8().constData());
        return 1;
    }
    for (const QString& l : sim.endpointLines())
        std::fprintf(stdout, "%s\n", l.toUtf8().constData());
    std::fprintf(stdout, "ready%s\n", config.animate ? " (animated)" : "");
    std::fflush(stdout);
    return app.exec();
}
