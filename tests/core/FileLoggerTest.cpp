/*
 * Exercises the file logger against a temporary folder and a hand-moved clock. It covers file
 * names built from weekday and hour, the line format, stale and out-of-week files, the debug
 * switch and the Windows-1252 conversion. It also checks lines from many threads, the caps on
 * queued bytes, file size and message length, and close dropping its backlog. `WriterGate` stalls
 * only the writer thread by blocking its clock calls, so the queue fills. Qt warnings are caught
 * by a swapped-in message handler guarded by a mutex, because the writer thread may warn too.
 */
#include "FileLogger.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using lumetra::test::ManualClock;
using lumetra::test::TempWorkDir;

namespace {

class FileLoggerTest : public ::testing::Test {
protected:
    // Fixes the default locale to US English so weekday names in file names come out as "Monday";
    // TearDown puts back the system locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    std::unique_ptr<TFileLogger> make(bool debug) {
        TFileLogger::Options o;
        o.baseDir = dir.path();
        o.clock = clock.fn();
        o.application = QStringLiteral("lumetra");
        // The name is given with a backslash, and the tests expect the files under the folder
        // logs/tcp-host-3003.
        return std::make_unique<TFileLogger>(QStringLiteral("logs\\tcp-host-3003"), QString(), debug, o);
    }

    TempWorkDir dir;
    // Monday 2026-12-14 09:15
    ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(9, 15, 0, 123))};
};

// A missing file reads as empty, so a check against an empty array also passes when no file
// exists.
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
    // Creating the logger writes "Initialisation Logger" first. Each line is day/month/year, time
    // with milliseconds, the application name and the text, ended by CRLF.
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
    // Moving one hour on from 09:16 gives 10:16, so the next line goes to Monday_10H.LOG.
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
        // Setting the modification time to the previous Monday makes this file last week's; the
        // logger starts it afresh instead of appending to it.
        ASSERT_TRUE(
            f.setFileTime(QDateTime(QDate(2026, 12, 7), QTime(9, 30)), QFileDevice::FileModificationTime));
    }
    auto log = make(true);
    log->AddLog(QStringLiteral("this week"));
    log->Flush();
    const QByteArray content = readAll(today);
    EXPECT_FALSE(content.contains("last week"));
    EXPECT_TRUE(content.contains("this week"));
    // Tuesday's file is dated after today in the weekly cycle, so it is taken as old and deleted.
    EXPECT_FALSE(QFileInfo::exists(tomorrow));
}

TEST_F(FileLoggerTest, DebugOffWritesNothingAndCreatesNoFolder) {
    auto log = make(false);
    log->AddLog(QStringLiteral("dropped"));
    log->AddLogF(QStringLiteral("dropped %1"), 42);
    log->Flush();
    QByteArray line;
    // `getLog` finding nothing shows the lines were dropped before they reached any queue.
    EXPECT_FALSE(log->getLog(line));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("logs"))));
}

TEST_F(FileLoggerTest, ConvertsToWindows1252) {
    // é maps to 0xE9 and € to 0x80 in Windows-1252, while the CJK character has no code there and
    // becomes '?'.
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
    // 4 threads times 200 lines plus the initial line make 801 lines, and splitting on '\n' adds
    // one empty tail, for 802.
    EXPECT_EQ(lines.size(), 802); // 801 lines and the empty tail
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith('\r'));
}

namespace {

// A clock that holds the writer thread (never the test's) until opened: the
// queue then fills as it would behind a slow disk.
class WriterGate {
public:
    std::function<QDateTime()> clock(lumetra::test::ManualClock& inner) {
        return [this, &inner] {
            // The test thread's own clock calls pass through, so adding lines never blocks; only
            // the writer thread waits until `open()`.
            if (std::this_thread::get_id() != FTestThread) {
                std::unique_lock<std::mutex> g(FM);
                FCv.wait(g, [this] { return FOpen; });
            }
            return inner.now();
        };
    }
    void open() {
        {
            std::lock_guard<std::mutex> g(FM);
            FOpen = true;
        }
        FCv.notify_all();
    }
    // Opens the gate on destruction so a failed test never leaves the writer thread blocked
    // forever.
    ~WriterGate() { open(); }

private:
    const std::thread::id FTestThread = std::this_thread::get_id();
    std::mutex FM;
    std::condition_variable FCv;
    bool FOpen = false;
};

int CountLines(const QByteArray& content) {
    return int(content.count('\n'));
}

// The logger's writer thread may warn too.
std::mutex gWarningsMutex;
QStringList gWarnings;
void KeepWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> g(gWarningsMutex);
    gWarnings << text;
}
QStringList Warnings() {
    std::lock_guard<std::mutex> g(gWarningsMutex);
    return gWarnings;
}
void ClearWarnings() {
    std::lock_guard<std::mutex> g(gWarningsMutex);
    gWarnings.clear();
}

} // namespace

// Behind a writer that cannot keep up, the queue stops at its cap: the lines
// beyond it are dropped, warned about once, and the log says how many.
TEST_F(FileLoggerTest, FullQueueDropsCountsAndSaysSoOnce) {
    WriterGate gate;
    TFileLogger::Options o;
    o.baseDir = dir.path();
    o.clock = gate.clock(clock);
    o.application = QStringLiteral("lumetra");
    o.maxQueuedBytes = 64 * 1024;
    ClearWarnings();
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
    auto log = std::make_unique<TFileLogger>(QStringLiteral("logs/flood"), QString(), true, o);
    // 5000 lines of about 60 bytes each are well past the 64 kB queue cap, so some must be
    // dropped.
    const int added = 5000; // about 300 kB of lines
    for (int i = 0; i < added; ++i)
        log->AddLogF(QStringLiteral("line %1 of the flood"), i);
    EXPECT_LE(log->QueuedBytes(), o.maxQueuedBytes);
    const qint64 dropped = log->Dropped();
    EXPECT_GT(dropped, 0);
    gate.open();
    ASSERT_TRUE(log->Flush());
    qInstallMessageHandler(previous);
    EXPECT_EQ(Warnings().filter(QStringLiteral("lines are dropped")).size(), 1)
        << Warnings().join('\n').toStdString();

    const QByteArray content = readAll(dir.file(QStringLiteral("logs/flood/Monday_09H.LOG")));
    // Every line is either written or counted, and the gap is in the log.
    EXPECT_EQ(CountLines(content), added + 1 /* initialisation */ - int(dropped) + 1 /* the note */);
    EXPECT_TRUE(content.contains(
        QStringLiteral("[%1 lines dropped: the log could not keep up]").arg(dropped).toLatin1()));
}

// An hourly file stops at its cap, says so once, and a long message is cut.
TEST_F(FileLoggerTest, FileAndMessageSizesAreCapped) {
    TFileLogger::Options o;
    o.baseDir = dir.path();
    o.clock = clock.fn();
    o.application = QStringLiteral("lumetra");
    o.maxFileBytes = 64 * 1024;
    o.maxMessageChars = 100;
    auto log = std::make_unique<TFileLogger>(QStringLiteral("logs/big"), QString(), true, o);
    log->AddLog(QString(70000, QLatin1Char('z')));
    for (int i = 0; i < 2000; ++i)
        log->AddLogF(QStringLiteral("line %1 with some padding to fill the hour"), i);
    ASSERT_TRUE(log->Flush());
    const QString file = dir.file(QStringLiteral("logs/big/Monday_09H.LOG"));
    const QByteArray content = readAll(file);
    // The 200 extra bytes leave room for the "log file full" note past the cap.
    EXPECT_LE(content.size(), o.maxFileBytes + 200);
    EXPECT_EQ(content.count("log file full"), 1);
    // The 70000-character message is cut to its first 100 characters, followed by its original
    // length in brackets.
    EXPECT_TRUE(content.contains(QByteArray(100, 'z') + " [70000 characters]"));
    // Lines refused after the file filled are counted as dropped.
    EXPECT_GT(log->Dropped(), 0);

    // The next hour is a new file, with room again.
    clock.advanceMs(60 * 60 * 1000);
    log->AddLog(QStringLiteral("next hour"));
    ASSERT_TRUE(log->Flush());
    EXPECT_TRUE(readAll(dir.file(QStringLiteral("logs/big/Monday_10H.LOG"))).contains("next hour"));
}

// Closing does not write a backlog out: once it has begun, what is still
// queued is dropped and counted, and later lines are refused.
TEST_F(FileLoggerTest, CloseDropsTheBacklogInsteadOfWritingIt) {
    WriterGate gate;
    TFileLogger::Options o;
    o.baseDir = dir.path();
    o.clock = gate.clock(clock);
    o.application = QStringLiteral("lumetra");
    // With no grace period, closing does not wait for the backlog to drain.
    o.closeGraceMs = 0;
    auto log = std::make_unique<TFileLogger>(QStringLiteral("logs/backlog"), QString(), true, o);
    for (int i = 0; i < 1000; ++i)
        log->AddLogF(QStringLiteral("queued %1"), i);
    // The close runs on its own thread while the writer is still held by the gate; the gate opens
    // only after `Closing()` reports that the close has begun.
    std::thread closer([&] { log->Close(); });
    ASSERT_TRUE(lumetra::test::WaitFor([&] { return log->Closing(); }));
    gate.open();
    closer.join();
    EXPECT_EQ(log->Dropped(), 1001) << "the initial line and the thousand queued ones";
    log->AddLog(QStringLiteral("after the close"));
    // A line added after the close is refused and counted, taking the total from 1001 to 1002.
    EXPECT_EQ(log->Dropped(), 1002);
    // Nothing reached the disk: either no file exists or it is empty, and both read as an empty
    // array.
    EXPECT_EQ(readAll(dir.file(QStringLiteral("logs/backlog/Monday_09H.LOG"))), QByteArray());
}
