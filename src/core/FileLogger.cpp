/*
 * Queues formatted log lines from any thread and lets one low-priority writer thread append them
 * to hourly files, so AddLog never touches the disk. AddLog formats a line under FLock, appends it
 * to FData, raises FQueuedBytes and FPending, then wakes the writer. WritePass swaps the whole
 * queue out and hands it to WriteBatch, which opens the current hour's file through OpenFor, keeps
 * the per-file cap and returns how many lines it lost. FPending, guarded by FFlushMutex, counts
 * lines not yet written or dropped, and Flush waits on it. Close flushes briefly, sets FClosing so
 * later lines and any backlog are dropped, then stops the thread.
 */
#include "FileLogger.h"

#include "Guarded.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// Falls back to a fixed name when there is no application object or the path gives no base name;
// the result is lower-cased in the current locale, so "Studio.bin" gives "studio".
QString DefaultApplication() {
    QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    QString name = QFileInfo(path).completeBaseName();
    if (name.isEmpty())
        name = QStringLiteral("lumetra");
    return QLocale().toLower(name);
}

} // namespace

QByteArray TFileLogger::ToAnsi(const QString& s) {
    // Windows-1252 differs from Latin-1 only in 0x80..0x9F.
    static const char16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray out;
    out.reserve(s.size());
    // Works per UTF-16 unit: ASCII and 0xA0..0xFF pass through as the same byte, e.g. U+00E9
    // becomes byte 0xE9; anything else is searched in the table, where index i stands for byte
    // 0x80+i, and a miss becomes '?', so the output always has s.size() bytes.
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (k80[i] != 0 && k80[i] == u) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

TFileLogger::TFileLogger(const QString& subDir, const QString& suffix, bool modeDebug)
    : TFileLogger(subDir, suffix, modeDebug, Options{}) {}

// Each limit is raised to a floor (1024 queued bytes, 64 characters, 4096 file bytes, no negative
// grace), so a zero or negative option still leaves a usable bound.
TFileLogger::TFileLogger(const QString& subDir, const QString& suffix, bool modeDebug, Options options)
    : FLock(MakeNamedLock(QStringLiteral("Lock.Logger"))),
      FMaxQueuedBytes(std::max<qsizetype>(options.maxQueuedBytes, 1024)),
      FMaxMessageChars(std::max<qsizetype>(options.maxMessageChars, 64)),
      FMaxFileBytes(std::max<qint64>(options.maxFileBytes, 4096)),
      FCloseGraceMs(std::max(options.closeGraceMs, 0)) {
    FApplication = options.application.isEmpty() ? DefaultApplication() : options.application;
    // The sub-folder is made relative and slash-terminated: "\logs\a" becomes "logs/a/", which
    // FileNameFor joins to FBaseDir; an empty one stays empty, so files go straight into FBaseDir.
    QString sub = QDir::fromNativeSeparators(subDir);
    sub.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (sub.startsWith(QLatin1Char('/')))
        sub.remove(0, 1);
    if (!sub.isEmpty() && !sub.endsWith(QLatin1Char('/')))
        sub += QLatin1Char('/');
    SubDirName = sub;
    FSuffix = suffix;
    FModeDebug.store(modeDebug);
    FBaseDir = options.baseDir.isEmpty() ? QDir::currentPath() : options.baseDir;
    FClock = options.clock ? options.clock : [] { return QDateTime::currentDateTime(); };

    // The writer is started before AddLog so that the first line has a thread to drain it; that
    // line is queued only when debug mode is on.
    FThread = std::make_unique<tWaiterThread>(QStringLiteral("Logger"), QThread::LowestPriority, false);
    FThread->SetOnWork([this] { WritePass(); });
    FThread->Start();
    AddLog(QStringLiteral("Initialisation Logger"));
}

// Close stops the writer thread before the file is released, so WritePass is no longer using FFile
// when it is reset.
TFileLogger::~TFileLogger() {
    Close();
    FFile.reset();
}

void TFileLogger::Close() {
    // This early return makes a second call, such as the destructor's after an explicit Close, do
    // nothing.
    if (FClosing.load())
        return;
    // A backlog gets a short grace, never more: a program that is asked to
    // close must not wait for a flood it was logging.
    Flush(FCloseGraceMs);
    // FClosing is set only after the grace, so the writer first drains what it can; from here
    // AddLog drops new lines and WriteBatch gives up the rest.
    FClosing.store(true);
    FThread->Notify();
    FThread->CloseWaiter();
    FThread->Wait();
}

QString TFileLogger::Suffix() const {
    std::lock_guard<std::mutex> g(FSuffixMutex);
    return FSuffix;
}

void TFileLogger::SetSuffix(const QString& s) {
    std::lock_guard<std::mutex> g(FSuffixMutex);
    FSuffix = s;
}

namespace {
QByteArray FormatLine(const QDateTime& now, const QString& application, const QString& message) {
    return TFileLogger::ToAnsi(
        QStringLiteral("%1 | %2 | %3\r\n")
            .arg(now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss.zzz")), application, message));
}
} // namespace

void TFileLogger::AddLog(const QString& s) {
    if (!FModeDebug.load())
        return;
    // Example: with maxMessageChars 64, a 100-character message keeps its first 64 characters
    // followed by " [100 characters]".
    const QString message = s.size() > FMaxMessageChars
                                ? s.left(FMaxMessageChars) + QStringLiteral(" [%1 characters]").arg(s.size())
                                : s;
    bool dropped = false;
    {
        TWriteGuard g(*FLock);
        // The first test rejects before any formatting once the queue is at its cap; the second
        // catches a line that would overflow it, e.g. with a 4 MiB cap and 10 bytes of room, a
        // 40-byte line is dropped.
        if (FClosing.load() || FQueuedBytes >= FMaxQueuedBytes) {
            dropped = true;
        } else {
            // The clock is read under the lock so that the queue stays in time order.
            QByteArray line = FormatLine(FClock(), FApplication, message);
            if (FQueuedBytes + line.size() > FMaxQueuedBytes) {
                dropped = true;
            } else {
                FQueuedBytes += line.size();
                FData.push_back(std::move(line));
                // FPending rises while FLock is still held, so the writer cannot swap this line
                // out and count it down before it has been counted up.
                std::lock_guard<std::mutex> f(FFlushMutex);
                ++FPending;
            }
        }
    }
    if (dropped) {
        CountDropped(1);
        return;
    }
    FThread->Notify();
}

void TFileLogger::CountDropped(qint64 n, bool noteLater) {
    if (n <= 0)
        return;
    // With noteLater, the lines also go into FUnreported, which the next WriteBatch writes as a
    // note; lines refused by the file cap pass false, because that file already carries its own
    // full note.
    FDropped.fetch_add(n);
    if (noteLater)
        FUnreported.fetch_add(n);
    // Lines dropped at the close are the backlog it gave up on, as it should.
    if (!FClosing.load() && !FDropWarned.exchange(true))
        qWarning().noquote() << "traffic log" << SubDirName
                             << "cannot keep up or is full: lines are dropped (the log notes how many)";
}

qsizetype TFileLogger::QueuedBytes() const {
    TWriteGuard g(*FLock);
    return FQueuedBytes;
}

// Takes the oldest line off the queue for a caller that drains it itself, and counts it as done
// for Flush.
bool TFileLogger::getLog(QByteArray& data) {
    {
        TWriteGuard g(*FLock);
        if (FData.empty())
            return false;
        data = std::move(FData.front());
        FData.pop_front();
        FQueuedBytes -= data.size();
    }
    std::lock_guard<std::mutex> f(FFlushMutex);
    --FPending;
    FFlushCv.notify_all();
    return true;
}

// The name depends only on the weekday and hour, e.g. a Monday at 14:xx with suffix "_A" gives
// "<base>/<sub>Monday_14H_A.LOG" in an English locale, so the same file comes round again each
// week.
QString TFileLogger::FileNameFor(const QDateTime& when) const {
    const QString stem = QLocale().dayName(when.date().dayOfWeek(), QLocale::LongFormat) + QLatin1Char('_') +
                         when.toString(QStringLiteral("HH"));
    return QDir(FBaseDir).filePath(SubDirName + stem + QLatin1Char('H') + Suffix() + QStringLiteral(".LOG"));
}

void TFileLogger::WritePass() {
    // Loops until a swap finds the queue empty, so lines added while a batch is being written are
    // picked up in the same pass; FQueuedBytes is zeroed at the swap, which gives callers queue
    // room again while the batch is still being written.
    for (;;) {
        std::deque<QByteArray> batch;
        {
            TWriteGuard g(*FLock);
            batch.swap(FData);
            FQueuedBytes = 0;
        }
        if (batch.empty())
            break;
        qint64 dropped = 0;
        // An exception while writing drops the whole batch and the open file, so the next batch
        // reopens it; FPending is still lowered below so that Flush is not left waiting.
        try {
            dropped = WriteBatch(batch, FClock());
        } catch (...) {
            // The batch is lost; the next one goes on.
            dropped = qint64(batch.size());
            FFile.reset();
            lumetra::ReportFailure(QStringLiteral("traffic log writer"));
        }
        CountDropped(dropped);
        {
            std::lock_guard<std::mutex> f(FFlushMutex);
            // The batch's lines count as done whether they were written or dropped.
            FPending -= int(batch.size());
        }
        FFlushCv.notify_all();
    }
}

bool TFileLogger::OpenFor(const QDateTime& now) {
    const QString name = FileNameFor(now);
    // The open file is reused only while the hour's name is unchanged and the file still exists; a
    // file removed from outside is created again.
    if (FFile && FFileName == name && QFileInfo::exists(name))
        return true;
    FFile.reset();
    QDir().mkpath(QFileInfo(name).absolutePath());
    {
        QFileInfo info(name);
        // Same weekday and hour, but a week (or more) old: start it afresh.
        if (info.exists() && info.lastModified().date() < now.date())
            QFile::remove(name);
    }
    auto f = std::make_unique<QFile>(name);
    // On failure FFile stays empty and WriteBatch drops the whole batch.
    if (!f->open(QIODevice::ReadWrite | QIODevice::Append))
        return false;
    FFileName = name;
    // A new file starts with no full note, so the cap and the note about dropped lines apply to it
    // afresh.
    FFileFullNoted = false;
    FFile = std::move(f);
    // Tomorrow's file for this hour was written six days ago: clear it now so
    // that it is not appended to tomorrow.
    QFile::remove(FileNameFor(now.addDays(1)));
    return true;
}

// Lines are gathered in `out` and written in chunks of about 256 KiB, with `size` checked against
// FMaxFileBytes. Example: cap 4096, file at 4000 bytes, 50-byte lines: the first goes in (4050),
// the second would reach 4100, so it is refused, the full note is added once, and it and each
// later line count in `full`.
qint64 TFileLogger::WriteBatch(const std::deque<QByteArray>& lines, const QDateTime& now) {
    // Closing: the backlog is given up, notes about it included.
    if (FClosing.load())
        return qint64(lines.size());
    if (!OpenFor(now))
        return qint64(lines.size());
    qint64 size = FFile->size();
    qint64 dropped = 0;
    qint64 inOut = 0; // lines gathered in `out`, not yet written
    QByteArray out;
    const auto note = [&](const QString& message) { out += FormatLine(now, FApplication, message); };
    const auto writeOut = [&] {
        if (out.isEmpty())
            return true;
        if (FFile->write(out) != out.size()) {
            // Disk full or the like: these lines are lost; the file is opened
            // afresh for the next batch.
            dropped += inOut;
            FFile.reset();
            return false;
        }
        size += out.size();
        out.clear();
        inOut = 0;
        return true;
    };
    // A full file has said so already; its note waits for the next file.
    if (!FFileFullNoted) {
        // exchange(0) takes the whole count, so each dropped line is reported in one note only.
        if (const qint64 gone = FUnreported.exchange(0); gone > 0)
            note(QStringLiteral("[%1 lines dropped: the log could not keep up]").arg(gone));
    }
    qint64 full = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // A Close that starts during a batch drops the remaining lines, this one included.
        if (FClosing.load()) {
            dropped += qint64(lines.size() - i);
            break;
        }
        if (size + out.size() + line.size() > FMaxFileBytes) {
            if (!FFileFullNoted) {
                FFileFullNoted = true;
                note(QStringLiteral("[log file full at %1 bytes: the rest of this hour is dropped]")
                         .arg(FMaxFileBytes));
            }
            full += 1;
            continue;
        }
        out += line;
        ++inOut;
        // When a chunk fails, writeOut has already added the lines in `out`, the current one among
        // them, to `dropped`; the lines after i are added here.
        if (out.size() >= 256 * 1024 && !writeOut()) {
            CountDropped(full, false);
            return dropped + qint64(lines.size() - i - 1);
        }
    }
    // The last partial chunk is written and, only if that worked, flushed so that the lines reach
    // the file.
    if (writeOut())
        FFile->flush();
    CountDropped(full, false);
    return dropped;
}

// Wakes the writer, then waits until FPending reaches 0; wait_for releases FFlushMutex while
// waiting, so the writer can lower FPending. Returns false when the time runs out, as with Close's
// default grace of 1000 ms.
bool TFileLogger::Flush(int timeoutMs) {
    std::unique_lock<std::mutex> lk(FFlushMutex);
    FThread->Notify();
    return FFlushCv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return FPending == 0; });
}
