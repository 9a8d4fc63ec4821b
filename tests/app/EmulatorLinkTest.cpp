/*
 * Builds a real window whose runtime runs a module emulator on port 4010 of a loopback address of
 * the test's own choosing. The tests connect plain-text EmulatorClient sockets to it. Touching a
 * key button sends "EVENT MOD_USER#m.BUT#b KEY=DOWN/UP" lines to every connected client. A
 * client's SET line changes every key with the same module and button ids, and that look survives
 * later reloads. The emulator's button table is filled from the page layouts at each reload. A
 * port already taken is reported once among the runtime's emulator errors, while the rest of the
 * window keeps working.
 */
#include "EmulatorLink.h"
#include "AppTestOptions.h"
#include "AxiaEmulator.h"
#include "EmulatorClient.h"
#include "KeyButtons.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "TestSupport.h"
#include "WidgetFamilies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::test::EmulatorClient;
using lumetra::test::TempWorkDir;
using lumetra::test::WaitFor;

namespace {

// Builds one 100 by 80 keyButton layout entry. Its on and off colours are what later tests compare
// as 0x20C040 and 0x203040.
QJsonObject Key(int left, int top, int module, int button, const QString& text) {
    return {{"type", "keyButton"},
            {"left", left},
            {"top", top},
            {"width", 100},
            {"height", 80},
            {"module_id", module},
            {"button_id", button},
            {"text", text},
            {"backgroundColorOn", "#20C040"},
            {"backgroundColorOff", "#203040"}};
}

class EmulatorLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterAllWidgets();
        // A and B share module 3, button 7, so one SET must change both. FAR uses module 60 and
        // FIVE uses module 5, button 1.
        writeLayout({Key(20, 20, 3, 7, "A"), Key(140, 20, 3, 7, "B"), Key(260, 20, 60, 1, "FAR"),
                     Key(20, 140, 5, 1, "FIVE")});
        QJsonObject tabs{
            {"tab0", QJsonObject{{"active", true}, {"icon", "icon-tune"}, {"layout", "keys.json"}}}};
        QJsonObject preset{{"lib", "A"}, {"icon", "icon-radio"}, {"tabs", tabs}};
        dir.write(QStringLiteral("setup/application.json"),
                  QJsonDocument(QJsonObject{{"presets", QJsonArray{preset}}}).toJson());
    }
    void TearDown() override { w.reset(); }
    void writeLayout(const QJsonArray& content) {
        dir.write(QStringLiteral("layouts/keys.json"),
                  QJsonDocument(QJsonObject{{"content", content}}).toJson());
    }
    // Each test passes its own address, so two emulators never compete for the same port 4010.
    TMainWindow& make(const QString& address) {
        const TAppOptions o = lumetra::test::TestWindowOptions(dir.path(), address, QSize(480, 640));
        lumetra::test::MakeApp(rt, w, o);
        return *w;
    }
    // Indexes into this list are taken to follow the layout's order.
    QList<TKeyButton*> keys() const { return w->Page(0)->WidgetsOf<TKeyButton>(TWidgetList::Buttons); }
    QPoint centreOf(QWidget* k) const { return k->mapTo(w.get(), k->rect().center()); }

    TempWorkDir dir;
    std::unique_ptr<TAppRuntime> rt;
    std::unique_ptr<TMainWindow> w;
};

TEST_F(EmulatorLinkTest, KeyTouchesReachEveryClientOnce) {
    make(QStringLiteral("127.0.61.1")).show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->ReloadApp(false);
    w->SetCurrentTab(1);
    ASSERT_NE(rt->Emulators().Emulator(), nullptr);
    EmulatorClient a, b;
    ASSERT_TRUE(a.Connect(QStringLiteral("127.0.61.1"), 4010));
    ASSERT_TRUE(b.Connect(QStringLiteral("127.0.61.1"), 4010));
    // Both clients must be registered before the first touch, or the earlier events could miss one
    // of them.
    ASSERT_TRUE(WaitFor([&] { return rt->Emulators().Emulator()->ClientCount() == 2; }));

    // QTest hands the device over without an owner.
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QPointingDevice* dev = device.get();
    TKeyButton* keyA = keys()[0];
    const QPoint p = centreOf(keyA);
    QTest::touchEvent(w.get(), dev).press(0, p, w.get());
    EXPECT_TRUE(keyA->IsDown());
    // Finger 0 is repeated as a move, so each event carries both points. The second finger on the
    // same key must not send another DOWN or UP.
    QTest::touchEvent(w.get(), dev).move(0, p, w.get()).press(1, p + QPoint(10, 5), w.get());
    QTest::touchEvent(w.get(), dev).move(0, p, w.get()).release(1, p + QPoint(10, 5), w.get());
    EXPECT_TRUE(keyA->IsDown()); // one finger still holds it: still glowing
    QTest::touchEvent(w.get(), dev).release(0, p, w.get());
    EXPECT_FALSE(keyA->IsDown());

    // Key presses for module 60 produce no line. The expected list below shows only modules 3 and
    // 5.
    const QPoint far = centreOf(keys()[2]); // module 60 does not exist
    QTest::touchEvent(w.get(), dev).press(0, far, w.get());
    QTest::touchEvent(w.get(), dev).release(0, far, w.get());
    const QPoint five = centreOf(keys()[3]);
    QTest::touchEvent(w.get(), dev).press(0, five, w.get());
    QTest::touchEvent(w.get(), dev).release(0, five, w.get());

    const QStringList expected{"EVENT MOD_USER#3.BUT#7 KEY=DOWN", "EVENT MOD_USER#3.BUT#7 KEY=UP",
                               "EVENT MOD_USER#5.BUT#1 KEY=DOWN", "EVENT MOD_USER#5.BUT#1 KEY=UP"};
    // Each client gets exactly the same four lines in the same order.
    EXPECT_EQ(a.WaitLines(4), expected);
    EXPECT_EQ(b.WaitLines(4), expected);
    w->close();
    // Closing the window stops the emulator listening, so a new connection fails.
    EXPECT_FALSE(a.Connect(QStringLiteral("127.0.61.1"), 4010)); // deactivated on close
}

TEST_F(EmulatorLinkTest, ClientChangesEveryMatchingKeyAndReloadsKeepTheLook) {
    // One reload is enough to fill the emulator's table from the page.
    make(QStringLiteral("127.0.61.2")).ReloadApp(false);
    TAxiaModuleEmulator* emu = rt->Emulators().Emulator();
    ASSERT_NE(emu, nullptr);
    // The pages' looks went into the emulator's table.
    TAxiaButton five;
    ASSERT_TRUE(emu->Button(5, 1, five));
    EXPECT_EQ(five.properties.Text, QStringLiteral("FIVE"));
    EXPECT_EQ(five.properties.BackColorON, 0x20C040u);
    EXPECT_EQ(five.properties.BackColorOFF, 0x203040u);

    EmulatorClient c;
    ASSERT_TRUE(c.Connect(QStringLiteral("127.0.61.2"), 4010));
    // A SET gets no reply, so Exchange returns an empty string.
    EXPECT_TRUE(
        c.Exchange(R"(SET MOD_USER#3.BUT#7 BACKCOLORON=[255,0,0], TEXT="ON AIR", IND=FLASH, ICON="icon-mic")")
            .isEmpty());
    // The pages follow on the UI thread, without the client waiting for them.
    ASSERT_TRUE(WaitFor([&] { return keys()[0]->Text() == "ON AIR" && keys()[1]->Text() == "ON AIR"; }));
    for (int i : {0, 1}) {
        TKeyButton* k = keys()[i];
        EXPECT_EQ(k->Text(), QStringLiteral("ON AIR"));
        // Colours sent as RGB come back with alpha 0xFF. The off colour keeps the layout's value,
        // now with full alpha.
        EXPECT_EQ(k->ButtonColorON(), 0xFFFF0000u); // opaque although sent without alpha
        EXPECT_EQ(k->ButtonColorOFF(), 0xFF203040u);
        // IND=FLASH shows up as Display() 2 and a lit key.
        EXPECT_EQ(k->Display(), 2);
        EXPECT_TRUE(k->Lit());
        EXPECT_EQ(k->Icon().size(), 1); // the glyph, not its name
    }
    // FIVE has different ids and is untouched.
    EXPECT_EQ(keys()[3]->Text(), QStringLiteral("FIVE"));

    // A new key in the layout that nobody has set keeps its own look; keys
    // set by a client get the client's look back.
    writeLayout({Key(20, 20, 3, 7, "A"), Key(20, 140, 8, 8, "NEW")});
    w->ReloadApp(false);
    ASSERT_EQ(keys().size(), 2);
    EXPECT_EQ(keys()[0]->Text(), QStringLiteral("ON AIR"));
    EXPECT_EQ(keys()[0]->Display(), 2);
    EXPECT_EQ(keys()[1]->Text(), QStringLiteral("NEW"));
    EXPECT_EQ(keys()[1]->ButtonColorOFF(), 0xFF203040u);
    TAxiaButton eight;
    ASSERT_TRUE(emu->Button(8, 8, eight));
    EXPECT_EQ(eight.properties.Text, QStringLiteral("NEW"));
}

TEST_F(EmulatorLinkTest, APortInUseIsReportedOnceAndTheRestRuns) {
    TAxiaModuleEmulator squatter(QStringLiteral("127.0.61.3"), 4010);
    squatter.SetActive(true);
    make(QStringLiteral("127.0.61.3")).ReloadApp(false);
    // Two reloads still give one error, so the failure is not reported again.
    w->ReloadApp(false);
    EXPECT_EQ(w->ReloadCount(), 2);
    ASSERT_EQ(rt->Emulators().Errors().size(), 1);
    EXPECT_TRUE(rt->Emulators().Errors()[0].contains(QLatin1String("4010")));
    // The failed emulator is absent, while the second emulator behind Emulator93() still runs.
    EXPECT_EQ(rt->Emulators().Emulator(), nullptr);
    ASSERT_NE(rt->Emulators().Emulator93(), nullptr);
    EXPECT_TRUE(rt->Emulators().Emulator93()->Active());
    // A key event with no emulator to receive it must be dropped, and the page's four keys stay in
    // place.
    rt->PageHost().Keys().KeyButtonEvent(3, 7, DOWN); // nowhere to go, and no harm
    EXPECT_EQ(keys().size(), 4);
}

} // namespace
