// Framing of every line protocol: the same bytes fed at once and in pieces
// must give the same lines, and no line may carry an end or exceed the cap.
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const qsizetype cap = 1 + data[0] * 4;
    const bool keepEmpty = data[1] & 1;
    const qsizetype piece = 1 + (data[1] >> 1);
    const QByteArrayView bytes = lumetra::fuzz::Bytes(data + 2, size - 2);

    auto check = [&](const QByteArray& line) {
        if (line.size() > cap || line.contains('\r') || line.contains('\n') || line.contains('\0'))
            std::abort();
        if (line.isEmpty() && !keepEmpty)
            std::abort();
        (void)lumetra::net::DecodeLine(line);
    };

    QList<QByteArray> whole;
    TLineFramer a(cap, keepEmpty);
    a.Feed(bytes, [&](QByteArray&& line) {
        check(line);
        whole.append(std::move(line));
    });

    QList<QByteArray> pieces;
    TLineFramer b(cap, keepEmpty);
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        b.Feed(bytes.sliced(at, std::min(piece, bytes.size() - at)), [&](QByteArray&& line) {
            check(line);
            pieces.append(std::move(line));
        });

    if (whole != pieces || a.Failed() != b.Failed() || (!a.Failed() && a.Pending() != b.Pending()))
        std::abort();
    return 0;
}
