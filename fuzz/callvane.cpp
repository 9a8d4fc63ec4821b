// One datagram from the phone controller: raw DEFLATE inflated under its cap,
// cut into records, decoded, and applied to the phone lines.
#include "CallvaneLines.h"
#include "CallvaneRecord.h"
#include "FuzzSupport.h"

#include <cstdlib>

using namespace lumetra::callvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Most inputs reach the record decoder only if they inflate; the first
    // byte lets the fuzzer also hand over plain records, deflated here.
    QByteArray datagram(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size) - 1);
    if (data[0] & 1)
        datagram = Deflate(datagram);
    const TParsed parsed = ParseDatagram(datagram);
    if (parsed.records.size() > size_t(kMaxRecordsPerDatagram) || parsed.droppedBytes < 0 ||
        parsed.droppedBytes >= kRecordSize)
        std::abort();
    TCallvaneLines lines;
    (void)lines.Apply(parsed.records);
    for (const auto& line : lines.Lines())
        (void)line;
    for (const TRecord& r : parsed.records) {
        (void)r.lineState.CurrentNumber();
        (void)StripMarkup(r.text);
    }
    return 0;
}
