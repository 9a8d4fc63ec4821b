#pragma once
// Small fixtures shared by the test binaries.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <mutex>

namespace lumetra::test {

// A working folder that exists for one test and is removed afterwards.
class TempWorkDir {
public:
    TempWorkDir();
    QString path() const { return FDir.path(); }
    QString file(const QString& rel) const { return FDir.filePath(rel); }
    // Writes (creating folders) a file below the working folder.
    void write(const QString& rel, const QByteArray& data) const;
    QByteArray read(const QString& rel) const;

private:
    QTemporaryDir FDir;
};

// A clock tests move by hand.
class ManualClock {
public:
    explicit ManualClock(QDateTime start) : FNow(std::move(start)) {}
    QDateTime now() const {
        std::lock_guard<std::mutex> g(FM);
        return FNow;
    }
    void set(QDateTime t) {
        std::lock_guard<std::mutex> g(FM);
        FNow = std::move(t);
    }
    void advanceMs(qint64 ms) {
        std::lock_guard<std::mutex> g(FM);
        FNow = FNow.addMSecs(ms);
    }
    std::function<QDateTime()> fn() {
        return [this] { return now(); };
    }

private:
    mutable std::mutex FM;
    QDateTime FNow;
};

// Processes Qt events until pred() holds or the time runs out.
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

} // namespace lumetra::test
