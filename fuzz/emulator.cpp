// The tablet answering as a console: SET/GET lines of automation on the
// user-module port and the LWRP probe lines on the engine port, through the
// emulators' line handlers (no socket is opened).
#include "AxiaEmulator.h"
#include "FuzzSupport.h"

#include <cstdlib>

namespace {

std::unique_ptr<TAxiaModuleEmulator> gModules;
std::unique_ptr<TAxia93ProtocolEmulator> gRouting;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumetra::fuzz::App<QCoreApplication>();
    lumetra::fuzz::WorkDir();
    gModules = std::make_unique<TAxiaModuleEmulator>(QStringLiteral("127.0.0.1"), 0);
    gRouting = std::make_unique<TAxia93ProtocolEmulator>(QStringLiteral("127.0.0.1"), 0);
    gModules->SetOnButtonAppearance([](TAxiaModuleEmulator*, int, int, const TAxiaButton& button) {
        // What the pages read of a button a client set.
        (void)button.properties.Text.size();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Fresh buttons each run: a SET of one input must not shape the next.
    gModules->AddModule(1, 8);
    gModules->AddModule(12, 2);
    for (const QByteArray& line : lumetra::fuzz::Lines(lumetra::fuzz::Bytes(data, size))) {
        (void)gModules->HandleLine(line);
        bool send = false;
        (void)gRouting->HandleLine(line, send, QStringLiteral("127.0.0.1"));
    }
    return 0;
}
