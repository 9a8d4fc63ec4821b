#pragma once
// Cuts a byte stream into text lines. Pure: no sockets, no threads, so every
// corner of the framing is reached by table tests.
//
// A line ends at CR, LF, CR LF or NUL. Devices differ: consoles end lines with
// CR LF, some nodes with LF alone, terminal tools with CR, and a few embedded
// stacks pad with NUL. A CR LF split over two reads is still one line end.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class TLineFramer {
public:
    enum class TResult {
        Ok,
        // A line grew past the cap. The framer stays failed (everything fed
        // afterwards is ignored) until Reset: the stream can no longer be
        // trusted to be in step, so the owner drops the connection.
        Overlong,
        // The owner called Halt from inside a line callback.
        Halted,
    };

    // maxLineBytes bounds one line without its end. keepEmpty: hand out empty
    // lines too (CR LF counts once, so "\r\n" alone is one empty line).
    explicit TLineFramer(qsizetype maxLineBytes, bool keepEmpty = false)
        : FMaxLineBytes(maxLineBytes), FKeepEmpty(keepEmpty) {}

    // Calls onLine(QByteArray) for each completed line, in order. A partial
    // line is kept for the next call.
    template <class F> TResult Feed(QByteArrayView data, F&& onLine);

    void Reset() {
        FPending.clear();
        FAfterCr = false;
        FFailed = false;
        FHalted = false;
    }
    // Stops the Feed in progress after the current line: a handler that drops
    // its connection must not see the lines that followed on the dead session.
    void Halt() { FHalted = true; }
    bool Failed() const { return FFailed; }
    // Bytes of the line not yet ended.
    qsizetype Pending() const { return FPending.size(); }
    qsizetype MaxLineBytes() const { return FMaxLineBytes; }

private:
    static bool IsEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

    qsizetype FMaxLineBytes;
    bool FKeepEmpty;
    bool FAfterCr = false; // the last byte seen was a CR: a LF right after it is part of that end
    bool FFailed = false;
    bool FHalted = false;
    QByteArray FPending;
};

template <class F> TLineFramer::TResult TLineFramer::Feed(QByteArrayView data, F&& onLine) {
    if (FFailed)
        return TResult::Overlong;
    if (FHalted)
        return TResult::Halted;
    const char* p = data.data();
    const qsizetype n = data.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        // Cheap first test: every line end is a control character.
        if (static_cast<unsigned char>(c) > '\r' || !IsEnd(c))
            continue;
        if (c == '\n' && FAfterCr && i == start && FPending.isEmpty()) {
            // The LF of a CR LF: the line was handed out at the CR.
            FAfterCr = false;
            start = i + 1;
            continue;
        }
        FAfterCr = c == '\r';
        const qsizetype len = i - start;
        if (FPending.size() + len > FMaxLineBytes) {
            FFailed = true;
            FPending.clear();
            return TResult::Overlong;
        }
        QByteArray line;
        if (FPending.isEmpty()) {
            line = QByteArray(p + start, len);
        } else {
            FPending.append(p + start, len);
            line.swap(FPending);
        }
        start = i + 1;
        if (!line.isEmpty() || FKeepEmpty)
            onLine(std::move(line));
        if (FHalted) {
            FPending.clear();
            return TResult::Halted;
        }
    }
    if (start < n) {
        FAfterCr = false;
        if (FPending.size() + (n - start) > FMaxLineBytes) {
            FFailed = true;
            FPending.clear();
            return TResult::Overlong;
        }
        FPending.append(p + start, n - start);
    }
    return TResult::Ok;
}

namespace lumetra::net {
// Lines are ASCII in practice; UTF-8 is accepted and a line that is not valid
// UTF-8 is read as Latin-1, for names typed on devices with an 8-bit code page.
QString DecodeLine(QByteArrayView raw);
} // namespace lumetra::net
