// The telnet session against a small in-test peer: responses matched with
// their command, notifications kept apart, and a device that is down,
// late or gone never holds a caller for the whole time-out.

#include "TelnetConnection.h"
#include "LinePeer.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <mutex>

using lumetra::test::LinePeer;
using lumetra::test::WaitFor;

namespace {

class Notes final : public ICommunicationNotification {
public:
    void onConnected() override { ++connects; }
    void onDisconnected() override { ++disconnects; }
    void onDataReceived(const QStringList& lines) override {
        std::lock_guard<std::mutex> g(m);
        unsolicited << lines.join('|');
    }
    TDataType evaluateDataType(const QString& line) override {
        return line.startsWith('!') ? TDataType::dtAsyncData : TDataType::dtResponseData;
    }
    bool evaluateDataComplete(const QString& line, const IAudioProcessingCommands* pending) override {
        return line.startsWith("OK") || line.startsWith('!') || (pending && pending->checkEOL(line));
    }
    void AsyncEvent(const QStringList& lines) override {
        std::lock_guard<std::mutex> g(m);
        async << lines.join('|');
    }
    QStringList Async() {
        std::lock_guard<std::mutex> g(m);
        return async;
    }
    QStringList Unsolicited() {
        std::lock_guard<std::mutex> g(m);
        return unsolicited;
    }
    std::atomic<int> connects{0}, disconnects{0};

private:
    std::mutex m;
    QStringList async, unsolicited;
};

class Cmd final : public TBasicProcessingCommand {
public:
    explicit Cmd(QString text) : TBasicProcessingCommand(TAudioCommandType::_GET), FText(std::move(text)) {}
    QString getName() const override { return FText; }
    QString getCommand() const override { return FText; }
    bool checkEOL(const QString&) const override { return false; }
    bool interpretResponse() override { return true; }
    QString Text() const { return Response.join('|'); }

private:
    QString FText;
};

class TelnetConnectionTest : public ::testing::Test {
protected:
    const QString host = QStringLiteral("127.0.91.1");
    const int port = 3003;

    void SetUp() override { ASSERT_TRUE(peer.Listen(host, port)); }
    void TearDown() override {
        if (conn)
            conn->Stop();
        peer.Stop();
    }
    void Open(int timeoutMs = 5000, int maxLines = 4096) {
        TTelnetConnection::Options o;
        o.responseTimeoutMs = timeoutMs;
        o.maxLines = maxLines;
        conn = std::make_unique<TTelnetConnection>(
            lumetra::processing::MakeDefaultLineLink(host, port, QStringLiteral("telnet test")), &notes, o);
        conn->Start();
        ASSERT_TRUE(WaitFor([&] { return conn->Connected() && peer.HasClient(); }));
    }

    LinePeer peer;
    Notes notes;
    std::unique_ptr<TTelnetConnection> conn;
};

TEST_F(TelnetConnectionTest, ResponseLinesReachTheirCommandAndNotificationsStayApart) {
    peer.SetHook([](const QString& line) -> QByteArray {
        if (line == "PRESET.LISTID?")
            return "PRE        1 One\r\n!CH1.PRESET.ONAIRID=1\r\n\r\nPRE        2 Two\r\nOK\r\n";
        return {};
    });
    Open();
    Cmd cmd(QStringLiteral("PRESET.LISTID?"));
    EXPECT_TRUE(conn->WriteCommand(cmd));
    EXPECT_EQ(cmd.Text(), QStringLiteral("PRE        1 One|PRE        2 Two|OK"));
    EXPECT_TRUE(WaitFor([&] { return notes.Async() == QStringList{"!CH1.PRESET.ONAIRID=1"}; }));

    // A complete response nobody asked for (a greeting) goes to the owner.
    peer.Send("+Welcome\r\nOK\r\n");
    EXPECT_TRUE(WaitFor([&] { return notes.Unsolicited() == QStringList{"+Welcome|OK"}; }));
}

TEST_F(TelnetConnectionTest, LateAnswerNeverCompletesTheNextCommand) {
    // The first command is answered only after its time-out; the second at once.
    std::atomic<int> asked{0};
    peer.SetHook([&](const QString& line) -> QByteArray {
        if (line == "SLOW?") {
            ++asked;
            return {};
        }
        if (line == "FAST?")
            return "FAST-ANSWER\r\nOK\r\n";
        return {};
    });
    Open(300);
    Cmd slow(QStringLiteral("SLOW?"));
    EXPECT_FALSE(conn->WriteCommand(slow));
    // The session that timed out is replaced; an answer that still comes in
    // belongs to no command.
    ASSERT_TRUE(WaitFor([&] { return peer.Connections() == 2 && conn->Connected(); }));
    peer.Send("SLOW-ANSWER\r\nOK\r\n");
    ASSERT_TRUE(WaitFor([&] { return notes.Unsolicited().contains("SLOW-ANSWER|OK"); }));
    Cmd fast(QStringLiteral("FAST?"));
    EXPECT_TRUE(conn->WriteCommand(fast));
    EXPECT_EQ(fast.Text(), QStringLiteral("FAST-ANSWER|OK"));
    EXPECT_TRUE(slow.Text().isEmpty());
}

TEST_F(TelnetConnectionTest, FailsAtOnceWhenDownAndWhenStopped) {
    Open();
    peer.Stop();
    ASSERT_TRUE(WaitFor([&] { return !conn->Connected(); }));
    QElapsedTimer t;
    t.start();
    Cmd c(QStringLiteral("PRESET.LISTID?"));
    EXPECT_FALSE(conn->WriteCommand(c));
    // Waiting would take the 5-s answer time; the margin is for the host of a
    // virtual machine taking the CPU for a few hundred milliseconds.
    EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(TelnetConnectionTest, StopAndLossEndAWaitingCommand) {
    Open();
    for (bool drop : {true, false}) {
        Cmd c(QStringLiteral("NEVER?"));
        std::atomic<bool> finished{false};
        std::atomic<bool> result{true};
        std::thread caller([&] {
            result = conn->WriteCommand(c);
            finished = true;
        });
        ASSERT_TRUE(peer.WaitForLines([](const QStringList& l) { return l.contains("NEVER?"); }));
        peer.ClearLines();
        QElapsedTimer t;
        t.start();
        if (drop)
            peer.DropClient();
        else
            conn->Stop();
        EXPECT_TRUE(WaitFor([&] { return finished.load(); }, 2000)) << (drop ? "drop" : "stop");
        caller.join();
        EXPECT_FALSE(result.load());
        EXPECT_LT(t.elapsed(), 2000);
        if (drop) {
            ASSERT_TRUE(WaitFor([&] { return conn->Connected() && peer.HasClient(); }));
        }
    }
}

// An answer longer than the bound: its command gets the first lines, the
// rest is dropped up to its end, nothing is sent meanwhile (its answer could
// not be told from the rest), and the session goes on after the end.
TEST_F(TelnetConnectionTest, OverlongAnswerIsCutAndTheSessionGoesOnAfterItsEnd) {
    peer.SetHook([](const QString& line) -> QByteArray {
        if (line == "PRESET.LISTID?")
            return "PRE 1\r\nPRE 2\r\nPRE 3\r\nPRE 4\r\nPRE 5\r\n";
        if (line == "LIC.LIST?")
            return "+VOCO8\r\nOK\r\n";
        return {};
    });
    Open(5000, 3);
    Cmd list(QStringLiteral("PRESET.LISTID?"));
    EXPECT_TRUE(conn->WriteCommand(list));
    EXPECT_EQ(list.Text(), QStringLiteral("PRE 1|PRE 2|PRE 3"));
    ASSERT_TRUE(WaitFor([&] { return conn->Skipping(); }));
    Cmd during(QStringLiteral("LIC.LIST?"));
    EXPECT_FALSE(conn->WriteCommand(during));
    EXPECT_FALSE(peer.Lines().contains(QStringLiteral("LIC.LIST?"))) << "nothing is sent into the flood";

    peer.Send("PRE 6\r\nOK\r\n");
    ASSERT_TRUE(WaitFor([&] { return !conn->Skipping(); }));
    Cmd after(QStringLiteral("LIC.LIST?"));
    EXPECT_TRUE(conn->WriteCommand(after));
    EXPECT_EQ(after.Text(), QStringLiteral("+VOCO8|OK"));
    EXPECT_TRUE(notes.Unsolicited().isEmpty()) << "the rest of the long answer went nowhere";
    EXPECT_EQ(peer.Connections(), 1);
}

} // namespace
