// The runtime on its own (centres, scheduler, close order, the web layer's
// service) and the window on a fake runtime.

#include "AppRuntime.h"
#include "AppTestOptions.h"
#include "AxiaEmulator.h"
#include "EmulatorLink.h"
#include "FakeDrivers.h"
#include "HardwareKinds.h"
#include "HardwareRuntime.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "RuntimeService.h"
#include "StatusTiles.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>
#include <thread>

using namespace lumetra::test;

namespace {

// No pages: what a runtime without a window walks.
struct NoPages : IPageSet {
    TPageDefinition* Page(int) const override { return nullptr; }
    int CurrentTab() const override { return 0; }
    bool IsLoading() const override { return false; }
};

// Each test gets a fresh work directory holding a three-entry inventory and a runtime whose
// console driver and both other centres are fakes, all writing to one shared CallLog, so a test
// can compare the positions of their entries to check ordering.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each uid has a different kind, so each belongs to a different centre.
        dir.write(QStringLiteral("setup/inventory.json"), R"({"hardware":[
            {"uid":"desk","kind":"AXIA.POWERSTATION"},
            {"uid":"voice","kind":"OMNIA.9"},
            {"uid":"phones","kind":"CALLVANE"}]})");
        // Every uid gets its own settings file, and the first test expects the walk to report no
        // problems with these files present.
        for (const char* uid : {"desk", "voice", "phones"})
            dir.write(QStringLiteral("setup/%1.json").arg(QLatin1String(uid)), R"({"name":"x"})");
        TAppOptions o = TestWindowOptions(dir.path(), QStringLiteral("127.0.96.1"), QSize(480, 640));
        rt = std::make_unique<TAppRuntime>(o, false);
        // The factory captures this, so every console it builds logs to the fixture's log;
        // FConnected is set so the service later reports "desk" as connected.
        rt->Hardware().Consoles().RegisterDriverFactory(lumetra::kinds::AxiaPowerStation, [this] {
            auto c = std::make_shared<FakeConsole>(log);
            c->FConnected = true;
            return c;
        });
        // The centres are swapped in before any walk; their names show up in the log as
        // "centre-stop processing" and "centre-stop telephony", which the close-order test looks
        // for.
        rt->Hardware().SetProcessingCentre(
            std::make_shared<FakeCentre>("processing", lumetra::kinds::Omnia9, log));
        rt->Hardware().SetTelephonyCentre(
            std::make_shared<FakeCentre>("telephony", lumetra::kinds::Callvane, log));
    }

    // QStringList::indexOf gives the first exact match or -1, so a missing entry fails the
    // ordering comparisons instead of passing them.
    int IndexOf(const QString& entry) const { return log->Entries().indexOf(entry); }

    // Declared first, so it is destroyed last, after the runtime that reads from it.
    TempWorkDir dir;
    // Declared before rt, so it outlives the runtime's teardown; the fakes also hold their own
    // shared copies.
    CallLogPtr log = std::make_shared<CallLog>();
    std::unique_ptr<TAppRuntime> rt;
};

} // namespace

TEST_F(RuntimeTest, WithoutAWindowItWalksSchedulesAndClosesInOrder) {
    // Checking the kind names up front makes a naming mismatch fail here, not later as a centre
    // that never received its device.
    ASSERT_EQ(lumetra::kinds::IdFromName("OMNIA.9"), lumetra::kinds::Omnia9);
    ASSERT_EQ(lumetra::kinds::IdFromName("CALLVANE"), lumetra::kinds::Callvane);
    QStringList problems;
    rt->WalkInventory(problems);
    NoPages pages;
    rt->AfterPagesBuilt(pages, problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    // Devices start on threads; joining them first makes the following counts deterministic.
    rt->Hardware().JoinStartThreads();
    // Only "desk" is a console kind; "voice" and "phones" go to the fake centres.
    EXPECT_EQ(rt->ConsoleCentre()->GetTotalDevices(), 1);
    ASSERT_NE(rt->Emulators().Emulator(), nullptr);
    EXPECT_TRUE(rt->Emulators().Emulator()->Active());

    rt->AddServiceStop([this] { log->Add("service-stop"); });
    // A short interval lets the scheduler's "channels desk" request land well within WaitFor's
    // wait.
    rt->SetSchedulerInterval(10);
    rt->StartAfterFirstShow();
    // The first load is pending right after the start, and Close must clear it.
    EXPECT_TRUE(rt->FirstLoadPending());
    ASSERT_TRUE(WaitFor([&] { return !log->Matching("channels desk").isEmpty(); }));

    rt->Close();
    EXPECT_TRUE(rt->IsClosing());
    EXPECT_FALSE(rt->SchedulerRunning());
    EXPECT_FALSE(rt->FirstLoadPending());
    EXPECT_EQ(rt->Hardware().PendingStartThreads(), 0);
    EXPECT_FALSE(rt->Emulators().Emulator()->Active());
    // The web layer first, then the scheduler, then the centres: telephony,
    // consoles, processing.
    const int service = IndexOf("service-stop");
    const int telephony = IndexOf("centre-stop telephony");
    // lastIndexOf takes the final "stop desk" entry, the one produced by Close, in case the log
    // holds more than one.
    const int console = log->Entries().lastIndexOf("stop desk");
    const int processing = IndexOf("centre-stop processing");
    ASSERT_GE(service, 0);
    EXPECT_LT(service, telephony);
    EXPECT_LT(telephony, console);
    EXPECT_LT(console, processing);
    // Counted after the first Close; the second walk and the second Close below must leave this
    // count and the single "service-stop" unchanged.
    const int requests = log->Matching("channels desk").size();
    // Nothing runs once closed: no request, no reload, no second close.
    QStringList after;
    // The problems from this walk are thrown away; only the log counts matter.
    rt->WalkInventory(after);
    rt->Close();
    EXPECT_EQ(log->Matching("channels desk").size(), requests);
    EXPECT_EQ(log->Matching("service-stop").size(), 1);
}

TEST_F(RuntimeTest, InventoryNamesWhatItLeavesOut) {
    dir.write(QStringLiteral("setup/inventory.json"), R"({"hardware":[
        {"uid":"desk","kind":"AXIA.POWERSTATION"},
        {"uid":"desk","kind":"AXIA.POWERSTATION"},
        {"uid":"DESK","kind":"AXIA.POWERSTATION"},
        {"uid":"desk-xnode","kind":"AXIA.XNODE"},
        {"uid":"application","kind":"AXIA.XNODE"},
        {"uid":"lone-xnode","kind":"AXIA.XNODE"}]})");
    QStringList problems;
    rt->WalkInventory(problems);
    const QString all = problems.join('\n');
    // Six entries give four problems: the repeated "desk", "DESK" (so uids compare without regard
    // to case), "desk-xnode" because console "desk" exists, and "application".
    EXPECT_EQ(problems.size(), 4) << all.toStdString();
    EXPECT_TRUE(all.contains("uid \"desk\" appears more than once")) << all.toStdString();
    EXPECT_TRUE(all.contains("uid \"DESK\" appears more than once")) << all.toStdString();
    EXPECT_TRUE(all.contains("\"desk-xnode\" refused: it names the internal node of console \"desk\""));
    EXPECT_TRUE(all.contains("\"application\" refused"));
    // A "-xnode" name that belongs to no console is an ordinary uid.
    EXPECT_FALSE(all.contains("lone-xnode"));
    EXPECT_EQ(log->Matching("load desk").size(), 1); // the repeat is not configured again
}

TEST_F(RuntimeTest, ServiceListsDevicesAndNeverWaitsOnABusyScreen) {
    QStringList problems;
    rt->WalkInventory(problems);
    rt->Hardware().JoinStartThreads();
    // The service is used through its IAppService interface, as the web layer sees it.
    TRuntimeService concrete(*rt);
    IAppService& service = concrete;

    const auto consoles = service.DeviceList(TDeviceCentre::Consoles);
    ASSERT_TRUE(consoles.has_value());
    EXPECT_TRUE(service.DeviceList(TDeviceCentre::Processing).has_value());
    const QList<TDeviceStatus> status = service.DeviceStatus();
    ASSERT_EQ(status.size(), 1); // the fake centres keep no device list
    EXPECT_EQ(status[0].uid, "desk");
    EXPECT_EQ(status[0].kind, "AXIA.POWERSTATION");
    EXPECT_EQ(status[0].centre, "consoles");
    EXPECT_TRUE(status[0].connected);
    EXPECT_TRUE(service.KnownKinds().contains("AXIA.POWERSTATION"));

    // No window: a render is refused at once, not waited for.
    QString error;
    // With no window attached, the render returns an empty result and fills the error at once.
    EXPECT_TRUE(service.RenderLayoutPng(R"({"content":[]})", &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());

    // A server thread asking while the UI thread is stuck gets an answer
    // within the bound.
    concrete.SetUiWaitMs(150);
    QElapsedTimer t;
    t.start();
    bool loading = false;
    std::thread server([&] { loading = service.IsLoading(); });
    server.join(); // the UI thread blocks here and handles nothing
    EXPECT_TRUE(loading);
    // 3000 ms leaves a wide margin over the 150 ms bound, while still catching a wait that never
    // ends.
    EXPECT_LT(t.elapsed(), 3000);
}

namespace {

// Records what the window asks of its runtime.
class FakeRuntime : public IAppRuntime, public IPageHost {
public:
    // Only workDir and the full-screen size are set; everything else in the options keeps its
    // default.
    explicit FakeRuntime(const QString& dir) {
        FOptions.workDir = dir;
        FOptions.fullScreenSizeOverride = QSize(480, 640);
    }
    const TAppOptions& Options() const override { return FOptions; }
    bool IsClosing() const override { return closed; }
    void WalkInventory(QStringList& problems) override {
        calls << "walk";
        problems << "walk problem";
    }
    void AfterPagesBuilt(const IPageSet& pages, QStringList&) override {
        // This dereferences Page(0) without a check, so the window must have built page 0; layout
        // a.json has two widgets, which gives "after 2".
        calls << QStringLiteral("after %1").arg(pages.Page(0)->AllWidgets().size());
    }
    void UpdateDocuments(const IPageSet&) override { calls << "documents"; }
    void TriggerEvents() override { calls << "trigger"; }
    IPageHost& PageHost() override { return *this; }
    // Only the consoles report health (2 of 2); the other centres answer nullopt, which the tiles
    // show as "[0/0]".
    std::optional<TCentreHealth> Health(TDeviceCentre centre) override {
        if (centre == TDeviceCentre::Consoles)
            return TCentreHealth{true, 2, 2};
        return std::nullopt;
    }
    // A null shell means the window is detaching; the test sees "attach" from the window's
    // constructor and "detach" from its destructor.
    void Attach(IAppShell* s) override {
        shell = s;
        calls << (s ? "attach" : "detach");
    }
    void StartAfterFirstShow() override { calls << "start"; }
    // Setting closed makes IsClosing true, which is what stops the window's later reload.
    void Close() override {
        closed = true;
        calls << "close";
    }
    QString WorkDir() const override { return FOptions.workDir; }

    QStringList calls;
    IAppShell* shell = nullptr;
    bool closed = false;

private:
    TAppOptions FOptions;
};

} // namespace

TEST(WindowOnAFakeRuntime, ReloadAndCloseGoThroughTheRuntime) {
    RegisterBasicWidgets();
    TempWorkDir dir;
    dir.write("layouts/a.json", R"({"content":[{"type":"freetext","text":"a"},{"type":"freerectangle"}]})");
    dir.write("setup/application.json",
              R"({"position":{"fullscreen":false,"top":10,"left":20,"width":300,"height":400},
        "presets":[{"lib":"A","tabs":{"tab0":{"active":true,"icon":"icon-tune","layout":"a.json"}}}]})");
    // Declared outside the block so it outlives the window and can be checked after the detach.
    FakeRuntime runtime(dir.path());
    {
        TMainWindow w(runtime);
        EXPECT_EQ(runtime.shell, static_cast<IAppShell*>(&w));
        // Placed from the application file before it is ever shown.
        EXPECT_EQ(w.geometry(), QRect(20, 10, 300, 400));
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        w.ReloadApp(false);
        // Each reload step goes through the runtime, in this exact order, after the attach from
        // construction.
        EXPECT_EQ(runtime.calls, QStringList({"attach", "walk", "after 2", "documents", "trigger"}));
        EXPECT_EQ(w.Problems(), QStringList({"walk problem"}));
        // The scheduler's pass on the UI thread reads the runtime's centres.
        ASSERT_TRUE(w.StatusTiles()->IsPrepared());
        w.RefreshStatusTiles();
        EXPECT_EQ(w.StatusTiles()->ServiceTile(TStatusTiles::Console)->Text(), "[2/2] CONSOLE");
        EXPECT_EQ(w.StatusTiles()->ServiceTile(TStatusTiles::Telecom)->Text(), "[0/0] TELECOM");
        // A 300 by 400 window leaves a page area of 300 by 240.
        EXPECT_EQ(w.PageArea(), QSize(300, 400 - 160));
        QString error;
        const QImage img = w.RenderLayout(R"({"content":[{"type":"freerectangle"}]})", &error);
        EXPECT_EQ(img.size(), w.PageArea());
        EXPECT_TRUE(w.RenderLayout("{\n\"content\": [", &error).isNull());
        EXPECT_TRUE(error.startsWith("layout, line 2:")) << error.toStdString();

        runtime.calls.clear();
        // Closing goes through the runtime once and tears the pages down, so Page(0) becomes null.
        EXPECT_TRUE(w.close());
        EXPECT_EQ(runtime.calls, QStringList({"close"}));
        EXPECT_EQ(w.Page(0), nullptr);
        w.ReloadApp(false);
        EXPECT_EQ(runtime.calls, QStringList({"close"})); // no reload once closing
    }
    // Destroying the window hands its shell back last, leaving the runtime with a null shell.
    EXPECT_EQ(runtime.calls.last(), "detach");
    EXPECT_EQ(runtime.shell, nullptr);
}

// The web layer's status and device lists cover the phone and processing
// centres the runtime builds, not only the consoles.
TEST(RuntimeCentres, StatusCoversEveryCentre) {
    TempWorkDir dir;
    dir.write(QStringLiteral("setup/inventory.json"), R"({"hardware":[
        {"uid":"hybrid","kind":"ONDARIS.VIRTUALPHONE"},
        {"uid":"voice","kind":"VOCO"}]})");
    dir.write(QStringLiteral("setup/hybrid.json"), R"({"name":"Studio hybrid"})");
    // Nothing listens there: the unit exists and is not connected.
    dir.write(QStringLiteral("setup/voice.json"), R"({"name":"Voice","ip":"127.0.96.9"})");
    // No fake centres here: the runtime builds its own telephony and processing centres from the
    // inventory kinds.
    TAppRuntime rt(TestWindowOptions(dir.path(), QStringLiteral("127.0.96.8"), QSize(480, 640)));
    QStringList problems;
    rt.WalkInventory(problems);
    rt.Hardware().JoinStartThreads();
    TRuntimeService service(rt);

    // QMap::value gives an empty string for a missing uid, so a device absent from the status
    // fails the comparisons below.
    QMap<QString, QString> centreOf;
    for (const TDeviceStatus& s : service.DeviceStatus())
        centreOf.insert(s.uid, s.centre);
    EXPECT_EQ(centreOf.value("hybrid"), "telephony");
    EXPECT_EQ(centreOf.value("voice"), "processing");
    const auto phones = service.DeviceList(TDeviceCentre::Telephony);
    ASSERT_TRUE(phones.has_value());
    EXPECT_FALSE(phones->isEmpty());
    rt.Close();
}
