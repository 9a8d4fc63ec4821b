#include "FileLogger.h"

#include "Guarded.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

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

TFileLogger::TFileLogger(const QString& subDir, const QString& suffix, bool modeDebug, Options options)
    : FLock(MakeNamedLock(QStringLiteral("Lock.Logger"))) {
    FApplication = options.application.isEmpty() ? DefaultApplication() : options.application;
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

    FThread = std::make_unique<tWaiterThread>(QStringLiteral("Logger"), QThread::LowestPriority, false);
    FThread->SetOnWork([this] { WritePass(); });
    FThread->Start();
    AddLog(QStringLiteral("Initialisation Logger"));
}

TFileLogger::~TFileLogger() {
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

void TFileLogger::AddLog(const QString& s) {
    if (!FModeDebug.load())
        return;
    {
        TWriteGuard g(*FLock);
        // The clock is read under the lock so that the queue stays in time order.
        const QDateTime now = FClock();
        const QString line =
            QStringLiteral("%1 | %2 | %3\r\n")
                .arg(now.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss.zzz")), FApplication, s);
        FData.push_back(ToAnsi(line));
        std::lock_guard<std::mutex> f(FFlushMutex);
        ++FPending;
    }
    FThread->Notify();
}

bool TFileLogger::getLog(QByteArray& data) {
    TWriteGuard g(*FLock);
    if (FData.empty())
        return false;
    data = std::move(FData.front());
    FData.pop_front();
    return true;
}

QString TFileLogger::FileNameFor(const QDateTime& when) const {
    const QString stem = QLocale().dayName(when.date().dayOfWeek(), QLocale::LongFormat) + QLatin1Char('_') +
                         when.toString(QStringLiteral("HH"));
    return QDir(FBaseDir).filePath(SubDirName + stem + QLatin1Char('H') + Suffix() + QStringLiteral(".LOG"));
}

void TFileLogger::WritePass() {
    QByteArray line;
    for (;;) {
        bool got = false;
        try {
            got = getLog(line);
            if (got)
                WriteLine(line);
        } catch (...) {
            // A failed line is lost; the others go on.
            lumetra::ReportFailure(QStringLiteral("traffic log writer"));
        }
        if (!got)
            break;
        {
            std::lock_guard<std::mutex> f(FFlushMutex);
            --FPending;
        }
        FFlushCv.notify_all();
    }
}

void TFileLogger::WriteLine(const QByteArray& line) {
    const QDateTime now = FClock();
    const QString name = FileNameFor(now);
    QDir().mkpath(QFileInfo(name).absolutePath());
    {
        QFileInfo info(name);
        // Same weekday and hour, but a week (or more) old: start it afresh.
        if (info.exists() && info.lastModified().date() < now.date())
            QFile::remove(name);
    }
    {
        QFile f(name);
        if (f.open(QIODevice::ReadWrite | QIODevice::Append))
            f.write(line);
    }
    // Tomorrow's file for this hour was written six days ago: clear it now so
    // that it is not appended to tomorrow.
    QFile::remove(FileNameFor(now.addDays(1)));
}

void TFileLogger::Flush() {
    std::unique_lock<std::mutex> lk(FFlushMutex);
    FThread->Notify();
    FFlushCv.wait_for(lk, std::chrono::seconds(10), [this] { return FPending == 0; });
}
