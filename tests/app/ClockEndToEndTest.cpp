/*
 * Builds a simulated PowerStation on a loopback address, an inventory and a studio page that point
 * at it, and a real window made through MakeApp as main() makes it. The simulator's monitor
 * command is the only input. Muting the control-room monitors must light the ON AIR lamp and start
 * the automatic chronometer, and returning them to normal must undo both, while the TALKBACK lamp
 * stays dark throughout. The Axia console kinds are registered on the runtime's console list after
 * MakeApp and before the first reload.
 */
#include "AppTestOptions.h"
#include "AxiaConsoleKinds.h"
#include "Chrono.h"
#include "HardwareRuntime.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "Simulator.h"
#include "StatusPanel.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;
namespace sim = lumetra::sim;

// The simulated PowerStation mutes its control-room monitors (someone opened
// a microphone): the console driver reports on air, and the studio page's
// ON AIR lamp and automatic chronometer follow, through the real window.
TEST(ClockEndToEnd, ControlRoomMuteLightsOnAirAndRunsTheChronometer) {
    // The same address starts the simulated console and goes into studio-a.json, so the driver for
    // "studio-a" talks to the simulator.
    const QString consoleIp = QStringLiteral("127.0.80.1");
    sim::SimulatorHost studio;
    sim::SimConfig cfg;
    cfg.consoles.append(sim::ConsoleSpec{QHostAddress(consoleIp), sim::ConsoleKind::PowerStation});
    QString error;
    ASSERT_TRUE(studio.start(cfg, &error)) << error.toStdString();

    // Widget families are registered before any layout is read.
    RegisterAllWidgets();
    TempWorkDir dir;
    dir.write(QStringLiteral("setup/inventory.json"),
              R"({"hardware":[{"uid":"studio-a","kind":"AXIA.POWERSTATION"}]})");
    dir.write(QStringLiteral("setup/studio-a.json"),
              QByteArray(R"({"name":"Studio A","ip":")") + consoleIp.toLatin1() + R"("})");
    // All three widgets watch "studio-a". The chronometer is automatic on "onair". The TALKBACK
    // lamp watches a trigger that the monitor mute must not touch.
    dir.write(QStringLiteral("layouts/clock.json"), R"({"content":[
        {"type":"chrono","left":20,"top":20,"width":538,"height":279,"trigger":{"name":"onair"},
         "automatic":true,"console":{"uid":"studio-a"}},
        {"type":"statuspanel","left":20,"top":320,"width":320,"height":77,"trigger":{"name":"onair"},
         "text":"ON AIR","console":{"uid":"studio-a"}},
        {"type":"statuspanel","left":20,"top":410,"width":320,"height":77,"trigger":{"name":"talkback"},
         "text":"TALKBACK","console":{"uid":"studio-a"}}
    ]})");
    const QJsonObject tabs{
        {"tab0", QJsonObject{{"active", true}, {"icon", "icon-tune"}, {"layout", "clock.json"}}}};
    dir.write(
        QStringLiteral("setup/application.json"),
        QJsonDocument(QJsonObject{{"presets", QJsonArray{QJsonObject{
                                                  {"lib", "A"}, {"icon", "icon-radio"}, {"tabs", tabs}}}}})
            .toJson());

    // The emulator address differs from the console's, so the window's own emulator and the
    // simulator never share an address.
    const TAppOptions o =

        lumetra::test::TestWindowOptions(dir.path(), QStringLiteral("127.0.80.9"), QSize(1080, 1920));
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
    lumetra::test::MakeApp(rt, w, o);
    ASSERT_TRUE(lumetra::axia::RegisterAxiaConsoles(rt->Hardware().Consoles()));
    w->ReloadApp(false);

    // The test reads panels[0] as ON AIR and panels[1] as TALKBACK, so it relies on the list
    // keeping the layout's order.
    const auto panels = w->Page(0)->WidgetsOf<TStatusPanel>(TWidgetList::Axia);
    const auto chronos = w->Page(0)->WidgetsOf<TChrono>(TWidgetList::Axia);
    ASSERT_EQ(panels.size(), 2);
    ASSERT_EQ(chronos.size(), 1);
    TStatusPanel* onAir = panels[0];
    TStatusPanel* talkback = panels[1];
    TChrono* chrono = chronos[0];

    // ConsoleCentre() is checked for null before Connected() is called, and the connection may
    // take up to 10 s.
    ASSERT_TRUE(WaitFor([&] { return rt->ConsoleCentre() && rt->ConsoleCentre()->Connected(); }, 10000));
    // The first report of the monitors says off air.
    EXPECT_FALSE(onAir->IsLit());

    // The simulator answers each command with a line that starts with "OK" on success. The lamp
    // then has 5 s to follow.
    ASSERT_TRUE(studio.command(QStringLiteral("mon %1 cr_mute MUTED").arg(consoleIp)).startsWith("OK"));
    EXPECT_TRUE(WaitFor([&] { return onAir->IsLit(); }, 5000));
    EXPECT_TRUE(chrono->IsStarted());
    EXPECT_FALSE(talkback->IsLit());

    ASSERT_TRUE(studio.command(QStringLiteral("mon %1 cr_mute NORMAL").arg(consoleIp)).startsWith("OK"));
    EXPECT_TRUE(WaitFor([&] { return !onAir->IsLit(); }, 5000));
    EXPECT_FALSE(chrono->IsStarted());

    // The window is closed and destroyed while the simulator still runs, and the simulator is
    // stopped last.
    w->close();
    w.reset();
    studio.stop();
}
