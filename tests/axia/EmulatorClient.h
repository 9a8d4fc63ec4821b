#pragma once
// A line client for the emulator tests. Reads never block the test's thread
// for long: while it waits for lines it pumps Qt events, so that the button
// changes the emulator hands to the UI thread reach the test's handlers.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumetra::test {

class EmulatorClient {
public:
    EmulatorClient() = default;
    ~EmulatorClient();
    EmulatorClient(const EmulatorClient&) = delete;
    EmulatorClient& operator=(const EmulatorClient&) = delete;

    bool Connect(const QString& address, int port);
    void Close();
    bool Send(const QByteArray& line); // LF appended
    // Waits (pumping events) until `count` lines arrived in total; returns all of them.
    QStringList WaitLines(int count, int timeoutMs = 5000);
    // Lines received so far, without waiting.
    QStringList Lines();
    // Sends `line`, then a GET whose answer is known, and returns what came
    // in between (the reply to `line`, possibly nothing).
    QStringList Exchange(const QByteArray& line);

private:
    void Drain();
    int FFd = -1;
    QByteArray FBuffer;
    QStringList FLines;
};

} // namespace lumetra::test
