#pragma once
// The options every test window starts with: its own working folder, no
// first reload of its own (tests drive reloads), a fixed screen size, and the
// window's console emulator on a loopback address no other test uses.

#include "MainWindow.h"

namespace lumetra::test {

inline TAppOptions TestWindowOptions(const QString& workDir, const QString& emulatorAddress, QSize screen) {
    TAppOptions o;
    o.workDir = workDir;
    o.firstLoadDelayMs = 3600 * 1000;
    o.fullScreenSizeOverride = screen;
    o.emulatorAddress = emulatorAddress;
    return o;
}

} // namespace lumetra::test
