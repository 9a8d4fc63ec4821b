#pragma once
// What the command line decides for one run of the program.

#include <QSize>
#include <QString>

struct TAppOptions {
    QString workDir;
    int httpPort = 2080;
    // Empty: every interface.
    QString httpAddress;
    QString emulatorAddress = QStringLiteral("0.0.0.0");
    int emulatorPort = 4010;
    int lwrpPort = 93;
    // Connections one client address may hold on each emulator port; 0: no limit.
    int emulatorClientsPerAddress = 16;
    // Delay between the first show and the first reload.
    int firstLoadDelayMs = 1000;
    // The size the window takes when the application file asks for the whole
    // screen; empty means the real screen. Screenshots use the tablet's size.
    QSize fullScreenSizeOverride;
};
