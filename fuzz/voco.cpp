// The voice processor's telnet answers: greeting, login, licence list,
// preset list and on-air reports, read by the unit's own command objects.
#include "FuzzSupport.h"
#include "VocoProtocol.h"

#include <QStringList>
#include <cstdlib>

using namespace lumetra::voco;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList lines;
    // The input is cut into raw lines and each one is decoded once, so every command below reads
    // the same list.
    for (const QByteArray& raw : lumetra::fuzz::Lines(lumetra::fuzz::Bytes(data, size)))
        lines.append(lumetra::net::DecodeLine(raw));

    (void)IsGreeting(lines);
    CmdLogin login(QStringLiteral("admin"), QStringLiteral("secret"));
    login.SetData(lines);
    (void)login.interpretResponse();
    CmdProcessorAvailable available;
    available.SetData(lines);
    (void)available.interpretResponse();
    CmdPresetList presets;
    presets.SetData(lines);
    (void)presets.interpretResponse();
    // A preset list longer than kMaxPresets means the parser did not hold its bound, whatever the
    // lines held.
    if (presets.Presets.size() > size_t(kMaxPresets))
        std::abort();
    CmdSetPreset set(1, QStringLiteral("3"));
    set.SetData(lines);
    (void)set.interpretResponse();
    for (int processor : {1, 2}) {
        CmdChannelPreset subscribe(processor);
        subscribe.SetData(lines);
        (void)subscribe.interpretResponse();
        CmdOnAirPreset onAir(processor);
        onAir.SetData(lines);
        (void)onAir.interpretResponse();
    }
    // Each line is also fed on its own to the per-line helpers, outside any full answer.
    for (const QString& l : lines) {
        (void)MaskedLogin(l);
        (void)login.checkEOL(l);
        (void)available.checkEOL(l);
        (void)CmdOnAirPreset(1).checkEOL(l);
    }
    return 0;
}
