/*
 * Turns any exception into a text, writes it to the Qt warning log and passes it to an optional
 * process-wide sink, which SetFailureSink swaps under a mutex.
 */
#include "Guarded.h"

#include <QDebug>
#include <cstdio>
#include <mutex>

namespace lumetra {

namespace {
std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}
TFailureSink& Sink() {
    static TFailureSink s;
    return s;
}
} // namespace

QString FailureText(std::exception_ptr e) {
    if (!e)
        return QStringLiteral("unknown failure");
    // Rethrowing is the only way to look inside an exception_ptr; what() is checked before the
    // thrown-string forms.
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromLocal8Bit(ex.what());
    } catch (const QString& s) {
        return s;
    } catch (const char* s) {
        return QString::fromLocal8Bit(s);
    } catch (...) {
        return QStringLiteral("non-standard exception");
    }
}

// The sink is copied under the mutex and called outside it, so a sink that calls SetFailureSink or
// reports a failure itself does not deadlock.
void ReportFailure(const QString& context, std::exception_ptr e) noexcept {
    try {
        const QString what = FailureText(e);
        qWarning().noquote() << context << "failed:" << what;
        TFailureSink sink;
        {
            std::lock_guard<std::mutex> g(SinkMutex());
            sink = Sink();
        }
        if (sink)
            sink(context, what);
    } catch (...) {
        // The log itself failed (memory): the bare minimum still reaches stderr.
        std::fputs("lumetra: a failure could not be logged\n", stderr);
    }
}

TFailureSink SetFailureSink(TFailureSink sink) {
    std::lock_guard<std::mutex> g(SinkMutex());
    return std::exchange(Sink(), std::move(sink));
}

} // namespace lumetra
