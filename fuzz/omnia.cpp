// The broadcast processor's HTTP answers: a preset body cut into bounded
// lines and read as the on-air preset and the preset list.
#include "FuzzSupport.h"
#include "OmniaProtocol.h"

#include <cstdlib>

using namespace lumetra::omnia;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList lines = BodyLines(body);
    if (lines.size() > kMaxAnswerLines)
        std::abort();
    PresetAnswer answer;
    const bool ok = ParsePresetAnswer(lines, &answer);
    if (ok && !answer.onAir.uid.isEmpty() && !answer.presets.contains(answer.onAir.uid))
        std::abort();
    CmdChannelPreset cmd(TAudioCommandType::_GET, 0);
    cmd.SetData(lines);
    if (cmd.interpretResponse())
        (void)cmd.getCommand();
    return 0;
}
