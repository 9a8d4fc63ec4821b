#pragma once
// The options every test window starts with: its own working folder, no
// first reload of its own (tests drive reloads), a fixed screen size, and the
// window's console emulator on a loopback address no other test uses.

#include "AppRuntime.h"
#include "MainWindow.h"

#include <memory>

namespace lumetra::test {

inline TAppOptions TestWindowOptions(const QString& workDir, const QString& emulatorAddress, QSize screen) {
    TAppOptions o;
    o.workDir = workDir;
    o.firstLoadDelayMs = 3600 * 1000;
    o.fullScreenSizeOverride = screen;
    o.emulatorAddress = emulatorAddress;
    return o;
}

// A runtime and the window on it, as main() builds them. The window goes
// first: it detaches from the runtime it was given.
inline TMainWindow& MakeApp(std::unique_ptr<TAppRuntime>& runtime, std::unique_ptr<TMainWindow>& window,
                            const TAppOptions& options) {
    window.reset();
    runtime.reset();
    runtime = std::make_unique<TAppRuntime>(options);
    window = std::make_unique<TMainWindow>(*runtime);
    return *window;
}

} // namespace lumetra::test
