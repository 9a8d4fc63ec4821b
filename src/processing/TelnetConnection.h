#pragma once
// A line-oriented session with a processing device: unsolicited notifications
// are told apart from command responses, and one command at a time is sent
// and matched with its response.
//
// WriteCommand waits for the device, so it is called on a unit's worker
// thread only, never on the UI thread.

#include "LineLink.h"
#include "ProcessingCommand.h"

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class TFileLogger;

enum class TDataType : uint8_t { dtAsyncData = 0, dtResponseData = 1 };

class ICommunicationNotification {
public:
    virtual ~ICommunicationNotification() = default;
    // On the link's thread after each connect.
    virtual void onConnected() = 0;
    // On the link's thread when the connection is lost.
    virtual void onDisconnected() = 0;
    // A complete response that no command was waiting for (a greeting).
    virtual void onDataReceived(const QStringList& lines) = 0;
    virtual TDataType evaluateDataType(const QString& line) = 0;
    // True when `line` ends the collection it was added to; `pending` is the
    // command awaiting its response, or null.
    virtual bool evaluateDataComplete(const QString& line, const IAudioProcessingCommands* pending) = 0;
    // Complete asynchronous lines, on the link's thread: the owner hands what
    // it learns to the UI thread itself.
    virtual void AsyncEvent(const QStringList& lines) = 0;
};

class TTelnetConnection {
public:
    struct Options {
        int responseTimeoutMs = 5000;
        // Lines kept per answer. A command whose answer runs longer gets the
        // first maxLines lines; the rest of that answer, up to its end, is
        // read and dropped without being kept or logged (logged once), and no
        // command is sent meanwhile, since its answer could not be told from
        // the rest. A device cannot make the session grow without bound.
        int maxLines = 4096;
        std::shared_ptr<TFileLogger> log; // optional traffic log
    };

    // `notifier` must outlive Stop.
    TTelnetConnection(ILineLinkPtr link, ICommunicationNotification* notifier, Options options);
    ~TTelnetConnection();

    TTelnetConnection(const TTelnetConnection&) = delete;
    TTelnetConnection& operator=(const TTelnetConnection&) = delete;

    void Start();
    // Gives up a waiting command at once and closes the link.
    void Stop();
    bool Connected() const;
    // The current session: changes at every connect and every loss, so that
    // what was learnt on one connection (a login) is never taken for the next.
    quint64 Session() const;
    // True while the rest of an overlong answer is being dropped.
    bool Skipping() const;

    // Sends the command and waits for its response: true when it arrived in
    // time. Fails at once without a connection, on Stop and when the
    // connection drops while waiting. A command that times out is forgotten
    // and the connection is reset, so that its late answer can never be taken
    // for the response to the next command.
    // With a `session` other than 0, fails at once unless that session is
    // still the current one.
    // `timedOut`, when given, tells a time-out apart from the other failures.
    bool WriteCommand(IAudioProcessingCommands& cmd, quint64 session = 0, bool* timedOut = nullptr);

private:
    void OnLine(const QString& line);
    void OnConnected();
    void OnDisconnected();
    void Log(const QString& s) const;

    ILineLinkPtr FLink;
    ICommunicationNotification* const FNotifier;
    const Options FOptions;

    std::mutex FExchange; // one command exchange at a time
    mutable std::mutex FMutex;
    std::condition_variable FCv;
    IAudioProcessingCommands* FCmd = nullptr; // guarded by FMutex
    quint64 FSerial = 0;                      // of the pending command
    quint64 FCompleted = 0;                   // last serial whose response came
    quint64 FConnectionEpoch = 0;             // bumped on every connect and loss
    bool FSkipping = false;                   // dropping the rest of an overlong answer
    qint64 FSkipped = 0;
    QStringList FData;
    QStringList AsyncData;
    bool FStopped = false;
    bool FOverflowLogged = false;
    std::atomic<bool> FConnected{false};
};
