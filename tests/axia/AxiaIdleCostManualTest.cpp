// Manual measurement, not part of the suite (run with
// --gtest_also_run_disabled_tests --gtest_filter='*IdleCost*'): what a node
// that refuses every connection costs the process over ten seconds.
#include "AxiaXNode.h"
#include "QtPrinters.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {
double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
} // namespace

TEST(AxiaIdleCost, DISABLED_RefusingNodeForTenSeconds) {
    auto driver = std::make_shared<TAxiaXNode>("127.0.11.1"); // nothing listens there
    driver->SetVuMeters(true);
    const double before = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    ASSERT_TRUE(driver->Start());
    QThread::sleep(10);
    EXPECT_FALSE(driver->Connected());
    EXPECT_FALSE(driver->SetGain("", "dst-1", 0.0f));
    driver->Stop();
    const double cpu = CpuSeconds() - before;
    const double share = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
    std::printf("refused peer: %.4f s CPU over %.2f s wall = %.3f %% of one core\n", cpu,
                double(wall.elapsed()) / 1000.0, share);
    RecordProperty("cpu_percent", QString::number(share, 'f', 3).toStdString());
    EXPECT_LT(share, 1.0);
}
