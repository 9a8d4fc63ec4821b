// The HTTP server alone, as the tablet runs it, for a load tool beside it:
//   bench_web_serve ADDRESS PORT WWW_DIR WORK_DIR SECONDS
// Serves for SECONDS while the UI thread runs a 10 ms timer and a ticker, as
// on a page, then prints the longest the timer waited beyond its period.

#include "BenchApp.h"
#include "DocumentWidgets.h"
#include "WebServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_web_serve ADDRESS PORT WWW_DIR WORK_DIR SECONDS\n");
        return 2;
    }
    BenchApp app(QString::fromLocal8Bit(argv[4]));
    lumetra::web::TWebServerOptions o;
    o.address = QString::fromLocal8Bit(argv[1]);
    o.port = QByteArray(argv[2]).toInt();
    o.wwwDir = QString::fromLocal8Bit(argv[3]);
    lumetra::web::TWebServer server(app, o);
    QString error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "bench_web_serve: %s\n", qPrintable(error));
        return 1;
    }
    TScrollingText ticker(nullptr);
    ticker.resize(1080, 60);
    ticker.SetText(QStringLiteral("Traffic: A7 closed northbound between exits 12 and 14") +
                   QString(18, u' ') + QStringLiteral("Weather: sunny, 21 degrees"));
    ticker.show();
    double worst = 0;
    QElapsedTimer since;
    since.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worst = std::max(worst, double(since.nsecsElapsed()) / 1e6 - 10.0);
        since.restart();
    });
    tick.start();
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(QByteArray(argv[5]).toInt() * 1000, &qapp, &QCoreApplication::quit);
    qapp.exec();
    server.Stop();
    std::printf("ui_stall_max_ms %.1f\n", worst);
    return 0;
}
