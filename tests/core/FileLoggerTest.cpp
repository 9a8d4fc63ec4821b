#include "FileLogger.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <gtest/gtest.h>

using lumetra::test::ManualClock;
using lumetra::test::TempWorkDir;

namespace {

class FileLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    std::unique_ptr<TFileLogger> make(bool debug) {
        TFileLogger::Options o;
        o.baseDir = dir.path();
        o.clock = clock.fn();
        o.application = QStringLiteral("lumetra");
        return std::make_unique<TFileLogger>(QStringLiteral("logs\\tcp-host-3003"), QString(), debug, o);
    }

    TempWorkDir dir;
    // Monday 2026-12-14 09:15
    ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(9, 15, 0, 123))};
};

QByteArray readAll(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(FileLoggerTest, NamesFilesByWeekdayAndHourAndFormatsLines) {
    auto log = make(true);
    log->AddLog(QStringLiteral("hello"));
    log->Flush();
    const QString file = dir.file(QStringLiteral("logs/tcp-host-3003/Monday_09H.LOG"));
    ASSERT_TRUE(QFileInfo::exists(file));
    const QByteArray content = readAll(file);
    EXPECT_EQ(content, QByteArray("14/12/2026 09:15:00.123 | lumetra | Initialisation Logger\r\n"
                                  "14/12/2026 09:15:00.123 | lumetra | hello\r\n"));

    // A later line in the same hour is appended to the same file.
    clock.advanceMs(60 * 1000);
    log->AddLog(QStringLiteral("again"));
    log->Flush();
    EXPECT_TRUE(readAll(file).endsWith("09:16:00.123 | lumetra | again\r\n"));

    // A new hour starts a new file.
    clock.advanceMs(60 * 60 * 1000);
    log->AddLog(QStringLiteral("ten"));
    log->Flush();
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("logs/tcp-host-3003/Monday_10H.LOG"))));
}

TEST_F(FileLoggerTest, StaleFileOfSameHourIsStartedAfreshAndTomorrowsIsDeleted) {
    const QString today = dir.file(QStringLiteral("logs/tcp-host-3003/Monday_09H.LOG"));
    const QString tomorrow = dir.file(QStringLiteral("logs/tcp-host-3003/Tuesday_09H.LOG"));
    dir.write(QStringLiteral("logs/tcp-host-3003/Monday_09H.LOG"), "last week\r\n");
    dir.write(QStringLiteral("logs/tcp-host-3003/Tuesday_09H.LOG"), "six days ago\r\n");
    {
        QFile f(today);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime(QDate(2026, 12, 7), QTime(9, 30)), QFileDevice::FileModificationTime));
    }
    auto log = make(true);
    log->AddLog(QStringLiteral("this week"));
    log->Flush();
    const QByteArray content = readAll(today);
    EXPECT_FALSE(content.contains("last week"));
    EXPECT_TRUE(content.contains("this week"));
    EXPECT_FALSE(QFileInfo::exists(tomorrow));
}

TEST_F(FileLoggerTest, DebugOffWritesNothingAndCreatesNoFolder) {
    auto log = make(false);
    log->AddLog(QStringLiteral("dropped"));
    log->AddLogF(QStringLiteral("dropped %1"), 42);
    log->Flush();
    QByteArray line;
    EXPECT_FALSE(log->getLog(line));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("logs"))));
}

TEST_F(FileLoggerTest, ConvertsToWindows1252) {
    EXPECT_EQ(TFileLogger::ToAnsi(QStringLiteral("é€ 日")), QByteArray("\xE9\x80 ?"));
}

TEST_F(FileLoggerTest, ManyThreadsNeverInterleaveLines) {
    auto log = make(true);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                log->AddLogF(QStringLiteral("t%1 line %2"), t, i);
        });
    for (auto& t : ts)
        t.join();
    log->Flush();
    const QList<QByteArray> lines =
        readAll(dir.file(QStringLiteral("logs/tcp-host-3003/Monday_09H.LOG"))).split('\n');
    EXPECT_EQ(lines.size(), 802); // 801 lines and the empty tail
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith('\r'));
}
