// The routing widgets inside the real main window: an xNode peer on loopback
// for logic ports and switchers, a recording console for the dialogs.

#include "AppTestOptions.h"
#include "ConsoleFanOut.h"
#include "DialogSelect.h"
#include "Dialogs.h"
#include "LinePeer.h"
#include "LogicFakes.h"
#include "LogicWidgets.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "PaintRecorder.h"
#include "SourceButtons.h"
#include "Switcher.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QJsonDocument>
#include <QPointingDevice>
#include <QTest>
#include <gtest/gtest.h>

using namespace lumetra::test;

namespace {

// Qt keeps every registered input device for the whole run: make one.
QPointingDevice* TouchScreen() {
    // A single device for the whole run, shared by every fixture in this file.
    static QPointingDevice* const device = QTest::createTouchDevice();
    return device;
}

// The xNode peer listens here, and node-1's setup file points the driver at the same address.
const char* kAddress = "127.0.70.1";

// Two switchers share the type, and the fixture and tests pick them by order: the first (dst-1) is
// the short list with a gain strip, the second (dst-2) the twenty-entry list. The GPI reads pin 2
// of port 1 and the GPO drives pin 3.
const QByteArray kLayout = R"({"content":[
 {"type":"gpi","left":20,"top":20,"width":200,"height":53,"text":"MIC","textOn":"ON AIR","textOff":"off",
  "hardware":{"hardware":{"uid":"node-1"},"item":{"uid":"1-2"}}},
 {"type":"gpo","left":240,"top":20,"width":200,"height":53,"text":"DOOR","trigger":{"name":"tap"},
  "hardware":{"hardware":{"uid":"node-1"},"item":{"uid":"1-3"}}},
 {"type":"switcher","left":20,"top":100,"width":264,"height":224,"text":"AIR 1","allowGain":true,
  "options":[{"lwid":300,"name":"Studio B","gain":-3},{"lwid":5,"name":"Studio A"}],
  "hardware":{"hardware":{"uid":"node-1"},"item":{"uid":"dst-1"}}},
 {"type":"sourceselector","left":300,"top":100,"width":230,"height":60,
  "hardware":{"hardware":{"uid":"studio-a"},"item":{"uid":4}}},
 {"type":"profiles","left":300,"top":180,"width":173,"height":62,"console":{"uid":"studio-a"}},
 {"type":"switcher","left":300,"top":260,"width":264,"height":330,"text":"LONG LIST","options":[
  {"lwid":401,"name":"Source 1"},{"lwid":402,"name":"Source 2"},{"lwid":403,"name":"Source 3"},
  {"lwid":404,"name":"Source 4"},{"lwid":405,"name":"Source 5"},{"lwid":406,"name":"Source 6"},
  {"lwid":407,"name":"Source 7"},{"lwid":408,"name":"Source 8"},{"lwid":409,"name":"Source 9"},
  {"lwid":410,"name":"Source 10"},{"lwid":411,"name":"Source 11"},{"lwid":412,"name":"Source 12"},
  {"lwid":413,"name":"Source 13"},{"lwid":414,"name":"Source 14"},{"lwid":415,"name":"Source 15"},
  {"lwid":416,"name":"Source 16"},{"lwid":417,"name":"Source 17"},{"lwid":418,"name":"Source 18"},
  {"lwid":419,"name":"Source 19"},{"lwid":420,"name":"Source 20"}],
  "hardware":{"hardware":{"uid":"node-1"},"item":{"uid":"dst-2"}}}
]})";

// Stands in for the node. It answers the driver's queries with fixed text and records every line
// the driver sends, so tests can check what was written.
struct NodePeer {
    LinePeer peer;
    bool Listen() {
        peer.SetHook([](const QString& line) -> QByteArray {
            if (line == "DST")
                return "BEGIN\r\nDST 1 NAME:\"Air 1\" ADDR:\"239.192.0.5\" NCHN:2 LOAD:0 OUGN:0\r\n"
                       "DST 2 NAME:\"Air 2\" ADDR:\"239.192.0.6\" NCHN:2 LOAD:0 OUGN:0\r\nEND\r\n";
            if (line == "SRC")
                return "BEGIN\r\nSRC 3 PSNM:\"Mic\" FASM:1 RTPE:1 RTPA:\"239.192.0.3\" INGN:0 "
                       "NCHN:2\r\nEND\r\n";
            // Subscribing to GPO is answered with every pin high, so the GPI lamp starts off.
            if (line == "ADD GPO")
                return "GPI 1 hhhhh\r\nGPO 1 hhhhh\r\n";
            // Any other line gets no reply; the driver must not wait for one.
            return {};
        });
        // The driver connects to port 93 of this address; a failed listen stops SetUp at its
        // assertion.
        return peer.Listen(QString::fromLatin1(kAddress), 93);
    }
};

class RoutingPage : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAllWidgets();
        ASSERT_TRUE(node.Listen());
        dir.write(
            "setup/application.json",
            R"({"presets":[{"lib":"A","icon":"icon-radio","tabs":{"tab0":{"active":true,"icon":"icon-tune","layout":"routing.json"}}}]})");
        dir.write("setup/inventory.json", R"({"hardware":[{"uid":"node-1","kind":"AXIA.XNODE"}]})");
        dir.write("setup/node-1.json", QByteArray(R"({"name":"node","ip":")") + kAddress + R"("})");
        dir.write("layouts/routing.json", kLayout);
        const TAppOptions o =
            lumetra::test::TestWindowOptions(dir.path(), QStringLiteral("127.0.95.3"), QSize(600, 800));
        lumetra::test::MakeApp(rt, w, o);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        w->ReloadApp(false);
        w->SetCurrentTab(1);
        // The recording console takes the uid the layout's source selector and profile button
        // name, so their dialogs talk to it and every call lands in the log.
        console = std::make_shared<DialogConsole>(log);
        console->SetUID("studio-a");
        ASSERT_TRUE(rt->ConsoleCentre()->RegisterHardware(console));
        // "ADD GPO" shows the driver has subscribed; a line sent before that could go unseen by
        // the widgets.
        ASSERT_TRUE(WaitFor([&] { return node.peer.Lines().contains("ADD GPO"); }, 10000));
        // Waits until the first switcher has applied the node's DST answer, so no test starts
        // against a half-loaded page.
        ASSERT_TRUE(WaitFor([&] { return Get<TSwitcher>()->SelectedIndex() == 1; }, 10000));
    }
    void TearDown() override { w.reset(); }

    // Returns the first widget of type T on the page, or null when there is none.
    template <typename T> T* Get() const { return w->Page(0)->WidgetsOf<T>(TWidgetList::Axia).value(0); }
    // A negative x marks "no point given", and the widget's centre is used; any other point is
    // taken in the widget's own coordinates.
    QPoint Centre(QWidget* wd, QPointF local = QPointF(-1, -1)) const {
        const QPointF p = local.x() < 0 ? QPointF(wd->rect().center()) : local;
        return wd->mapTo(w.get(), p.toPoint());
    }
    // whileDown runs between press and release, so a test can fire the hold timer while the finger
    // is still down.
    void Tap(QPoint p, const std::function<void()>& whileDown = {}) {
        QTest::touchEvent(w.get(), device).press(0, p);
        if (whileDown)
            whileDown();
        QTest::touchEvent(w.get(), device).release(0, p);
    }
    // What the dialogs asked of the console (its start and stop left out).
    QStringList Asked() const {
        QStringList out;
        for (const QString& e : log->Entries())
            if (!e.startsWith("start ") && !e.startsWith("stop "))
                out << e;
        return out;
    }
    // Keeps only the lines sent to the node that begin with the prefix, in the order they were
    // sent. "ADD GPO" does not begin with "GPO ", so it never counts as a key press.
    QStringList Sent(const QString& prefix) const {
        QStringList out;
        for (const QString& l : node.peer.Lines())
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

    NodePeer node;
    TempWorkDir dir;
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
    QPointingDevice* device = TouchScreen();
    CallLogPtr log = std::make_shared<CallLog>();
    std::shared_ptr<DialogConsole> console;
};

} // namespace

TEST_F(RoutingPage, GpiLampAndGpoKeyFollowTheNode) {
    auto* gpi = Get<TGPIComponent>();
    ASSERT_NE(gpi, nullptr);
    EXPECT_FALSE(gpi->State());
    // 'L' in the second place of port 1's state is pin 2 active, the pin this lamp watches.
    ASSERT_TRUE(node.peer.Send("GPI 1 hLhhh\r\n"));
    EXPECT_TRUE(WaitFor([&] { return gpi->State(); }));

    auto* gpo = Get<TGPOComponent>();
    Tap(Centre(gpo));
    EXPECT_TRUE(node.peer.WaitForLines([](const QStringList& l) { return l.contains("GPO 1 xxHxx"); }));
    // The key sends low on touch and high on lift, and each goes out as its own line on pin 3.
    EXPECT_EQ(Sent("GPO "), (QStringList{"GPO 1 xxLxx", "GPO 1 xxHxx"}));
}

TEST_F(RoutingPage, HoldingASwitcherEntryRoutesItsStream) {
    auto* sw = Get<TSwitcher>();
    const TSwitcherGeometry g(sw->width(), sw->height());
    Tap(Centre(sw, g.Row(0).center()), [&] {
        ASSERT_TRUE(sw->SelectionTimer().IsActive());
        sw->SelectionTimer().FireNow(); // the second has passed with the finger down
    });
    EXPECT_TRUE(node.peer.WaitForLines(
        [](const QStringList& l) { return l.contains("DST 1 ADDR:\"239.192.1.44\" OUGN:-30"); }));

    // A 20 px slide right in the gain strip: +1 dB in two steps.
    const QPoint start = Centre(sw, g.gainZone.center());
    QTest::touchEvent(w.get(), device).press(0, start);
    QTest::touchEvent(w.get(), device).move(0, start + QPoint(10, 0));
    QTest::touchEvent(w.get(), device).move(0, start + QPoint(20, 0));
    QTest::touchEvent(w.get(), device).release(0, start + QPoint(20, 0));
    EXPECT_TRUE(node.peer.WaitForLines([](const QStringList& l) { return l.contains("DST 1 OUGN:10"); }));
    // Each 10 px step sends its own OUGN line, so the slide yields exactly two gain lines.
    EXPECT_EQ(Sent("DST 1 OUGN"), (QStringList{"DST 1 OUGN:5", "DST 1 OUGN:10"}));
}

TEST_F(RoutingPage, SourceSelectorOpensTheChannelDialog) {
    // Fader 4 is on "CD 1" with two sources; the recording console hands these back when the
    // dialog asks.
    console->SetChannel(4, "CD 1", {"MIC 1", "CD 1"});
    Tap(Centre(Get<TSourceSelector>()));
    TDialogSelect* dlg = w->Dialogs().Select();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Title(), QStringLiteral("CHANNEL 4 source"));
    EXPECT_EQ(dlg->geometry(), w->rect());
    // The dialog shows at once and empty, and its only request is for fader 4's info; it fills
    // only when the sources event arrives.
    EXPECT_TRUE(dlg->List().Items().isEmpty());
    EXPECT_EQ(Asked(), QStringList{"info 4"});

    // Sending the event by hand stands for the console's answer, and the dialog fills on the same
    // call, with "CD 1" at index 1 selected.
    rt->FanOut().SOURCESEvent(console, {});
    EXPECT_EQ(dlg->List().Items(), (QStringList{"MIC 1", "CD 1"}));
    EXPECT_EQ(dlg->List().Selected(), 1);
    // One finger: pick the first entry, then CONFIRM.
    Tap(dlg->List().mapTo(w.get(), QPoint(100, dlg->List().RowHeight / 2)));
    Tap(Centre(&dlg->ConfirmButton()));
    EXPECT_EQ(Asked(), (QStringList{"info 4", "source 4 0"}));
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(RoutingPage, ProfileButtonShowsTheActiveProfileAndOpensTheList) {
    auto* button = Get<TProfileButtonList>();
    EXPECT_EQ(button->ProfileName(), QString());
    // The fan-out reaches the button on the same call, so its text is checked with no wait.
    rt->FanOut().PROFILEEvent(console, TProfile{"2", "Drive"});
    EXPECT_EQ(button->ProfileName(), QStringLiteral("Drive"));

    console->AddProfile("2", "Drive");
    console->AddProfile("5", "Breakfast");
    console->FActive = TProfile{"2", "Drive"};
    Tap(Centre(button));
    TDialogSelect* dlg = w->Dialogs().Select();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Title(), QStringLiteral("Show Profiles"));
    // The profiles are listed sorted by name, not in the order they were added, and the active one
    // is preselected.
    EXPECT_EQ(dlg->List().Items(), (QStringList{"Breakfast", "Drive"}));
    EXPECT_EQ(dlg->List().SelectedText(), QStringLiteral("Drive"));
    Tap(Centre(&dlg->ConfirmButton()));
    // The active profile is confirmed again, and the console is asked by name.
    EXPECT_EQ(Asked(), QStringList{"profile Drive"});
}

// Twenty sources on a list that shows five: a flick scrolls the list (it
// glides on after the finger lifts), a hint shows that more lies beyond the
// edge, and the one-second hold still routes the entry under the finger.
TEST_F(RoutingPage, ALongSwitcherListScrollsByAFlickAndAHoldStillSwitches) {
    const auto switchers = w->Page(0)->WidgetsOf<TSwitcher>(TWidgetList::Axia);
    // Index 1 is the twenty-entry switcher, by its order in the layout.
    ASSERT_EQ(switchers.size(), 2);
    TSwitcher* sw = switchers[1];
    ASSERT_EQ(sw->Lines().size(), 20);
    const TSwitcherGeometry g(sw->width(), sw->height());
    ASSERT_EQ(g.list.height(), 5 * TSwitcherGeometry::RowHeight);
    // With no scroll, the list's centre is 2.5 rows down, which falls in row 2 of the five shown.
    ASSERT_EQ(g.RowAt(g.list.center(), 20, 0), 2);

    // More below: the bottom edge carries a light arrow; the top none.
    auto lightAt = [&](QPointF p) { return qGray(sw->grab().toImage().pixel(p.toPoint())) > 140; };
    const QPointF bottomArrow(g.list.center().x(), g.list.bottom() - 7);
    const QPointF topArrow(g.list.center().x(), g.list.top() + 7);
    EXPECT_TRUE(lightAt(bottomArrow));
    EXPECT_FALSE(lightAt(topArrow));

    // A flick upwards from the second entry: no hold starts, the list moves.
    auto flick = [&] {
        const QPoint start = Centre(sw, g.Row(1).center());
        QTest::touchEvent(w.get(), device).press(0, start);
        for (int dy = 30; dy <= 120; dy += 30)
            QTest::touchEvent(w.get(), device).move(0, start - QPoint(0, dy));
        // Moving the finger before the second is up must have stopped the hold, or lifting could
        // route an entry.
        EXPECT_FALSE(sw->SelectionTimer().IsActive());
        QTest::touchEvent(w.get(), device).release(0, start - QPoint(0, 120));
    };
    flick();
    EXPECT_GT(sw->Scroll(), TSwitcherGeometry::RowHeight); // at least a row up, before any glide
    const QRectF seventeenth = [&] {
        // One flick may not carry row 16 fully into view, so up to five flicks are tried, each
        // after the glide before it has stopped.
        for (int i = 0; i < 5 && !g.list.contains(g.Row(16, sw->Scroll())); ++i) {
            EXPECT_TRUE(WaitFor([&] { return !sw->Gliding(); }, 5000));
            if (!g.list.contains(g.Row(16, sw->Scroll())))
                flick();
        }
        return g.Row(16, sw->Scroll());
    }();
    ASSERT_TRUE(g.list.contains(seventeenth)) << sw->Scroll();
    ASSERT_TRUE(WaitFor([&] { return !sw->Gliding(); }, 5000));
    EXPECT_LE(sw->Scroll(), g.MaxScroll(20));
    // The arrows are checked only when the flicks reached the end of the list; short of it, both
    // edges may show more.
    if (sw->Scroll() >= g.MaxScroll(20)) {
        EXPECT_FALSE(lightAt(bottomArrow)); // nothing more below
        EXPECT_TRUE(lightAt(topArrow));
    }

    // A hold on the 17th entry routes its stream (401 + 16 = 1 x 256 + 161).
    Tap(Centre(sw, seventeenth.center()), [&] {
        ASSERT_TRUE(sw->SelectionTimer().IsActive());
        sw->SelectionTimer().FireNow();
    });
    EXPECT_TRUE(node.peer.WaitForLines([](const QStringList& l) {
        for (const QString& line : l)
            if (line.startsWith("DST 2 ADDR:\"239.192.1.161\""))
                return true;
        return false;
    }));
}

// Faders are polled and every report reaches every selector of the console:
// only a new source name on a selector's own fader repaints it.
TEST_F(RoutingPage, FaderReportsRepaintASelectorOnlyWhenItsNameChanges) {
    auto* selector = Get<TSourceSelector>();
    TConsoleChannel fader4;
    fader4.id = 4;
    fader4.name = QStringLiteral("CD 1");
    fader4.gain = -10.0f;
    rt->FanOut().ChannelEvent(console, fader4);
    // Reports are handled through the event queue, so it is run before the selector's text is
    // read.
    QCoreApplication::processEvents();
    ASSERT_EQ(selector->Text(), QStringLiteral("CD 1"));

    // Counting starts here, so the first report's repaint is not counted.
    lumetra::test::PaintRecorder paints;
    TConsoleChannel fader2 = fader4;
    fader2.id = 2;
    fader2.name = QStringLiteral("MIC 2");
    fader4.gain = -12.0f; // only its level moved
    fader4.On_State = true;
    // Level and on-state changes on fader 4, and reports for fader 2, which this selector does not
    // show, must all leave the selector unpainted.
    for (const TConsoleChannel& report : {fader4, fader2, fader4, fader2})
        rt->FanOut().ChannelEvent(console, report);
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.CountOf<TSourceSelector>(), 0);

    fader4.name = QStringLiteral("MIC 1");
    rt->FanOut().ChannelEvent(console, fader4);
    QCoreApplication::processEvents();
    // A new name on the selector's own fader gives one repaint of this selector and none of any
    // other.
    EXPECT_EQ(paints.Of(selector).size(), 1);
    EXPECT_EQ(paints.CountOf<TSourceSelector>(), 1);
    EXPECT_EQ(selector->Text(), QStringLiteral("MIC 1"));
}
