/*
 * Runs one request at a time over a line link and pairs each response with the command that sent
 * it. Link callbacks feed lines into state guarded by FMutex, while WriteCommand, serialised by
 * FExchange, sends a command and waits on FCv until OnLine marks it completed, the session
 * changes, Stop runs or the timeout passes. Each connect or loss bumps the connection epoch, so a
 * caller holding an older Session value is refused. Completed async lines and unsolicited
 * responses go to the notifier after the lock is released.
 */
#include "TelnetConnection.h"

#include "FileLogger.h"

#include <QElapsedTimer>
#include <QtDebug>
#include <chrono>
#include <exception>

TTelnetConnection::TTelnetConnection(ILineLinkPtr link, ICommunicationNotification* notifier, Options options)
    : FLink(std::move(link)), FNotifier(notifier), FOptions(std::move(options)) {}

TTelnetConnection::~TTelnetConnection() {
    Stop();
}

void TTelnetConnection::Start() {
    {
        std::lock_guard<std::mutex> g(FMutex);
        // Cleared before the link starts, so lines that arrive at once are not dropped by OnLine.
        FStopped = false;
    }
    ILineLink::Handlers h;
    h.onLine = [this](const QString& line) { OnLine(line); };
    h.onConnected = [this] { OnConnected(); };
    h.onDisconnected = [this] { OnDisconnected(); };
    FLink->Start(std::move(h));
}

void TTelnetConnection::Stop() {
    {
        std::lock_guard<std::mutex> g(FMutex);
        FStopped = true;
        // Together with FStopped, clearing FCmd and notifying makes a waiting WriteCommand return
        // as aborted.
        FCmd = nullptr;
    }
    FCv.notify_all();
    FLink->Stop();
    // Set false here as well, so Connected reports false even when the link raised no disconnect.
    FConnected.store(false);
}

bool TTelnetConnection::Connected() const {
    return FConnected.load() && FLink->Connected();
}

quint64 TTelnetConnection::Session() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FConnectionEpoch;
}

bool TTelnetConnection::Skipping() const {
    std::lock_guard<std::mutex> g(FMutex);
    return FSkipping;
}

void TTelnetConnection::Log(const QString& s) const {
    if (FOptions.log)
        FOptions.log->AddLog(s);
}

void TTelnetConnection::OnConnected() {
    {
        std::lock_guard<std::mutex> g(FMutex);
        // A new epoch makes WriteCommand refuse callers that still hold the previous session.
        ++FConnectionEpoch;
        FData.clear();
        AsyncData.clear();
        FSkipping = false;
        FSkipped = 0;
    }
    FConnected.store(true);
    Log(QStringLiteral("Connected"));
    FNotifier->onConnected();
}

void TTelnetConnection::OnDisconnected() {
    // The link reports every failed attempt as well; only a loss counts.
    if (!FConnected.exchange(false))
        return;
    {
        std::lock_guard<std::mutex> g(FMutex);
        ++FConnectionEpoch;
        // Bumping the epoch wakes any waiting WriteCommand, which then logs the command as
        // Aborted.
        FCmd = nullptr;
        FData.clear();
        AsyncData.clear();
        FSkipping = false;
    }
    FCv.notify_all();
    Log(QStringLiteral("Disconnected"));
    FNotifier->onDisconnected();
}

void TTelnetConnection::OnLine(const QString& line) {
    if (line.isEmpty())
        return;
    QStringList asyncDone;
    QStringList unsolicited;
    bool overflow = false;
    qint64 skippedDone = -1;
    {
        std::lock_guard<std::mutex> g(FMutex);
        if (FStopped)
            return;
        // The notifier classifies each line while FMutex is held, so it must not call methods of
        // this connection that lock FMutex.
        const TDataType type = FNotifier->evaluateDataType(line);
        if (type == TDataType::dtAsyncData) {
            AsyncData.append(line);
            // Async lines gather until the notifier marks one complete; once there are more than
            // maxLines, the partial event is dropped.
            if (FNotifier->evaluateDataComplete(line, FCmd)) {
                asyncDone.swap(AsyncData);
            } else if (AsyncData.size() > FOptions.maxLines) {
                AsyncData.clear();
                overflow = true;
            }
        } else if (type == TDataType::dtResponseData && FSkipping) {
            ++FSkipped;
            // Checked without a command, since the overlong answer belongs to no waiting one.
            if (FNotifier->evaluateDataComplete(line, nullptr)) {
                FSkipping = false;
                skippedDone = FSkipped;
                FSkipped = 0;
                FCv.notify_all();
            }
            // Neither kept nor logged line by line: an endless answer must
            // not become an endless log.
            if (skippedDone < 0)
                return;
        } else if (type == TDataType::dtResponseData) {
            FData.append(line);
            if (FNotifier->evaluateDataComplete(line, FCmd)) {
                if (FCmd) {
                    FCmd->SetData(FData);
                    FCmd = nullptr;
                    // Records the waiting command's serial as answered; WriteCommand compares it
                    // with its own serial.
                    FCompleted = FSerial;
                    FData.clear();
                    FCv.notify_all();
                } else {
                    // A complete response with no command waiting goes to onDataReceived after the
                    // lock is released.
                    unsolicited.swap(FData);
                }
            } else if (FData.size() >= FOptions.maxLines) {
                // The waiting command gets what fits; the rest of this answer
                // is read up to its end and dropped.
                if (FCmd) {
                    FCmd->SetData(FData);
                    FCmd = nullptr;
                    FCompleted = FSerial;
                    FCv.notify_all();
                }
                FData.clear();
                FSkipping = true;
                FSkipped = 0;
                overflow = true;
            }
        }
        // The overflow warning is logged once per connection object, since no method here resets
        // FOverflowLogged.
        if (overflow && FOverflowLogged)
            overflow = false;
        else if (overflow)
            FOverflowLogged = true;
    }
    if (skippedDone >= 0) {
        Log(QStringLiteral("End of an overlong answer: %1 lines dropped").arg(skippedDone));
        return;
    }
    Log(QStringLiteral("   < ") + line);
    if (overflow) {
        qWarning() << "processing: an answer longer than" << FOptions.maxLines
                   << "lines: the rest of it is dropped";
        Log(QStringLiteral("Answer longer than %1 lines: the rest of it is dropped").arg(FOptions.maxLines));
    }
    if (!asyncDone.isEmpty())
        FNotifier->AsyncEvent(asyncDone);
    if (!unsolicited.isEmpty())
        FNotifier->onDataReceived(unsolicited);
}

bool TTelnetConnection::WriteCommand(IAudioProcessingCommands& cmd, quint64 session, bool* timedOutOut) {
    if (timedOutOut)
        *timedOutOut = false;
    // FExchange keeps a second caller out until this exchange ends, so FCmd refers to one command
    // at a time.
    std::lock_guard<std::mutex> exchange(FExchange);
    QElapsedTimer watch;
    watch.start();
    const QString logText = cmd.getLogText();
    std::unique_lock<std::mutex> g(FMutex);
    // A session of 0 skips the epoch check; any other value must match the current connection.
    if (FStopped || !FConnected.load() || (session != 0 && session != FConnectionEpoch))
        return false;
    if (FSkipping) {
        // Its answer could not be told from the rest of the overlong one.
        g.unlock();
        Log(QStringLiteral("Command %1 not sent: the device is still sending an overlong answer")
                .arg(logText));
        return false;
    }
    // Each send gets a fresh serial, so a completion recorded for an earlier command cannot match
    // it.
    const quint64 serial = ++FSerial;
    const quint64 epoch = FConnectionEpoch;
    FCmd = &cmd;
    FData.clear();
    g.unlock();

    Log(QStringLiteral(" > ") + logText);
    bool sent = false;
    try {
        // Sent without FMutex held, so OnLine can take lines while the link writes.
        sent = FLink->Send(cmd.getCommand());
    } catch (const std::exception& e) {
        Log(QStringLiteral("Send failed: ") + QString::fromUtf8(e.what()));
    }
    g.lock();
    if (!sent) {
        // Cleared only if it still points to this command; a disconnect or Stop may already have
        // reset it.
        if (FCmd == &cmd)
            FCmd = nullptr;
        return false;
    }
    const bool done = FCv.wait_for(g, std::chrono::milliseconds(FOptions.responseTimeoutMs), [&] {
        return FCompleted == serial || FStopped || FConnectionEpoch != epoch;
    });
    // Judged by serial rather than by done: a stop or reconnect ends the wait with done true but
    // unanswered.
    const bool answered = FCompleted == serial;
    if (FCmd == &cmd)
        FCmd = nullptr;
    const bool timedOut = !done;
    g.unlock();

    // For example, 1234 ms elapsed is logged as 1.234 secs.
    const double secs = double(watch.elapsed()) / 1000.0;
    if (answered) {
        Log(QStringLiteral("Response %1 in %2 secs").arg(logText).arg(secs, 0, 'f', 3));
        return true;
    }
    Log(QStringLiteral("Command %1 %2 in %3 secs")
            .arg(timedOut ? QStringLiteral("Timeout") : QStringLiteral("Aborted"), logText)
            .arg(secs, 0, 'f', 3));
    if (timedOutOut)
        *timedOutOut = timedOut;
    if (timedOut) {
        // The device may still answer this command later; on a line protocol
        // without request ids that answer would be taken for the next
        // command's. A new session starts clean.
        FLink->Reset();
    }
    return false;
}
