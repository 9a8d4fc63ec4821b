/*
 * Writes each connection's lines, when the program-wide switch is on, to an optional sink or else
 * to a lazily created file logger, after cutting, masking and flattening them. The switch is a
 * lone atomic flag read on every call, so a disabled log returns before any copying. The sink and
 * the file share one mutex-guarded target that is never freed.
 */
#include "TrafficLog.h"

#include "FileLogger.h"

#include <QRegularExpression>
#include <atomic>
#include <memory>
#include <mutex>

namespace lumetra {

namespace {
// Relaxed order is enough: the flag publishes no other data, so a line logged just before or after
// a switch is harmless.
std::atomic<bool> gEnabled{false};

struct Target {
    std::mutex mutex;
    TTrafficSink sink;
    std::unique_ptr<TFileLogger> file;
};

Target& Out() {
    // Kept for the life of the process: connections may log while it winds down.
    static Target* t = new Target;
    return *t;
}

// A logged line is cut here: a peer's 100 MB line must not become a 100 MB log entry.
constexpr qsizetype kMaxLoggedBytes = 4096;
} // namespace

void SetTrafficLogEnabled(bool on) {
    gEnabled.store(on, std::memory_order_relaxed);
}

bool TrafficLogEnabled() {
    return gEnabled.load(std::memory_order_relaxed);
}

// For example, "LOGIN admin pw1" becomes "LOGIN ****", and "password=abc, user=x" becomes
// "password=****, user=x"; a quoted value such as token: "a b" is masked whole.
QByteArray MaskSecrets(const QByteArray& line) {
    static const QRegularExpression login(QStringLiteral("^(\\s*LOGIN\\s+)(\\S.*)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression named(
        QStringLiteral("(\\b\\w*(?:pass|pwd|secret|token)\\w*\\s*[:=]\\s*)(\"[^\"]*\"|[^\\s,]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromUtf8(line);
    text.replace(login, QStringLiteral("\\1****"));
    text.replace(named, QStringLiteral("\\1****"));
    return text.toUtf8();
}

void TrafficLog(const QString& connection, char direction, const QByteArray& line, const TTrafficMask& mask) {
    if (!TrafficLogEnabled())
        return;
    // The line is cut before masking, so the mask never sees more than 4096 bytes; a 10000-byte
    // line ends as its masked first 4096 bytes plus " [10000 bytes]".
    QByteArray shown = line.size() > kMaxLoggedBytes ? line.left(kMaxLoggedBytes) : line;
    shown = mask ? mask(shown) : MaskSecrets(shown);
    if (line.size() > kMaxLoggedBytes)
        shown += " [" + QByteArray::number(line.size()) + " bytes]";
    // Control characters would break the one-line-per-entry layout.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '.';
    const QString text =
        connection + QLatin1Char(' ') + QLatin1Char(direction) + QLatin1Char(' ') + QString::fromUtf8(shown);
    Target& t = Out();
    // One lock covers the sink and the file, so lines from different threads are never interleaved
    // within an entry, and a sink swap cannot race a write.
    std::lock_guard<std::mutex> g(t.mutex);
    if (t.sink) {
        t.sink(text);
        return;
    }
    // The file logger is created on the first line logged while no sink is set, so a run whose log
    // stays off never opens one.
    if (!t.file)
        t.file = std::make_unique<TFileLogger>(QStringLiteral("logs/traffic"), QString(), true);
    t.file->AddLog(text);
}

void SetTrafficSink(TTrafficSink sink) {
    Target& t = Out();
    std::lock_guard<std::mutex> g(t.mutex);
    t.sink = std::move(sink);
}

} // namespace lumetra
