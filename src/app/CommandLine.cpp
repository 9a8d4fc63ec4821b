/*
 * Reads the program's arguments into a TCommandLine without any application object, using
 * QCommandLineParser. A run that must end returns an exit code, with its text already printed: 0
 * for --help or --version, 2 for a parse error, a positional argument or an out-of-range number.
 * Every numeric option is checked before returning, so each bad one gets its own message.
 * --screenshot also fixes the window size and makes the file path absolute.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
// The --tab range: 0 for home and 1 to 8 for the page tabs.
constexpr int kPageTabs = 8;

// Flushed at once, so the text is out before the caller returns the exit code.
void Print(FILE* to, const QString& text) {
    std::fputs(qPrintable(text), to);
    std::fflush(to);
}
} // namespace

std::variant<TCommandLine, int> ParseCommandLine(const QStringList& args) {
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Lumetra touch control surface for radio studios"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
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
    const QCommandLineOption emuPerAddress(
        {QStringLiteral("emulator-clients-per-address")},
        QStringLiteral("Connections one host may hold on each emulator port, 0 for no limit (default 16)."),
        QStringLiteral("N"), QStringLiteral("16"));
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
    const QCommandLineOption trafficLog(
        {QStringLiteral("traffic-log")},
        QStringLiteral("Log the traffic of every connection under logs/traffic (secrets masked)."));
    cli.addOptions({help, version, workdir, httpPort, httpAddr, emuAddr, emuPort, lwrpPort, emuPerAddress,
                    shot, shotTab, shotDelay, trafficLog});

    // parse, unlike process, never exits the program, so errors and --help are handled here with
    // this program's own exit codes.
    if (!cli.parse(args)) {
        Print(stderr, QStringLiteral("lumetra: %1\nTry 'lumetra --help'.\n").arg(cli.errorText()));
        return 2;
    }
    if (cli.isSet(help)) {
        // With no application object, Qt's help text names the program with this placeholder,
        // which is replaced here.
        Print(stdout, cli.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("lumetra")));
        return 0;
    }
    if (cli.isSet(version)) {
        Print(stdout, QStringLiteral("lumetra %1\n").arg(QStringLiteral(LUMETRA_VERSION)));
        return 0;
    }
    if (!cli.positionalArguments().isEmpty()) {
        Print(stderr,
              QStringLiteral("lumetra: unexpected argument '%1'\n").arg(cli.positionalArguments().first()));
        return 2;
    }

    bool bad = false;
    // Reports a bad value and sets bad, but still returns it, so the remaining options are checked
    // too. For example, --http-port 70000 or --http-port abc prints "must be a number from 1 to
    // 65535" and the run ends with 2.
    auto intOption = [&](const QCommandLineOption& o, int lo, int hi) {
        bool ok = false;
        const int v = cli.value(o).toInt(&ok);
        if (!ok || v < lo || v > hi) {
            Print(stderr, QStringLiteral("lumetra: --%1 must be a number from %2 to %3\n")
                              .arg(o.names().constLast())
                              .arg(lo)
                              .arg(hi));
            bad = true;
        }
        return v;
    };
    TCommandLine out;
    TAppOptions& o = out.options;
    // The program's folder, found without an application object.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString programDir = QFileInfo(exe.isEmpty() ? args.value(0) : exe).absolutePath();
    // A given --workdir is made absolute against the current directory.
    o.workDir = cli.isSet(workdir) ? QFileInfo(cli.value(workdir)).absoluteFilePath() : programDir;
    o.httpPort = intOption(httpPort, 1, 65535);
    o.httpAddress = cli.value(httpAddr);
    o.emulatorAddress = cli.value(emuAddr);
    o.emulatorPort = intOption(emuPort, 1, 65535);
    o.lwrpPort = intOption(lwrpPort, 1, 65535);
    // 0 means no limit, and 64 is the most allowed.
    o.emulatorClientsPerAddress = intOption(emuPerAddress, 0, 64);
    out.screenshotTab = intOption(shotTab, 0, kPageTabs);
    // At most 600000 ms, ten minutes.
    out.screenshotDelayMs = intOption(shotDelay, 0, 600000);
    out.trafficLog = cli.isSet(trafficLog);
    // Reached only after every numeric option has been checked and reported.
    if (bad)
        return 2;
    if (cli.isSet(shot)) {
        o.fullScreenSizeOverride = QSize(1080, 1920); // the touch PC's portrait screen
        // Relative to where the program was started, not to the working folder.
        out.screenshotFile = QFileInfo(cli.value(shot)).absoluteFilePath();
    }
    return out;
}
