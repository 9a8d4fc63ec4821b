// The scheduler thread and a start thread walk the console centre while the
// UI thread registers drivers and reloads; run under ThreadSanitizer.

#include "FakeDrivers.h"
#include "HardwareRuntime.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

using namespace lumetra::test;

TEST(HardwareStress, WalksRaceRegistrationAndReloadSafely) {
    TempWorkDir dir;
    auto log = std::make_shared<CallLog>();
    THardwareRuntime runtime(dir.path());
    runtime.Consoles().RegisterDriverFactory(256, [log] {
        auto c = std::make_shared<FakeConsole>(log);
        c->FConnected = true;
        return c;
    });
    auto centre = runtime.ConsoleCenter();

    std::atomic<bool> stop{false};
    std::atomic<int> ticks{0}, starts{0}, tiles{0};
    std::thread scheduler([&] {
        while (!stop) {
            runtime.SchedulerTick([&] { tiles += centre->GetTotalDevices() >= 0; }, &stop);
            ++ticks;
        }
    });
    std::thread starter([&] {
        while (!stop) {
            centre->Start();
            centre->GetDeviceFromUID("desk3-xnode");
            centre->BuildJSON();
            ++starts;
        }
    });

    const int rounds = 60;
    for (int i = 0; i < rounds; ++i) {
        QByteArray inv = R"({"hardware":[)";
        for (int k = 0; k <= i % 8; ++k)
            inv += QByteArray(k ? "," : "") + R"({"uid":"desk)" + QByteArray::number(k) +
                   R"(","kind":"AXIA.POWERSTATION"})";
        dir.write("setup/inventory.json", inv + "]}");
        dir.write(QString("setup/desk%1.json").arg(i % 8),
                  QByteArray(R"({"name":"n)") + QByteArray::number(i) + "\"}");
        runtime.ReloadInventory();

        auto extra = std::make_shared<FakeConsole>(log);
        extra->SetUID(QString("extra%1").arg(i % 5));
        extra->FNode = std::make_shared<FakeConsole>(log, 259);
        extra->FNode->SetUID(extra->GetUID() + "-xnode");
        extra->FConnected = (i % 2) == 0;
        centre->RegisterHardware(extra);
        centre->AddChannelRegistered(extra->GetUID(), i);
        centre->TriggerEvents();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitFor([&] { return ticks > 5 && starts > 5; }, 20000));
    stop = true;
    scheduler.join();
    starter.join();
    runtime.Shutdown();

    EXPECT_EQ(runtime.PendingStartThreads(), 0);
    EXPECT_EQ(centre->GetTotalDevices(), 0);
    EXPECT_GT(tiles.load(), 0);
}
