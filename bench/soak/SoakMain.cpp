// A long run of the whole program against the simulated studio: four
// consoles and two xNodes animated, a Callvane controller, two processors,
// fifty automation clients setting keys and reading events on the emulator,
// and a REST client asking for the status and the configuration. Every ten
// seconds the program's resident size, CPU, open descriptors and threads are
// sampled, with the slowest REST answer of the period and the longest time
// the program's UI thread was held in it (the program watches its own loop
// and says so in its status answer; time spent waiting for a CPU taken out,
// and the wall-clock gap beside it).
// At the end: soak.csv, soak.png and a summary on standard output.
//
//   lumetra_soak --minutes 60 --out DIR [--lumetra PATH] [--sim PATH] [--demo DIR]
//
// Everything runs on 127.0.170.x; nothing leaves the machine.

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// Each simulated device gets this prefix plus a last octet: consoles .10 to .40, xNodes .50 and
// .60, Callvane .70, voice .80, Omnia .90. PrepareWorkDir and SimArgs must agree on these.
const QString kSimAddress = QStringLiteral("127.0.170.");
const QString kProgramAddress = QStringLiteral("127.0.170.2");
// These ports are handed to the program on its command line. The automation clients connect to
// kEmulatorPort and the REST timer asks on kHttpPort.
constexpr int kEmulatorPort = 14010;
constexpr int kLwrpPort = 10093;
constexpr int kHttpPort = 12080;
constexpr int kAutomationClients = 50;
// This is the sampler's period. The plot's "in each 10 s" title and the per-period maxima assume
// it.
constexpr int kSampleMs = 10'000;

// One row of soak.csv and one point of each plotted line, with fields in the CSV's column order.
struct TSample {
    double minutes = 0;
    double rssMb = 0;
    double cpuPercent = 0;
    int fds = 0;
    int threads = 0;
    double slowestRestMs = 0;
    double uiHoldMs = 0;    // longest hold of the UI thread's loop
    double uiWallGapMs = 0; // the same as the wall clock saw it
    double stealMs = 0;     // time the virtual machine's host took from every CPU in the period
};

// Gives the whole /proc file, or an empty array when it cannot be opened (for example once the
// process is gone), so callers then parse zeros.
QByteArray ReadProc(qint64 pid, const char* what) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes the first space-separated token after the key. "VmRSS:   123456 kB" gives 123456, in kB. A
// missing key gives 0.
long StatusField(const QByteArray& status, const char* key) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// utime + stime, in clock ticks.
long long CpuTicks(qint64 pid) {
    const QByteArray stat = ReadProc(pid, "stat");
    // The process name in parentheses may hold spaces or ')', so the fields are taken after the
    // last ')'. An empty or unreadable stat gives 0.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    // close + 2 skips ") ". f[0] is field 3, so field n is index n − 3: utime (14) is index 11 and
    // stime (15) is index 12.
    const QList<QByteArray> f = stat.mid(close + 2).split(' ');
    // Fields after the name start at "state" (field 3); utime and stime are 14 and 15.
    return f.value(11).toLongLong() + f.value(12).toLongLong();
}

// Steal time of all CPUs, in clock ticks: on a virtual machine, a wall-clock
// gap with steal beside it was the host's pause, not the program's.
long long StealTicks() {
    // If /proc/stat is unreadable, 0 is returned and every period's steal delta comes out as zero.
    QFile f(QStringLiteral("/proc/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The first line is the aggregate "cpu user nice system idle iowait irq softirq steal …".
    // After simplified(), steal is index 8.
    const QList<QByteArray> cpu = f.readLine().simplified().split(' ');
    return cpu.value(0) == "cpu" ? cpu.value(8).toLongLong() : 0;
}

int OpenDescriptors(qint64 pid) {
    // QDir::System also lists links whose targets are not files, such as sockets and pipes, so
    // every descriptor counts. An unreadable folder counts 0.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size());
}

// Truncates any existing file. A file that cannot be opened is skipped without a report.
void WriteJson(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(body);
}

// The demo's pages and pictures, with an inventory of the soak's equipment.
bool PrepareWorkDir(const QString& demo, const QString& dir) {
    // A missing demo subfolder still yields an empty folder. QFile::copy does not overwrite a file
    // that is already there.
    for (const char* sub : {"layouts", "images", "setup"}) {
        QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
        const QString from = demo + QLatin1Char('/') + QLatin1String(sub);
        for (const QString& name : QDir(from).entryList(QDir::Files))
            QFile::copy(from + QLatin1Char('/') + name,
                        dir + QLatin1Char('/') + QLatin1String(sub) + QLatin1Char('/') + name);
    }
    // Every entry is written with a trailing comma, and the final literal below supplies the last
    // entries and closes the array, so the JSON stays valid.
    QByteArray inventory = R"({"hardware":[)";
    const char* consoles[] = {"studio-a", "studio-b", "studio-c", "studio-d"};
    // Console i gets octet 10·(i+1): studio-a .10 through studio-d .40, matching the --console
    // addresses in SimArgs.
    for (int i = 0; i < 4; ++i) {
        inventory += QStringLiteral(R"({"uid":"%1","kind":"AXIA.POWERSTATION"},)").arg(consoles[i]).toUtf8();
        WriteJson(dir + QStringLiteral("/setup/%1.json").arg(consoles[i]),
                  QStringLiteral(R"({"name":"%1","ip":"%2"})")
                      .arg(QLatin1String(consoles[i]), kSimAddress + QString::number(10 * (i + 1)))
                      .toUtf8());
    }
    const char* nodes[] = {"node-1", "node-2"};
    // node-1 is at .50 and node-2 at .60, matching the two --xnode arguments.
    for (int i = 0; i < 2; ++i) {
        inventory += QStringLiteral(R"({"uid":"%1","kind":"AXIA.XNODE"},)").arg(nodes[i]).toUtf8();
        WriteJson(dir + QStringLiteral("/setup/%1.json").arg(nodes[i]),
                  QStringLiteral(R"({"name":"%1","ip":"%2"})")
                      .arg(QLatin1String(nodes[i]), kSimAddress + QString::number(50 + 10 * i))
                      .toUtf8());
    }
    inventory +=
        R"({"uid":"callvane-1","kind":"CALLVANE"},{"uid":"tellari-1","kind":"ONDARIS.VIRTUALPHONE"},)"
        R"({"uid":"voice-1","kind":"VOCO"},{"uid":"fm-omnia","kind":"OMNIA.9"}]})";
    WriteJson(dir + QStringLiteral("/setup/inventory.json"), inventory);
    // The same two ports appear in SimArgs' --callvane argument in the opposite order, 45101 then
    // 45100.
    WriteJson(dir + QStringLiteral("/setup/callvane-1.json"),
              QStringLiteral(R"({"name":"Switchboard","ip":"%1","udpr":45100,"udps":45101})")
                  .arg(kSimAddress + QStringLiteral("70"))
                  .toUtf8());
    WriteJson(dir + QStringLiteral("/setup/voice-1.json"),
              QStringLiteral(R"({"name":"Voice","ip":"%1","user":"admin","password":"quibe"})")
                  .arg(kSimAddress + QStringLiteral("80"))
                  .toUtf8());
    WriteJson(dir + QStringLiteral("/setup/fm-omnia.json"),
              QStringLiteral(R"({"name":"FM","ip":"%1","port":7380})")
                  .arg(kSimAddress + QStringLiteral("90"))
                  .toUtf8());
    // Success rests on application.json alone. It is not written here, so it must come from the
    // demo's setup folder. Copy failures are otherwise ignored.
    return QFile::exists(dir + QStringLiteral("/setup/application.json"));
}

// These addresses must match the setup files PrepareWorkDir writes, or the program will look for
// devices where none answer.
QStringList SimArgs() {
    QStringList a;
    for (int i = 1; i <= 4; ++i)
        a << QStringLiteral("--console") << kSimAddress + QString::number(10 * i);
    a << QStringLiteral("--xnode") << kSimAddress + QStringLiteral("50") << QStringLiteral("--xnode")
      << kSimAddress + QStringLiteral("60");
    a << QStringLiteral("--callvane") << kSimAddress + QStringLiteral("70:45101:45100,8");
    a << QStringLiteral("--voco") << kSimAddress + QStringLiteral("80");
    a << QStringLiteral("--omnia") << kSimAddress + QStringLiteral("90");
    a << QStringLiteral("--animate");
    return a;
}

// One automation client: a key's caption set every second, events read and dropped.
class TAutomationClient : public QObject {
public:
    // The socket and timer are members and each connection uses this object as context, so they
    // stop with the object.
    explicit TAutomationClient(int index) : FIndex(index) {
        connect(&FSocket, &QTcpSocket::readyRead, this, [this] { FSocket.readAll(); });
        connect(&FSocket, &QTcpSocket::disconnected, this, [this] { ++FDrops; });
        connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
        // The period grows by 7 ms per client: client 0 ticks every 1000 ms and client 49 every
        // 1343 ms, so the fifty clients drift apart instead of writing together.
        FTimer.start(1000 + FIndex * 7);
    }
    int Drops() const { return FDrops; }
    int Sent() const { return FSent; }

private:
    // The first tick only starts connecting. While the connection is pending, ticks do nothing.
    // After a disconnect (counted as a drop), the state returns to unconnected and the next tick
    // reconnects.
    void Tick() {
        if (FSocket.state() == QAbstractSocket::UnconnectedState) {
            FSocket.connectToHost(kProgramAddress, kEmulatorPort);
            return;
        }
        if (FSocket.state() != QAbstractSocket::ConnectedState)
            return;
        // Client 5 with FSent 10 gets module 1 + 5 % 4 = 2 and key 1 + 15 % 8 = 8. Keys cycle
        // through 1 to 8 as FSent grows.
        const int module = 1 + FIndex % 4, key = 1 + (FSent + FIndex) % 8;
        FSocket.write(QStringLiteral("SET MOD_USER#%1.BUT#%2 TEXT=\"soak %3\"\r\n")
                          .arg(module)
                          .arg(key)
                          .arg(FSent)
                          .toUtf8());
        // FSent counts commands queued on the socket, not commands the program acknowledged.
        ++FSent;
    }
    const int FIndex;
    QTcpSocket FSocket;
    QTimer FTimer;
    int FDrops = 0;
    int FSent = 0;
};

// Draws four stacked 240-pixel panels on a 1200×1000 image: resident size, CPU, REST and UI-hold
// times, then descriptors and threads.
void Plot(const std::vector<TSample>& samples, const QString& path) {
    QImage img(1200, 1000, QImage::Format_RGB32);
    img.fill(QColor(0x16, 0x18, 0x1C));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    struct Panel {
        const char* title;
        double TSample::*value;
        QColor colour;
    };
    const Panel panels[] = {{"resident size (MB)", &TSample::rssMb, QColor(0x4F, 0xC3, 0xF7)},
                            {"CPU (% of one core)", &TSample::cpuPercent, QColor(0xFF, 0xB7, 0x4D)}};
    // The x axis runs from 0 to the last sample's minute, but at least to 1, so a short or empty
    // run still has a usable scale.
    const double last = samples.empty() ? 1 : std::max(samples.back().minutes, 1.0);
    const int panelH = 240, left = 90, right = 1170;
    // Draws one framed series. Overlaid series call it twice with the same top and hi, the second
    // time with an empty title.
    auto frame = [&](int top, const QString& title, double hi,
                     const std::function<double(const TSample&)>& get, const QColor& c) {
        // 30 pixels above and below are kept for the title and the minute label, leaving a
        // 180-pixel plot area.
        const QRect area(left, top + 30, right - left, panelH - 60);
        p.setPen(QColor(0x60, 0x66, 0x70));
        p.drawRect(area);
        p.setPen(Qt::white);
        p.drawText(left, top + 20, title);
        p.drawText(QRect(0, area.top() - 8, left - 8, 16), Qt::AlignRight, QString::number(hi, 'f', 1));
        p.drawText(QRect(0, area.bottom() - 8, left - 8, 16), Qt::AlignRight, QStringLiteral("0"));
        p.drawText(QRect(right - 200, area.bottom() + 4, 200, 16), Qt::AlignRight,
                   QStringLiteral("%1 min").arg(last, 0, 'f', 1));
        QPainterPath line;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Values are scaled by hi and clamped to 1, so anything above hi sits on the top edge.
            // With hi 60 and height 180, a value of 30 lands 90 px above the bottom.
            const QPointF pt(area.left() + area.width() * samples[i].minutes / last,
                             area.bottom() - area.height() * std::min(1.0, get(samples[i]) / hi));
            i == 0 ? line.moveTo(pt) : line.lineTo(pt);
        }
        p.setPen(QPen(c, 2));
        p.drawPath(line);
    };
    int top = 10;
    for (const Panel& panel : panels) {
        // Each panel's scale is its peak plus 20%, but at least 1. A 500 MB peak gives a top of
        // 600.
        double hi = 1;
        for (const TSample& s : samples)
            hi = std::max(hi, s.*(panel.value) * 1.2);
        frame(
            top, QString::fromLatin1(panel.title), hi, [&](const TSample& s) { return s.*(panel.value); },
            panel.colour);
        top += panelH;
    }
    double hi = 60; // the 50 ms mark stays in view
    for (const TSample& s : samples)
        hi = std::max(hi, std::max(s.slowestRestMs, s.uiHoldMs) * 1.2);
    frame(
        top, QStringLiteral("in each 10 s (ms): slowest REST answer (red), longest UI hold (yellow)"), hi,
        [](const TSample& s) { return s.slowestRestMs; }, QColor(0xE5, 0x73, 0x73));
    frame(
        top, QString(), hi, [](const TSample& s) { return s.uiHoldMs; }, QColor(0xFF, 0xEE, 0x58));
    {
        // The longest hold a presenter should ever meet.
        const QRect area(left, top + 30, right - left, panelH - 60);
        // With hi 60 and a 180-pixel area, the 50 ms line sits 150 px above the bottom.
        const double y = area.bottom() - area.height() * 50.0 / hi;
        p.setPen(QPen(QColor(0x90, 0x96, 0xA0), 1, Qt::DashLine));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.drawText(QRect(0, int(y) - 8, left - 8, 16), Qt::AlignRight, QStringLiteral("50"));
    }
    top += panelH;
    hi = 1;
    for (const TSample& s : samples)
        hi = std::max(hi, double(std::max(s.fds, s.threads)) * 1.2);
    frame(
        top, QStringLiteral("open descriptors (green) and threads (violet)"), hi,
        [](const TSample& s) { return double(s.fds); }, QColor(0x81, 0xC7, 0x84));
    frame(
        top, QString(), hi, [](const TSample& s) { return double(s.threads); }, QColor(0xBA, 0x68, 0xC8));
    // A failed save is not reported.
    img.save(path, "PNG");
}

// The samples of a soak.csv this tool wrote (older files lack the last columns).
std::vector<TSample> ReadCsv(const QString& path) {
    std::vector<TSample> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The header line is skipped without being checked.
    f.readLine(); // the header
    // Reading stops at a million rows, whatever the file holds.
    while (!f.atEnd() && out.size() < 1'000'000) {
        const QList<QByteArray> c = f.readLine().trimmed().split(',');
        // Rows with fewer than six fields, such as a trailing blank line, are skipped.
        if (c.size() < 6)
            continue;
        TSample s;
        s.minutes = c[0].toDouble();
        s.rssMb = c[1].toDouble();
        s.cpuPercent = c[2].toDouble();
        s.fds = c[3].toInt();
        s.threads = c[4].toInt();
        s.slowestRestMs = c[5].toDouble();
        // value() on a missing column gives an empty array, which converts to 0.
        s.uiHoldMs = c.value(6).toDouble();
        s.uiWallGapMs = c.value(7).toDouble();
        s.stealMs = c.value(8).toDouble();
        out.push_back(s);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    // QGuiApplication needs a platform. Offscreen lets the tool run headless unless the caller
    // chose another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    // The defaults are relative paths, resolved against the current folder.
    const QCommandLineOption minutesOpt("minutes", "How long to run (default 60).", "N", "60");
    const QCommandLineOption outOpt("out", "Folder for soak.csv and soak.png.", "DIR", "soak");
    const QCommandLineOption programOpt("lumetra", "The program.", "PATH", "build/bin/lumetra");
    const QCommandLineOption simOpt("sim", "The simulator.", "PATH", "build/bin/lumetra-sim");
    const QCommandLineOption demoOpt("demo", "Pages and pictures to run with.", "DIR", "demo");
    const QCommandLineOption replotOpt("replot", "Only draw soak.png again from a soak.csv, into --out.",
                                       "CSV");
    cli.addOptions({minutesOpt, outOpt, programOpt, simOpt, demoOpt, replotOpt});
    cli.process(app);
    // Replotting starts no processes and writes only soak.png.
    if (cli.isSet(replotOpt)) {
        const std::vector<TSample> samples = ReadCsv(cli.value(replotOpt));
        if (samples.empty()) {
            std::fprintf(stderr, "soak: no samples in %s\n", qPrintable(cli.value(replotOpt)));
            return 1;
        }
        QDir().mkpath(cli.value(outOpt));
        Plot(samples, QDir(cli.value(outOpt)).filePath(QStringLiteral("soak.png")));
        return 0;
    }
    // The run lasts from 0.2 minutes (12 s) to a day. A non-numeric value converts to 0 and so
    // becomes 0.2.
    const double minutes = std::clamp(cli.value(minutesOpt).toDouble(), 0.2, 24 * 60.0);
    // Made absolute so the paths printed at the end are complete.
    const QString out = QFileInfo(cli.value(outOpt)).absoluteFilePath();
    QDir().mkpath(out);

    // The temporary folder is removed when main returns, after both processes have been stopped.
    QTemporaryDir work;
    if (!work.isValid() || !PrepareWorkDir(cli.value(demoOpt), work.path())) {
        std::fprintf(stderr, "soak: cannot prepare a working folder from %s\n",
                     qPrintable(cli.value(demoOpt)));
        return 1;
    }
    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(cli.value(simOpt), SimArgs());
    // The simulator's first output within 10 s is taken as the sign that it is up.
    if (!sim.waitForStarted() || !sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "soak: the simulator did not start\n");
        return 1;
    }
    // Its output is drained so the pipe never fills and blocks the simulator.
    QObject::connect(&sim, &QProcess::readyRead, [&sim] { sim.readAll(); });

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    // If the log cannot be opened, the program's output is read and discarded.
    QFile programLog(out + QStringLiteral("/lumetra.log"));
    programLog.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Connected before start, so no early output is missed.
    QObject::connect(&program, &QProcess::readyRead, [&] { programLog.write(program.readAll()); });
    program.start(cli.value(programOpt),
                  {QStringLiteral("--workdir"), work.path(), QStringLiteral("--emulator-address"),
                   kProgramAddress, QStringLiteral("--emulator-port"), QString::number(kEmulatorPort),
                   QStringLiteral("--lwrp-port"), QString::number(kLwrpPort),
                   QStringLiteral("--http-address"), kProgramAddress, QStringLiteral("--http-port"),
                   QString::number(kHttpPort)});
    // A started process is not yet listening. Until it is, clients keep retrying on each tick and
    // REST requests count as errors.
    if (!program.waitForStarted()) {
        std::fprintf(stderr, "soak: the program did not start\n");
        return 1;
    }
    // This pid serves both the /proc readings and the final SIGTERM.
    const qint64 pid = program.processId();

    // Each client starts its timer on construction, so the first connection attempts come about a
    // second later.
    std::vector<std::unique_ptr<TAutomationClient>> clients;
    for (int i = 0; i < kAutomationClients; ++i)
        clients.push_back(std::make_unique<TAutomationClient>(i));

    QNetworkAccessManager rest;
    // Replies raise these maxima and the sampler copies and zeroes them, so each sample holds its
    // own period's worst.
    double slowest = 0, uiHold = 0, uiWallGap = 0;
    // Keeps the newest non-empty "ui" object; the summary reads the program's whole-run counts
    // from it.
    QJsonObject lastUi;
    int restErrors = 0, restAnswers = 0;
    QTimer restTimer;
    // Two GETs every 2 s, not waiting for earlier ones, so slow answers can overlap.
    QObject::connect(&restTimer, &QTimer::timeout, [&] {
        for (const char* path : {"/api/status", "/api/config"}) {
            // A shared pointer keeps each request's timer alive inside the reply's lambda after
            // the loop moves on.
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            QNetworkReply* r = rest.get(QNetworkRequest(QUrl(QStringLiteral("http://%1:%2%3")
                                                                 .arg(kProgramAddress)
                                                                 .arg(kHttpPort)
                                                                 .arg(QLatin1String(path)))));
            const bool status = qstrcmp(path, "/api/status") == 0;
            // The lambda captures main's locals by reference. They live as long as the event loop
            // that delivers the reply.
            QObject::connect(r, &QNetworkReply::finished, [&, r, timer, status] {
                if (r->error() == QNetworkReply::NoError) {
                    // Only successful answers are timed. Failures only raise restErrors.
                    slowest = std::max(slowest, double(timer->nsecsElapsed()) / 1e6);
                    ++restAnswers;
                    if (status) {
                        // Its recent figures cover the last ten seconds: asked
                        // every two, no hold of the period is missed.
                        const QJsonObject ui = QJsonDocument::fromJson(r->readAll())
                                                   .object()
                                                   .value(QStringLiteral("ui"))
                                                   .toObject();
                        // Empty when the body is not JSON or has no "ui" key, which leaves the
                        // maxima and lastUi untouched.
                        if (!ui.isEmpty()) {
                            uiHold =
                                std::max(uiHold, ui.value(QStringLiteral("recentLongestHoldMs")).toDouble());
                            uiWallGap = std::max(
                                uiWallGap, ui.value(QStringLiteral("recentLongestWallGapMs")).toDouble());
                            lastUi = ui;
                        }
                    }
                } else {
                    ++restErrors;
                }
                // deleteLater rather than delete, because the reply is still emitting finished.
                r->deleteLater();
            });
        }
    });
    restTimer.start(2000);

    std::vector<TSample> samples;
    QElapsedTimer clock;
    clock.start();
    // Baselines are taken just before the sampler starts, so the first sample covers the first
    // period.
    long long lastTicks = CpuTicks(pid);
    long long lastSteal = StealTicks();
    qint64 lastMs = 0;
    // Clock ticks per second, used to turn tick deltas into seconds.
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const QByteArray status = ReadProc(pid, "status");
        const long long ticks = CpuTicks(pid);
        TSample s;
        s.minutes = double(now) / 60000.0;
        s.rssMb = double(StatusField(status, "VmRSS:")) / 1024.0;
        s.threads = int(StatusField(status, "Threads:"));
        s.fds = OpenDescriptors(pid);
        // With 100 ticks per second, 150 ticks over 10 000 ms gives 100·150/100/10 = 15%. Several
        // busy threads can push this above 100.
        s.cpuPercent =
            100.0 * double(ticks - lastTicks) / double(ticksPerSecond) / (double(now - lastMs) / 1000.0);
        s.slowestRestMs = slowest;
        s.uiHoldMs = uiHold;
        s.uiWallGapMs = uiWallGap;
        const long long steal = StealTicks();
        // Steal is summed over all CPUs. 20 ticks at 100 per second is 200 ms.
        s.stealMs = 1000.0 * double(steal - lastSteal) / double(ticksPerSecond);
        lastSteal = steal;
        // Zeroed after copying so the next sample shows only its own period.
        slowest = uiHold = uiWallGap = 0;
        lastTicks = ticks;
        lastMs = now;
        samples.push_back(s);
        std::printf("%6.2f min  rss %7.1f MB  cpu %5.1f %%  fds %4d  threads %3d  slowest REST %6.1f ms  "
                    "UI held %4.0f ms (wall gap %4.0f ms)  steal %4.0f ms\n",
                    s.minutes, s.rssMb, s.cpuPercent, s.fds, s.threads, s.slowestRestMs, s.uiHoldMs,
                    s.uiWallGapMs, s.stealMs);
        std::fflush(stdout);
        // The check runs only at samples. A 0.2-minute run ends at the 20 s sample, the first at
        // or past 12 s. The sample in which the program is found dead is still recorded.
        if (now >= qint64(minutes * 60000.0) || program.state() == QProcess::NotRunning)
            app.quit();
    });
    sampler.start(kSampleMs);
    app.exec();

    // Read before the kill, after which the state would say not running anyway.
    const bool diedEarly = program.state() == QProcess::NotRunning;
    ::kill(pid_t(pid), SIGTERM);
    // Waits up to 10 s for the program to exit after SIGTERM.
    program.waitForFinished(10000);
    sim.terminate();
    sim.waitForFinished(5000);

    // The column order here is the one ReadCsv reads back by index.
    QFile csv(out + QStringLiteral("/soak.csv"));
    if (csv.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream t(&csv);
        t << "minutes,rss_mb,cpu_percent,open_fds,threads,slowest_rest_ms,ui_hold_ms,ui_wall_gap_ms,steal_"
             "ms\n";
        for (const TSample& s : samples)
            t << QString::number(s.minutes, 'f', 3) << ',' << QString::number(s.rssMb, 'f', 1) << ','
              << QString::number(s.cpuPercent, 'f', 2) << ',' << s.fds << ',' << s.threads << ','
              << QString::number(s.slowestRestMs, 'f', 1) << ',' << QString::number(s.uiHoldMs, 'f', 0) << ','
              << QString::number(s.uiWallGapMs, 'f', 0) << ',' << QString::number(s.stealMs, 'f', 0) << '\n';
    }
    Plot(samples, out + QStringLiteral("/soak.png"));

    // Warm-up: the first tenth of the run, at least the first minute.
    const double warm = std::max(1.0, minutes / 10.0);
    // The first sample at or past warm-up. Descriptors, threads and memory after warm-up are
    // compared against it.
    const TSample* first = nullptr;
    // Peak, slowest, holdAll and wallGapAll cover the whole run including warm-up. holdWarm covers
    // only the time after it.
    double peakRss = 0, slowestAll = 0, holdAll = 0, wallGapAll = 0, holdWarm = 0, stealMs = 0;
    int warmFds = 0, warmThreads = 0, maxFds = 0, maxThreads = 0;
    for (const TSample& s : samples) {
        peakRss = std::max(peakRss, s.rssMb);
        slowestAll = std::max(slowestAll, s.slowestRestMs);
        holdAll = std::max(holdAll, s.uiHoldMs);
        wallGapAll = std::max(wallGapAll, s.uiWallGapMs);
        // Steal is summed over the run and printed in seconds.
        stealMs += s.stealMs;
        if (!first && s.minutes >= warm) {
            first = &s;
            warmFds = s.fds;
            warmThreads = s.threads;
        }
        if (first) {
            maxFds = std::max(maxFds, s.fds);
            maxThreads = std::max(maxThreads, s.threads);
            holdWarm = std::max(holdWarm, s.uiHoldMs);
        }
    }
    // Drops counts disconnects across all clients, and sent counts all queued SETs.
    int drops = 0, sent = 0;
    for (const auto& c : clients) {
        drops += c->Drops();
        sent += c->Sent();
    }
    // Skipped when no sample reached the warm-up mark.
    if (first && !samples.empty()) {
        // Going from 200 MB to 220 MB prints +10.0%.
        const double growth = 100.0 * (samples.back().rssMb - first->rssMb) / first->rssMb;
        std::printf(
            "after warm-up (%.1f min): rss %.1f -> %.1f MB (%+.1f %%), peak %.1f MB; fds %d -> max %d; "
            "threads %d -> max %d\n",
            warm, first->rssMb, samples.back().rssMb, growth, peakRss, warmFds, maxFds, warmThreads,
            maxThreads);
    }
    std::printf(
        "slowest REST answer %.1f ms; %d answers, %d errors; %d SETs from %d automation clients, %d drops\n",
        slowestAll, restAnswers, restErrors, sent, kAutomationClients, drops);
    // The start (pages built, peers connecting) is inside the warm-up: the
    // presenter's figure is the one after it. Host steal is printed beside it
    // because on a virtual machine it lands inside the holds.
    std::printf(
        "UI thread: longest hold %.0f ms after warm-up, %.0f ms in all samples (wall gap %.0f ms); the "
        "program's own count over the run: longest %d ms, %d holds of 50 ms or more, resolution %d ms; "
        "host steal %.1f s\n",
        holdWarm, holdAll, wallGapAll, lastUi.value(QStringLiteral("longestHoldMs")).toInt(),
        lastUi.value(QStringLiteral("holdsOver50Ms")).toInt(),
        lastUi.value(QStringLiteral("resolutionMs")).toInt(), stealMs / 1000.0);
    // The full paths of both outputs, made absolute at the start.
    std::printf("%s\n%s\n", qPrintable(out + QStringLiteral("/soak.csv")),
                qPrintable(out + QStringLiteral("/soak.png")));
    // The files are still written, but the exit status reports that the program ended before the
    // run did.
    if (diedEarly) {
        std::fprintf(stderr, "soak: the program ended before the run did\n");
        return 1;
    }
    return 0;
}
