#pragma once
// The one way a boundary swallows a failure: it runs the work, and when the
// work throws it logs what failed and where, then lets the caller go on.
// A failure that vanishes without a trace is a studio that misbehaves for no
// reason anyone can find.

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace lumetra {

// Logs the exception `e` (or the one being handled when `e` is null) as a
// failure of `context`. Never throws.
void ReportFailure(const QString& context, std::exception_ptr e = std::current_exception()) noexcept;

// Text of an exception: what() for standard exceptions, a fixed text otherwise.
QString FailureText(std::exception_ptr e);

// Where failures go besides the log (tests watch them). Returns the previous one.
using TFailureSink = std::function<void(const QString& context, const QString& what)>;
TFailureSink SetFailureSink(TFailureSink sink);

// Runs fn(); true when it finished, false when it threw (the failure is logged).
template <typename F> bool Guarded(const QString& context, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        ReportFailure(context);
        return false;
    }
}

// Hot paths name their context by a literal, so the text is built only on failure.
template <typename F> bool Guarded(const char* context, F&& fn) noexcept {
    try {
        std::forward<F>(fn)();
        return true;
    } catch (...) {
        ReportFailure(QString::fromUtf8(context));
        return false;
    }
}

} // namespace lumetra
