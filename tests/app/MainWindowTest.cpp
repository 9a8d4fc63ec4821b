/*
 * Tests the main window's reload against application files written into a temporary work
 * directory. They cover which tabs show, how preset slots fill, how broken files are handled and
 * where the home preset and tab land. The fixture writes two layouts, and each make() call builds
 * a new runtime and window. A registered "probe" widget runs g_duringBuild while its page is
 * built, which lets a test act in the middle of a reload. Results are read back through the tab
 * strip, the preset manager and the pages.
 */
#include "MainWindow.h"
#include "AppTestOptions.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PresetManager.h"
#include "StatusTiles.h"
#include "TestSupport.h"
#include "WindowChrome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;

namespace {

// Runs a hook from inside a reload, while the window is building a page.
std::function<void()> g_duringBuild;

// The static flag keeps later fixtures from registering the widgets and "probe" a second time in
// the same process.
void RegisterTestTypes() {
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterBasicWidgets();
    // "probe" calls the hook first and then builds a plain child widget, so any page containing it
    // runs the hook during its build.
    TWidgetRegistry::Register(QStringLiteral("probe"), TWidgetList::StdObjects, TStacking::InOrder,
                              [](const QJsonObject&, const TBuildContext& ctx) {
                                  if (g_duringBuild)
                                      g_duringBuild();
                                  return std::make_unique<QWidget>(ctx.parent);
                              });
}

// "layout" is added only for a non-empty name, so Tab(true, icon) gives an active tab with no
// layout.
QJsonObject Tab(bool active, const QString& icon, const QString& layout = QString()) {
    QJsonObject t{{"active", active}, {"icon", icon}};
    if (!layout.isEmpty())
        t.insert("layout", layout);
    return t;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestTypes();
        // Clears a hook a previous test may have left, so building one.json's probe does nothing
        // unless the test sets one.
        g_duringBuild = nullptr;
        dir.write(QStringLiteral("layouts/one.json"),
                  R"({"content":[{"type":"freetext","text":"one"},{"type":"probe"}]})");
        dir.write(QStringLiteral("layouts/two.json"), R"({"content":[{"type":"freerectangle"}]})");
    }
    void TearDown() override {
        // The hook is cleared before the window is destroyed, so it no longer refers to locals of
        // the test that set it.
        g_duringBuild = nullptr;
        w.reset();
    }
    void writeApp(const QJsonObject& root) {
        dir.write(QStringLiteral("setup/application.json"), QJsonDocument(root).toJson());
    }
    static QJsonObject Preset(const QString& lib, const QJsonObject& tabs) {
        return QJsonObject{{"lib", lib}, {"icon", "icon-radio"}, {"tabs", tabs}};
    }
    // MakeApp replaces rt and w on every call, which gives each case in HomePresetAndTab a new
    // window. The default size is 1080 by 1920.
    TMainWindow& make(QSize screen = QSize(1080, 1920)) {
        const TAppOptions o =
            lumetra::test::TestWindowOptions(dir.path(), QStringLiteral("127.0.95.1"), screen);
        lumetra::test::MakeApp(rt, w, o);
        return *w;
    }
    // One entry per preset slot, in slot order; an unfilled slot reads "-".
    QStringList libs() const {
        QStringList out;
        for (TPreset* p : w->PresetManager()->Slots())
            out << p->Lib();
        return out;
    }
    // Tabs are numbered 1 to 8, so element 0 of the list is tab 1, which shows page 0.
    QList<bool> visibleTabs() const {
        QList<bool> v;
        for (int t = 1; t <= 8; ++t)
            v << w->Tabs()->IsTabVisible(t);
        return v;
    }

    TempWorkDir dir;
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
};

} // namespace

// A reload in progress refuses a nested reload and a close, and covers the page with the loading
// panel. Once it ends, close is accepted and any later reload is refused.
TEST_F(MainWindowTest, ReloadIsGuardedByTheLoadingPanel) {
    writeApp({{"presets", QJsonArray{Preset("A", {{"tab0", Tab(true, "icon-tune", "one.json")}})}}});
    make(QSize(240, 400)).show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    int innerReloads = 0;
    bool closeAccepted = true;
    QWidget* underFinger = nullptr;
    // Runs while one.json's probe is being built, that is, in the middle of the outer reload.
    g_duringBuild = [&] {
        const int before = w->ReloadCount();
        w->ReloadApp(false); // re-entrant call: must return at once
        innerReloads += w->ReloadCount() - before;
        EXPECT_TRUE(w->IsLoading());
        closeAccepted = w->close();
        // A touch or click anywhere lands on the loading panel, not on the page.
        underFinger = w->childAt(QPoint(100, 300));
        EXPECT_EQ(w->size(), QSize(240, 400));
    };
    w->ReloadApp(false);
    // The nested call added nothing: the single counted reload is the outer one.
    EXPECT_EQ(innerReloads, 0);
    EXPECT_EQ(w->ReloadCount(), 1);
    EXPECT_FALSE(closeAccepted);
    EXPECT_EQ(underFinger, w->LoadingPanel());
    EXPECT_FALSE(w->IsLoading());
    EXPECT_FALSE(w->IsClosing());

    g_duringBuild = nullptr;
    EXPECT_TRUE(w->close()); // once the reload is over, closing works and joins every thread
    EXPECT_TRUE(w->IsClosing());
    w->ReloadApp(false);
    EXPECT_EQ(w->ReloadCount(), 1); // no reload once closing has begun
}

// A tab shows only with both "active": true and a "layout" key. A layout file that does not exist
// still shows its tab, with an empty page.
TEST_F(MainWindowTest, TabActiveAndLayoutCombinations) {
    QJsonObject tabs{
        {"tab0", Tab(true, "icon-tune", "one.json")},                        // shown, loaded
        {"tab1", Tab(false, "icon-mic", "two.json")},                        // hidden, not loaded
        {"tab2", Tab(true, "icon-mic", "missing.json")},                     // shown, empty page
        {"tab3", Tab(true, "icon-mic")},                                     // active without layout: hidden
        {"tab4", QJsonObject{{"icon", "icon-mic"}, {"layout", "two.json"}}}, // no "active": hidden
    };
    writeApp({{"presets", QJsonArray{Preset("A", tabs)}}});
    make().ReloadApp(false);
    // Only tab0 and tab2 qualify, appearing as tabs 1 and 3.
    EXPECT_EQ(visibleTabs(), (QList<bool>{true, false, true, false, false, false, false, false}));
    EXPECT_EQ(w->Tabs()->Glyph(1), QString(QChar(0xE429)));
    // The tab's Lib is the layout file name without ".json".
    EXPECT_EQ(w->Tabs()->Lib(1), QStringLiteral("one"));
    EXPECT_EQ(w->Tabs()->Lib(3), QStringLiteral("missing"));
    // one.json holds a freetext and a probe, hence two widgets.
    EXPECT_EQ(w->Page(0)->AllWidgets().size(), 2);
    EXPECT_TRUE(w->Page(1)->AllWidgets().isEmpty());
    EXPECT_TRUE(w->Page(2)->AllWidgets().isEmpty());
    EXPECT_TRUE(w->Page(3)->AllWidgets().isEmpty());
    EXPECT_TRUE(w->Page(4)->AllWidgets().isEmpty());
}

// Eleven presets are written but there are nine slots, so P9 and P10 are dropped.
TEST_F(MainWindowTest, PresetSlotsAndSwitching) {
    QJsonArray presets;
    for (int i = 0; i < 11; ++i)
        presets.append(Preset(QStringLiteral("P%1").arg(i), {{"tab0", Tab(true, "icon-tune", "one.json")}}));
    writeApp({{"presets", presets}});
    make().ReloadApp(false);
    EXPECT_EQ(libs(), QStringList({"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"}));
    w->PresetManager()->SelectPreset(9); // there is no tenth slot
    // Index 9 is out of range, and the active preset stays at 0.
    EXPECT_EQ(w->PresetManager()->ActivePreset(), 0);

    // Three presets: the other slots say "-", and choosing one hides every tab.
    writeApp({{"presets", QJsonArray{Preset("A", {{"tab0", Tab(true, "icon-tune", "one.json")}}),
                                     Preset("B", {}), Preset("C", {})}}});
    w->ReloadApp(false);
    EXPECT_EQ(libs(), QStringList({"A", "B", "C", "-", "-", "-", "-", "-", "-"}));
    EXPECT_TRUE(w->Tabs()->IsTabVisible(1));
    const int reloads = w->ReloadCount();
    // Slot 5 holds no preset ("-"), so choosing it reloads with all eight tabs hidden.
    w->PresetManager()->SelectPreset(5);
    EXPECT_EQ(w->ReloadCount(), reloads + 1);
    EXPECT_EQ(visibleTabs(), QList<bool>(8, false));
    EXPECT_TRUE(w->PresetManager()->Slots()[5]->isChecked());
    EXPECT_FALSE(w->PresetManager()->Slots()[0]->isChecked());
    // Touching the active slot reloads again.
    w->PresetManager()->SelectPreset(5);
    EXPECT_EQ(w->ReloadCount(), reloads + 2);
}

// Each broken file still lets the reload finish with IsLoading false.
TEST_F(MainWindowTest, BrokenApplicationFiles) {
    make();
    // Missing file: every slot "-", no tabs, the reload still ends.
    w->ReloadApp(false);
    EXPECT_EQ(libs(), QStringList(9, "-"));
    EXPECT_EQ(visibleTabs(), QList<bool>(8, false));
    EXPECT_FALSE(w->IsLoading());
    // The status tiles wait for a reload that finds an application file.
    EXPECT_FALSE(w->StatusTiles()->IsPrepared());

    // Not JSON.
    dir.write(QStringLiteral("setup/application.json"), "{ nope");
    w->ReloadApp(false);
    EXPECT_EQ(libs(), QStringList(9, "-"));
    EXPECT_FALSE(w->IsLoading());
    EXPECT_FALSE(w->StatusTiles()->IsPrepared());

    // A window position with a key missing: the rest of the file is skipped.
    writeApp({{"position", QJsonObject{{"fullscreen", false}, {"top", 10}, {"left", 20}, {"width", 600}}},
              {"presets", QJsonArray{Preset("A", {{"tab0", Tab(true, "icon-tune", "one.json")}})}}});
    w->ReloadApp(false);
    EXPECT_EQ(libs().first(), QStringLiteral("A")); // the slots read the file on their own
    EXPECT_EQ(visibleTabs(), QList<bool>(8, false));
    EXPECT_FALSE(w->IsLoading());
    // The tiles are prepared once a reload finds a parseable application file, even when reading
    // stopped at the position.
    EXPECT_TRUE(w->StatusTiles()->IsPrepared());

    // With all four keys the window takes that place.
    writeApp(
        {{"position",
          QJsonObject{{"fullscreen", false}, {"top", 10}, {"left", 20}, {"width", 600}, {"height", 900}}},
         {"emulatetouch", true},
         {"presets", QJsonArray{Preset("A", {{"tab0", Tab(true, "icon-tune", "one.json")}})}}});
    w->ReloadApp(false);
    // QRect takes left, top, width and height, so left 20 and top 10 become x 20 and y 10.
    EXPECT_EQ(w->geometry(), QRect(20, 10, 600, 900));
    EXPECT_TRUE(w->EmulateTouch());
    EXPECT_TRUE(w->Tabs()->IsTabVisible(1));
}

TEST_F(MainWindowTest, HomePresetAndTab) {
    struct Case {
        const char* name;
        QJsonValue preset, tab;
        int expectActive;
        int expectTab;
    };
    // CurrentTab is the tab index plus one, and 0 means nothing switched. Preset 12 with nine
    // slots clamps to slot 8 and tab 1 gives 2; preset -3 gives slot 0 and tab 0 gives 1. Tabs 5
    // and 9 are not shown, since only tab0 and tab1 exist, so they give 0, as does -1.
    const Case cases[] = {
        {"preset beyond the slots is the last slot", 12, 1, 8, 2},
        {"negative preset is the first slot", -3, 0, 0, 1},
        {"negative tab stays on the home tab", 1, -1, 1, 0},
        {"tab beyond the strip switches nothing", 1, 9, 1, 0},
        {"hidden tab switches nothing", 1, 5, 1, 0},
    };
    QJsonArray presets;
    for (int i = 0; i < 9; ++i)
        presets.append(Preset(QStringLiteral("P%1").arg(i), {{"tab0", Tab(true, "icon-tune", "one.json")},
                                                             {"tab1", Tab(true, "icon-mic", "two.json")}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeApp({{"homepage", QJsonObject{{"preset", c.preset}, {"tab", c.tab}}}, {"presets", presets}});
        make().ReloadApp(true); // the first reload ends by going home
        EXPECT_TRUE(WaitFor([&] { return w->PresetManager()->ActivePreset() == c.expectActive; }, 2000));
        EXPECT_TRUE(WaitFor([&] { return w->CurrentTab() == c.expectTab; }, 2000));
        // A second return home from a page tab lands on the same tab.
        w->SetCurrentTab(0);
        w->SetDefaultPreset();
        EXPECT_TRUE(WaitFor([&] { return w->CurrentTab() == c.expectTab; }, 2000));
    }

    // An absent "homepage.tab" keeps the value read before.
    writeApp({{"homepage", QJsonObject{{"preset", 0}, {"tab", 1}}}, {"presets", presets}});
    make().ReloadApp(false);
    EXPECT_EQ(w->PresetManager()->HomePageTab(), 1);
    writeApp({{"homepage", QJsonObject{{"preset", 0}}}, {"presets", presets}});
    w->ReloadApp(false);
    EXPECT_EQ(w->PresetManager()->HomePageTab(), 1);
}
