/*
 * Checks that `Guarded` runs a callable, returns false when it throws, and reports "context:
 * message" to the failure sink, and that a waiter thread whose work throws reports to its failure
 * callback and to the sink and then finishes. `FailureLog` installs a sink that collects lines
 * under a mutex for as long as it lives.
 */
#include "Guarded.h"
#include "TestSupport.h"
#include "WaiterThread.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace {
// Collects what the failure reporter saw, for as long as the test runs.
class FailureLog {
public:
    FailureLog() {
        lumetra::SetFailureSink([this](const QString& context, const QString& what) {
            std::lock_guard<std::mutex> g(FMutex);
            FLines << context + QStringLiteral(": ") + what;
        });
    }
    // An empty function removes the sink, so later tests do not write into this destroyed object.
    ~FailureLog() { lumetra::SetFailureSink({}); }
    QStringList Lines() const {
        std::lock_guard<std::mutex> g(FMutex);
        return FLines;
    }

private:
    mutable std::mutex FMutex;
    QStringList FLines;
};
} // namespace

TEST(Guarded, ReportsWhatFailedAndWhereAndLetsTheCallerGoOn) {
    FailureLog log;
    EXPECT_TRUE(lumetra::Guarded("quiet work", [] {}));
    EXPECT_FALSE(lumetra::Guarded("driver line", [] { throw std::runtime_error("bad number"); }));
    // A thrown value that is not a std::exception is reported as "non-standard exception".
    EXPECT_FALSE(lumetra::Guarded(QStringLiteral("odd throw"), [] { throw 42; }));
    EXPECT_EQ(log.Lines(), (QStringList{QStringLiteral("driver line: bad number"),
                                        QStringLiteral("odd throw: non-standard exception")}));
}

TEST(Guarded, AWaiterWhoseWorkThrowsTellsItsOwnerAndEnds) {
    FailureLog log;
    std::mutex m;
    QString told;
    tWaiterThread w(QStringLiteral("Poller"));
    w.SetTimeOut(1);
    w.SetOnWork([] { throw std::runtime_error("socket gone"); });
    w.SetOnFailure([&](const QString& what) {
        std::lock_guard<std::mutex> g(m);
        told = what;
    });
    w.Start();
    // The thread finishes on its own after its work throws; without that, the wait would time out.
    ASSERT_TRUE(lumetra::test::WaitFor([&] { return w.IsFinished(); }));
    w.Wait();
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(told, QStringLiteral("socket gone"));
    // The sink line's context names the waiter thread, with its name in quotes.
    EXPECT_TRUE(log.Lines().contains(QStringLiteral("waiter thread \"Poller\": socket gone")));
}
