#pragma once
// Hourly traffic log of one connection: "<sub>/<Weekday>_<hh>H<suffix>.LOG",
// one file per weekday and hour, so about a week of history is kept without
// any clean-up job. Callers never wait for the disk.

#include "NamedLock.h"
#include "WaiterThread.h"

#include <QByteArray>
#include <QDateTime>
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
    // Blocks until every queued line has been written (for tests and shutdown).
    void Flush();

    // Windows-1252 ("ANSI") encoding of a text; unknown characters become '?'.
    static QByteArray ToAnsi(const QString& s);

private:
    void WritePass();
    void WriteLine(const QByteArray& line);

    IReaderWriterLockPtr FLock;
    std::deque<QByteArray> FData;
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
