// The reader, PPM and UI threads all busy at once against a chatty console:
// run under ThreadSanitizer, this is the test that shows the shared model is
// guarded.
#include "AxiaConsoleKinds.h"
#include "ConsoleTestSupport.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace lumetra::test;

namespace {
QByteArray SurfaceBurst(int round) {
    QByteArray b;
    b += "EVENT mon cr_mute=" + QByteArray(round % 2 ? "MUTED" : "NORMAL") +
         ", tt_st=" + (round % 3 ? "ON" : "OFF") + "\r\n";
    b += "INDI AppControl ShowProfList=%BeginEncap%\r\n<list>\r\n";
    for (int p = 0; p < 4; ++p)
        b += "<profile><id>" + QByteArray::number(p + round % 3) + "</id><name>P" + QByteArray::number(p) +
             "</name></profile>\r\n";
    b += "</list>\r\n%EndEncap%\r\n";
    b += "EVENT AppControl ShowProfID=" + QByteArray::number(round % 4) + ", ShowProfName=P" +
         QByteArray::number(round % 4) + "\r\n";
    for (int s = 1; s <= 4; ++s)
        b += "EVENT VMIX.SUB#" + QByteArray::number(s) + ".IN#" + QByteArray::number(round % 5 + 1) +
             " State=" + (round % 2 ? "ON" : "OFF") + ", Gain=-" + QByteArray::number(round % 200) + "\r\n";
    b += "INDI FaCH#" + QByteArray::number(round % 65) +
         " src_list=%BeginEncap%\r\n<list><s><id>1</id><name>A</name>"
         "<lwch>1</lwch></s><s><id>2</id><name>B</name><lwch>2</lwch></s></list>\r\n%EndEncap%\r\n";
    return b;
}
} // namespace

TEST(ConsoleStress, ReaderPollerAndUiThreadsShareTheModel) {
    ConsolePeer peer;
    ASSERT_TRUE(peer.Listen("127.0.42.1"));
    peer.surface.SetHook([](const QString& line) -> QByteArray {
        if (!line.startsWith("GET FaCH#"))
            return {};
        // Takes the fader number from after the 9 characters of "GET FaCH#" up to the next space:
        // "GET FaCH#12 src_id, ..." gives "12".
        const QByteArray n = line.mid(9, line.indexOf(' ', 9) - 9).toLatin1();
        // The source name carries a comma inside quotes, and Asg_PREV is ON for odd faders only.
        // This keeps the preview state changing.
        return "EVENT FaCH#" + n + " src_id=3, src_name=\"Mic, " + n +
               "\", src_lwch=101, Fader_Gain=-10.5, " + "Asg_PREV=" + (n.toInt() % 2 ? "ON" : "OFF") +
               ", talkback=OFF, ON_State=ON\r\n";
    });
    // Every SRC and every MTR ICH gets a 64-line block, so the engine side keeps the reader busy
    // as well.
    peer.engine.SetHook([](const QString& line) -> QByteArray {
        QByteArray b;
        if (line == "SRC") {
            b += "BEGIN\r\n";
            for (int s = 1; s <= 64; ++s)
                b += "SRC " + QByteArray::number(s) + " PSNM:\"S" + QByteArray::number(s) +
                     "\" RTPA:\"239.192.0." + QByteArray::number(s) + "\"\r\n";
            b += "END\r\n";
        } else if (line == "MTR ICH") {
            b += "BEGIN\r\n";
            for (int s = 1; s <= 64; ++s)
                b += "MTR ICH " + QByteArray::number(s) + " PEEK:-" + QByteArray::number(s * 10) +
                     ":-100 RMS:-1:-1\r\n";
            b += "END\r\n";
        }
        return b;
    });

    TempWorkDir dir;
    auto console = std::make_shared<TPowerStationManager>();
    console->SetUID("desk");
    dir.write("setup/desk.json", R"({"name":"Stress","ip":"127.0.42.1"})");
    ASSERT_TRUE(console->LoadFromJSON(dir.file("setup/desk.json")));
    auto recorder = std::make_shared<ConsoleRecorder>();
    console->RegisterEventListener(recorder);
    // Registers faders 0, 4, ..., 60 for polling.
    for (int n = 0; n < 16; ++n)
        console->AddChannelRegistered(n * 4);
    console->SetVuMeters(true);
    ASSERT_TRUE(console->Start());
    ASSERT_TRUE(peer.surface.WaitForLines([](const QStringList& l) { return l.size() >= 164; }));

    std::atomic<bool> stop{false};
    // Sends a burst about every 2 ms until the UI loop finishes.
    std::thread pusher([&] {
        for (int round = 0; !stop.load(); ++round) {
            peer.surface.Send(SurfaceBurst(round));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    QElapsedTimer t;
    t.start();
    int round = 0;
    int restarts = 0;
    while (t.elapsed() < 3000) {
        ++round;
        // round % 65 reaches every fader index, 0 to 64.
        console->SetChannelGain(round % 65, -float(round % 100) / 4.0f);
        console->SetVMIX("1", "2", round % 2 ? seON : seOFF, -6.0f);
        TVMix v;
        console->GetVMIX("1", QString::number(round % 5 + 1), v);
        const auto profiles = console->GetProfiles();
        if (!profiles.isEmpty())
            console->SetProfileName(profiles.firstKey());
        console->GetActiveProfile();
        console->SetConsoleSource(round % 65, 1);
        // Every 7th round the registration is rebuilt while the poller may be reading it.
        if (round % 7 == 0) {
            console->ClearChannelRegistration();
            for (int n = 0; n < 16; ++n)
                console->AddChannelRegistered((n * 4 + round) % 65);
            console->TriggerEvents();
        }
        if (round % 11 == 0) {
            QJsonArray options;
            console->AddAllOptions(options);
            console->RequestFaderSources(true, false);
            console->RequestVMixStatus(true);
        }
        console->SetStudio_Dim(round % 2 == 0);
        // Meters go off on every 13th round, so meter requests start and stop repeatedly.
        console->SetVuMeters(round % 13 != 0);
        (void)console->ONAIR();
        (void)console->PREVIEW();
        // Restarts happen only at rounds 400 and 800; restarts < 2 caps them there.
        if (round % 400 == 0 && restarts < 2) {
            // A reload that restarts the driver while everything runs.
            console->Stop();
            console->Start();
            ++restarts;
        }
        // Lets queued notifications run on this thread, which the final AllOnUiThread check
        // depends on.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The pusher stops first, then the driver, then a short pause before the checks.
    stop.store(true);
    pusher.join();
    console->Stop();
    WaitFor([] { return false; }, 100);

    EXPECT_FALSE(recorder->Of("CHANNEL").empty());
    EXPECT_FALSE(recorder->Of("METER").empty());
    EXPECT_FALSE(recorder->Of("VMIX").empty());
    EXPECT_FALSE(recorder->Of("PROFILES").empty());
    EXPECT_TRUE(recorder->AllOnUiThread());
}
