// LWRP (port 93) as a console engine or an xNode sends it: lines through the
// shared grammar into the Livewire tables. The limits a peer cannot pass are
// small here so that the fuzzer reaches them.
#include "AxiaLineGrammar.h"
#include "FuzzSupport.h"
#include "Interpretor93.h"
#include "LivewireSmartManager.h"
#include "LwrpApply.h"

#include <cstdlib>

using namespace lumetra::axia;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const TLwrpDialect dialect = data[0] & 1 ? TLwrpDialect::Node : TLwrpDialect::ConsoleEngine;
    TLwrpLimits limits;
    limits.maxSources = 8;
    limits.maxDestinations = 8;
    limits.maxPorts = 4;
    limits.maxNumber = 300;
    limits.maxNameChars = 16;
    TLivewireSmartManager tables;
    TLwrpApplier applier(dialect, tables, limits);
    for (const QByteArray& raw : lumetra::fuzz::Lines(lumetra::fuzz::Bytes(data + 1, size - 1))) {
        const QString line = lumetra::net::DecodeLine(raw);
        if (line == QLatin1String("NEW SESSION"))
            applier.NewSession();
        const TLwrpOutcome o = applier.Apply(line);
        (void)TInterpretor93::FromCommand(line).Value(0);
        if (o.kind == TLwrpOutcome::TKind::Source || o.kind == TLwrpOutcome::TKind::Destination) {
            if (o.number < 0 || o.number > limits.maxNumber)
                std::abort();
        }
        if (tables.SourceCount() > limits.maxSources || tables.DestinationCount() > limits.maxDestinations ||
            tables.GPICount() > limits.maxPorts || tables.GPOCount() > limits.maxPorts)
            std::abort();
        if (dialect == TLwrpDialect::ConsoleEngine && (tables.GPICount() || tables.GPOCount()))
            std::abort();
    }
    for (const TSimpleLivewire& s : tables.GetSources())
        if (s.name.size() > limits.maxNameChars)
            std::abort();
    (void)tables.Snapshot();
    (void)tables.GetGPIS();
    return 0;
}
