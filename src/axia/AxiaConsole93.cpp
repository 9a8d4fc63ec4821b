#include "AxiaConsole93.h"

#include "AxiaConsoleManager.h"
#include "AxiaLineGrammar.h"
#include "Guarded.h"

#include <QDebug>

namespace lumetra::axia::console {

std::pair<int, int> ParsePeekLevels(const QString& peek) {
    const int left =
        ParseLwrpInteger(ExtractField(peek, QLatin1Char(':'), 1)).value_or(TLiveWireInformations::NoLevel);
    const int right =
        ParseLwrpInteger(ExtractField(peek, QLatin1Char(':'), 2)).value_or(TLiveWireInformations::NoLevel);
    return {left, right};
}

} // namespace lumetra::axia::console

using namespace lumetra::axia;

void TAxiaConsoleManager::Process93Line(const QString& line) {
    // A line that cannot be handled leaves the tables as far as it got.
    lumetra::Guarded("console 93 line", [&] {
        const auto tables = GetSmartManager();
        if (!tables)
            return;
        if (tables != FApplierTables) {
            FApplier93.emplace(TLwrpDialect::ConsoleEngine, *tables);
            FApplierTables = tables;
        }
        const TLwrpOutcome o = FApplier93->Apply(line);
        using TKind = TLwrpOutcome::TKind;
        if (o.kind != TKind::Error)
            FSent93.Replied(SplitLine(line.trimmed()).verb);
        switch (o.kind) {
        case TKind::MetersDone:
            FWaitMeter.store(false);
            NotifyMeterListener(tables);
            break;
        case TKind::Error:
            qWarning().noquote() << QStringLiteral("console %1 engine (%2): \"%3\" in answer to \"%4\"")
                                        .arg(GetUID(), FusionIP(), o.text.left(200), FSent93.Refused());
            break;
        case TKind::Refused:
            LogRefusal("engine", FRefusal93Logged, o.text);
            break;
        default:
            break;
        }
    });
}

void TAxiaConsoleManager::LogRefusal(const char* what, bool& logged, const QString& why) {
    if (std::exchange(logged, true))
        return;
    qWarning().noquote() << QStringLiteral("console %1 %2: %3; such lines are dropped for this session")
                                .arg(GetUID(), QLatin1String(what), why);
}
