#pragma once
// Hourly traffic log of one connection: "<sub>/<Weekday>_<hh>H<suffix>.LOG",
// one file per weekday and hour, so about a week of history is kept without
// any clean-up job. Callers never wait for the disk.
//
// Everything is bounded, since a peer decides how much is logged: the queue
// (lines beyond it are dropped, counted, and said once), each message, and
// each hourly file. The file stays open between lines, and closing the
// logger gives a backlog about a second at most.

#include "NamedLock.h"
#include "WaiterThread.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

class TFileLogger {
public:
    using Clock = std::function<QDateTime()>;

    struct Options {
        // Folder the sub-folder is relative to: the working folder.
        QString baseDir;
        // Wall clock; tests inject their own.
        Clock clock;
        // Program name written in each line; default: the executable's name in lower case.
        QString application;
        // Bytes the queue may hold; a line that does not fit is dropped.
        qsizetype maxQueuedBytes = 4 * 1024 * 1024;
        // Characters of one message; the rest is cut and its length noted.
        qsizetype maxMessageChars = 4096;
        // Bytes one hourly file may reach; later lines of that hour are dropped.
        qint64 maxFileBytes = 16 * 1024 * 1024;
        // How long closing the logger may go on writing a backlog.
        int closeGraceMs = 1000;
    };

    TFileLogger(const QString& subDir, const QString& suffix, bool modeDebug);
    TFileLogger(const QString& subDir, const QString& suffix, bool modeDebug, Options options);
    ~TFileLogger();

    TFileLogger(const TFileLogger&) = delete;
    TFileLogger& operator=(const TFileLogger&) = delete;

    void AddLog(const QString& s);
    template <typename... Args> void AddLogF(const QString& fmt, Args&&... args) {
        if (!ModeDebug())
            return;
        AddLog(fmt.arg(std::forward<Args>(args)...));
    }
    bool getLog(QByteArray& data);

    bool ModeDebug() const { return FModeDebug.load(); }
    void SetModeDebug(bool v) { FModeDebug.store(v); }
    QString Suffix() const;
    void SetSuffix(const QString& s);

    // Full path of the file that a line written at `when` goes to.
    QString FileNameFor(const QDateTime& when) const;
    // Blocks until every queued line has been written or dropped, at most
    // `timeoutMs`; true when the queue is empty.
    bool Flush(int timeoutMs = 10000);
    // Stops the writer: a backlog gets at most `closeGraceMs`, the rest is
    // dropped (and counted), and later lines are dropped. The destructor
    // calls it; safe to call more than once.
    void Close();
    bool Closing() const { return FClosing.load(); }
    // Lines dropped since creation (queue full, file full, closing).
    qint64 Dropped() const { return FDropped.load(); }
    // Bytes waiting in the queue.
    qsizetype QueuedBytes() const;

    // Windows-1252 ("ANSI") encoding of a text; unknown characters become '?'.
    static QByteArray ToAnsi(const QString& s);

private:
    void WritePass();
    // Writes a batch to the file of `now`, opening it first if it is not the
    // open one. Returns the number of lines it had to drop.
    qint64 WriteBatch(const std::deque<QByteArray>& lines, const QDateTime& now);
    bool OpenFor(const QDateTime& now);
    // `noteLater`: the file is told how many at the next write.
    void CountDropped(qint64 n, bool noteLater = true);

    IReaderWriterLockPtr FLock;
    std::deque<QByteArray> FData; // guarded by FLock
    qsizetype FQueuedBytes = 0;   // guarded by FLock
    const qsizetype FMaxQueuedBytes;
    const qsizetype FMaxMessageChars;
    const qint64 FMaxFileBytes;
    const int FCloseGraceMs;
    std::atomic<qint64> FDropped{0};
    std::atomic<qint64> FUnreported{0}; // dropped, not yet noted in the file
    std::atomic<bool> FDropWarned{false};
    std::atomic<bool> FClosing{false};
    // The writer's own: the open file and what it is.
    std::unique_ptr<QFile> FFile;
    QString FFileName;
    bool FFileFullNoted = false;
    std::unique_ptr<tWaiterThread> FThread;
    QString SubDirName;
    mutable std::mutex FSuffixMutex;
    QString FSuffix;
    std::atomic<bool> FModeDebug{false};
    QString FApplication;
    QString FBaseDir;
    Clock FClock;
    std::mutex FFlushMutex;
    std::condition_variable FFlushCv;
    int FPending = 0; // lines queued or being written, guarded by FFlushMutex
};
