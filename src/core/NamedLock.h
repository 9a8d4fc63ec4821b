#pragma once
// A named, re-entrant exclusive lock. The name exists for diagnostics (a hung
// writer can be identified by the lock it is waiting on).

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class IReaderWriterLock {
public:
    virtual ~IReaderWriterLock() = default;
    virtual void BeginWrite() = 0;
    virtual void EndWrite() = 0;
    virtual bool isLocked() const = 0;
    virtual QString Name() const = 0;
    virtual void SetTimeOut(int value) = 0;
};

class TLightWeightLock final : public IReaderWriterLock {
public:
    explicit TLightWeightLock(QString name);
    void BeginWrite() override;
    void EndWrite() override;
    bool isLocked() const override { return FDepth.load(std::memory_order_acquire) > 0; }
    QString Name() const override { return FName; }
    // Kept for interface compatibility: locking never times out.
    void SetTimeOut(int value) override { FTimeOut.store(value, std::memory_order_relaxed); }
    int TimeOut() const { return FTimeOut.load(std::memory_order_relaxed); }

    // Lets the lock be used with std::lock_guard / std::unique_lock.
    void lock() { BeginWrite(); }
    void unlock() { EndWrite(); }

private:
    std::recursive_mutex FLock;
    const QString FName;
    std::atomic<int> FTimeOut{1};
    std::atomic<int> FDepth{0};
};

using IReaderWriterLockPtr = std::shared_ptr<IReaderWriterLock>;

inline IReaderWriterLockPtr MakeNamedLock(const QString& name) {
    return std::make_shared<TLightWeightLock>(name);
}

// RAII guard over the interface, for code that only holds an IReaderWriterLock.
class TWriteGuard {
public:
    explicit TWriteGuard(IReaderWriterLock& l) : FLock(l) { FLock.BeginWrite(); }
    ~TWriteGuard() { FLock.EndWrite(); }
    TWriteGuard(const TWriteGuard&) = delete;
    TWriteGuard& operator=(const TWriteGuard&) = delete;

private:
    IReaderWriterLock& FLock;
};
