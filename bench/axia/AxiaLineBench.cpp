// LWRP line handling: parsing alone, and parsing plus table updates in the
// xNode driver, for the three kinds of lines a node sends most.
#include "AxiaXNode.h"
#include "Interpretor93.h"

#include <benchmark/benchmark.h>

namespace {

const QString kSrc = QStringLiteral(
    "SRC 12 PSNM:\"Studio A, Mic 2\" FASM:1 RTPE:1 RTPA:\"239.192.4.12\" INGN:0 SHAB:0 NCHN:2 RTPP:240");
const QString kDst =
    QStringLiteral("DST 7 NAME:\"Air Chain 1\" ADDR:\"239.192.4.12\" NCHN:2 LOAD:0 OUGN:-60");
const QString kMtr = QStringLiteral("MTR ICH 12 PEEK:-400:-380 RMS:-500:-480");

void Parse(benchmark::State& state, const QString& line) {
    for (auto _ : state) {
        TInterpretor93 cmd = TInterpretor93::FromCommand(line);
        benchmark::DoNotOptimize(cmd);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Parse_SRC(benchmark::State& s) {
    Parse(s, kSrc);
}
void BM_Parse_DST(benchmark::State& s) {
    Parse(s, kDst);
}
void BM_Parse_MTR(benchmark::State& s) {
    Parse(s, kMtr);
}

// Full handling as on the reader thread: parse, update the tables, and for
// DST raise the switcher event (no listener is registered, as when nothing
// on screen shows the node).
void Handle(benchmark::State& state, const QString& line) {
    auto node = std::make_shared<TAxiaXNode>(QStringLiteral("127.0.0.1"));
    node->ProcessLine(kSrc);
    node->ProcessLine(kDst);
    for (auto _ : state)
        node->ProcessLine(line);
    state.SetItemsProcessed(state.iterations());
}

void BM_Handle_SRC(benchmark::State& s) {
    Handle(s, kSrc);
}
void BM_Handle_DST(benchmark::State& s) {
    Handle(s, kDst);
}
void BM_Handle_MTR(benchmark::State& s) {
    Handle(s, kMtr);
}

// A meter reply as the node sends it: 8 inputs and 8 outputs per request.
void BM_Handle_MeterReply(benchmark::State& state) {
    auto node = std::make_shared<TAxiaXNode>(QStringLiteral("127.0.0.1"));
    QStringList reply{QStringLiteral("BEGIN")};
    for (int i = 1; i <= 8; ++i) {
        node->ProcessLine(QStringLiteral("SRC %1 PSNM:\"In %1\" RTPA:\"239.192.4.%1\"").arg(i));
        node->ProcessLine(QStringLiteral("DST %1 NAME:\"Out %1\" ADDR:\"239.192.5.%1\" OUGN:0").arg(i));
        reply << QStringLiteral("MTR ICH %1 PEEK:-400:-380 RMS:-500:-480").arg(i)
              << QStringLiteral("MTR OCH %1 PEEK:-300:-280 RMS:-400:-380").arg(i);
    }
    reply << QStringLiteral("END");
    for (auto _ : state)
        for (const QString& l : reply)
            node->ProcessLine(l);
    state.SetItemsProcessed(state.iterations() * reply.size());
}

} // namespace

BENCHMARK(BM_Parse_SRC);
BENCHMARK(BM_Parse_DST);
BENCHMARK(BM_Parse_MTR);
BENCHMARK(BM_Handle_SRC);
BENCHMARK(BM_Handle_DST);
BENCHMARK(BM_Handle_MTR);
BENCHMARK(BM_Handle_MeterReply);
BENCHMARK_MAIN();
