#pragma once
// The command line, read before any GUI object exists: --help and --version
// are answered, and bad options refused, on a machine without a display.

#include "AppOptions.h"

#include <QStringList>
#include <variant>

struct TCommandLine {
    TAppOptions options;
    // Empty unless a screenshot of the first reload is asked for.
    QString screenshotFile;
    int screenshotTab = 0;
    int screenshotDelayMs = 500;
    // Every connection's traffic logged under logs/traffic.
    bool trafficLog = false;
};

// The options of a run, or the exit code of a run that ends here (0 after
// --help or --version, 2 after a bad option), with its text already printed.
// `args` starts with the program's name.
std::variant<TCommandLine, int> ParseCommandLine(const QStringList& args);
