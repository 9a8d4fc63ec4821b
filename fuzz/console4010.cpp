// The console surface connection (TCP 4010): fader and monitor reports,
// profile and virtual-mixer reports and the XML list blocks that follow
// them, through a running console driver's own line handler. The driver
// points at a loopback address where nothing listens, so its readers never
// deliver a line of their own.
#include "AxiaConsole4010.h"
#include "AxiaConsoleKinds.h"
#include "AxiaConsoleXml.h"
#include "FuzzSupport.h"

#include <QFile>
#include <cstdlib>

namespace {

std::shared_ptr<TAxiaMixEngineManager> gConsole;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumetra::fuzz::App<QCoreApplication>();
    const QString dir = lumetra::fuzz::WorkDir();
    QFile setup(dir + QStringLiteral("/desk.json"));
    if (!setup.open(QIODevice::WriteOnly) ||
        setup.write(R"({"name":"Desk","engine":"127.0.40.1","element":"127.0.40.1"})") < 0)
        std::abort();
    setup.close();
    gConsole = std::make_shared<TAxiaMixEngineManager>();
    gConsole->SetUID(QStringLiteral("desk"));
    if (!gConsole->LoadFromJSON(setup.fileName()) || !gConsole->Start())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QStringList lines;
    for (const QByteArray& raw : lumetra::fuzz::Lines(lumetra::fuzz::Bytes(data, size))) {
        const QString line = lumetra::net::DecodeLine(raw);
        lines.append(line);
        gConsole->Process4010Line(line);
    }
    // A block left open must not leak into the next input.
    gConsole->Process4010Line(QStringLiteral("</list>"));
    // The same lines as one list block, straight to the XML readers.
    bool complete = false;
    (void)lumetra::axia::console::ParseListItems(lines, &complete);
    for (const TFaderSource& s : lumetra::axia::console::ParseSourceList(lines))
        (void)s;
    return 0;
}
