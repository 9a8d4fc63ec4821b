#pragma once
// An HTTP GET whose cost the peer cannot choose: the answer's size, the time
// of the whole exchange and the silence between two reads are all capped,
// and another thread can end an exchange at once. The connection is kept for
// the next exchange after a success and dropped after a failure.
//
// One object serves one thread (a unit's worker); only Cancel may be called
// from elsewhere.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <mutex>

class TBoundedHttp {
public:
    struct Limits {
        int connectTimeoutMs = 1000;
        // The longest silence of the peer in the middle of an exchange.
        int readTimeoutMs = 2000;
        // The whole exchange: connecting, request, headers and body.
        int exchangeTimeoutMs = 5000;
        qint64 maxBodyBytes = 1024 * 1024;
        qint64 maxHeaderBytes = 64 * 1024;
    };

    enum class Failure {
        None,
        Transport, // refused, reset, name not found, garbled answer...
        TooLarge,  // the answer (headers or body) passed its cap
        TimedOut,  // the exchange or a read took longer than allowed
        Cancelled, // Cancel was called
    };

    struct Result {
        Failure failure = Failure::None;
        int status = 0; // HTTP status; 0 when none arrived
        QByteArray body;
        QString error; // why it failed, for the log; empty on success
    };

    explicit TBoundedHttp(Limits limits);
    ~TBoundedHttp();
    TBoundedHttp(const TBoundedHttp&) = delete;
    TBoundedHttp& operator=(const TBoundedHttp&) = delete;

    // "http://host:port/path". Only plain HTTP is spoken; redirects are not followed.
    Result Get(const QString& url);
    // Any thread: the exchange in progress ends at once, and every later one
    // fails at once, until Resume.
    void Cancel();
    void Resume();

private:
    struct Handles;
    bool Prepare();
    void Drop();

    const Limits FLimits;
    std::atomic<bool> FCancelled{false};
    std::mutex FMutex; // guards the multi handle against Cancel's wake-up
    Handles* FHandles = nullptr;
};
