// The phone-line widget on the software hybrid: the look of every state,
// the touch table driven by synthetic touches, the dial pad's outcomes, the
// chronometers and the level bar, and the fan-out of line changes.

#include "PhoneLine.h"
#include "PaintRecorder.h"
#include "PhoneFanOut.h"
#include "PhoneLineCenter.h"
#include "TestSupport.h"
#include "TouchManager.h"
#include "VirtualPhoneUnit.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

// The hybrid, with every command it receives written down.
class RecordingHybrid : public TVirtualPhoneUnit {
public:
    QStringList calls;
    void DoCall(int32_t l, TPhoneStatus s) override {
        calls << QStringLiteral("call %1 %2").arg(l).arg(s == psONAIR ? "onair" : "pretalk");
        TVirtualPhoneUnit::DoCall(l, s);
    }
    void DoAcceptCall(int32_t l, TPhoneStatus s) override {
        calls << QStringLiteral("accept %1 %2").arg(l).arg(s == psONAIR ? "onair" : "pretalk");
        TVirtualPhoneUnit::DoAcceptCall(l, s);
    }
    void DoDrop(int32_t l) override { Note("drop", l), TVirtualPhoneUnit::DoDrop(l); }
    void DoClear(int32_t l) override { Note("clear", l), TVirtualPhoneUnit::DoClear(l); }
    void DoHold(int32_t l) override { Note("hold", l), TVirtualPhoneUnit::DoHold(l); }
    void DoPretalk(int32_t l) override { Note("pretalk", l), TVirtualPhoneUnit::DoPretalk(l); }
    void DoOnAir(int32_t l) override { Note("onair", l), TVirtualPhoneUnit::DoOnAir(l); }
    void DoUpdate(int32_t l, const QString& n, TPhoneStatus s, const QString& m) override {
        calls << QStringLiteral("update %1 %2 %3 %4").arg(l).arg(n).arg(int(s)).arg(m);
        TVirtualPhoneUnit::DoUpdate(l, n, s, m);
    }

private:
    void Note(const char* what, int l) { calls << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(l); }
};

struct FakeRouter : IPhoneLineCommands {
    std::shared_ptr<TPhoneLineCenter> centre = std::make_shared<TPhoneLineCenter>();
    int dials = 0;
    TDialRequest request;
    std::function<void(TDialogManagerAction, const QString&)> done;

    ITalvoPhoneLineUnitPtr GetManager(const QString& uid) override { return centre->GetManager(uid); }
    void DialNumber(const TDialRequest& r,
                    std::function<void(TDialogManagerAction, const QString&)> d) override {
        ++dials;
        request = r;
        done = std::move(d);
    }
};

// A window with one phone line at (20, 30), touched through the touch manager.
class PhoneLineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hybrid = std::make_shared<RecordingHybrid>();
        hybrid->SetUID("tellari");
        router.centre->RegisterHardware(hybrid);
        window.resize(700, 200);
        widget = new TPhoneLine(&window, &router, [this] { return nowMs; });
        widget->setGeometry(20, 30, 546, 63);
        widget->SetHardwareUID("tellari");
        widget->SetLineNumber(3);
        widget->SetText("L3");
        touch = std::make_unique<TODTouchManager>(&window);
        touch->OnTouchDown = [](QWidget* w, Qt::MouseButton b, Qt::KeyboardModifiers m, float x, float y) {
            if (auto* t = dynamic_cast<ITalvoTouchDown*>(w))
                t->MouseDown(b, m, x, y);
        };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Puts line 3 in a state the way the operator would see it arrive.
    void Put(TPhoneStatus s) {
        if (s == psEmpty)
            hybrid->TVirtualPhoneUnit::DoClear(3);
        else
            hybrid->TVirtualPhoneUnit::DoUpdate(3, "0478112233", s, "Jean");
        widget->Refresh();
        ASSERT_EQ(widget->status(), s);
        hybrid->calls.clear();
    }

    // A finger down and up at a point of the widget.
    void Tap(QPointF local) {
        const QPointF p = widget->mapTo(&window, local);
        touch->UpdateTouch(&window, {p}, TTouchAction::Down);
        touch->UpdateTouch(&window, {}, TTouchAction::Up);
    }
    void TapKey(int k) { Tap(widget->Geometry().keys[static_cast<size_t>(k - 1)].center()); }
    // The caller area, away from every key.
    void TapOutside() { Tap(widget->Geometry().caller.center()); }

    qint64 nowMs = 0;
    FakeRouter router;
    std::shared_ptr<RecordingHybrid> hybrid;
    QWidget window;
    TPhoneLine* widget = nullptr;
    std::unique_ptr<TODTouchManager> touch;
};

} // namespace

TEST_F(PhoneLineFixture, TouchTableByState) {
    // key 1..4, then outside the keys: the command sent, "dial", or nothing.
    struct Row {
        TPhoneStatus state;
        const char* k1;
        const char* k2;
        const char* k3;
        const char* k4;
        const char* outside;
    };
    const Row rows[] = {
        {psReady, "clear 3", "call 3 pretalk", "call 3 onair", "dial", ""},
        {psLOCKED, "clear 3", "call 3 pretalk", "call 3 onair", "", ""},
        {psONAIR, "drop 3", "pretalk 3", "hold 3", "", "hold 3"},
        {psPRETALK, "drop 3", "hold 3", "onair 3", "", ""},
        {psHOLD, "drop 3", "pretalk 3", "onair 3", "", "onair 3"},
        {psINCOMING_CALL, "drop 3", "accept 3 pretalk", "accept 3 onair", "", ""},
        {psCALLING, "drop 3", "", "onair 3", "", ""},
        // Keys 1 to 3 are hidden on an idle or failed line: they do nothing.
        {psEmpty, "", "", "", "dial", ""},
        {psERROR, "", "", "", "", ""},
    };
    for (const Row& r : rows) {
        const char* expected[] = {r.k1, r.k2, r.k3, r.k4, r.outside};
        for (int k = 1; k <= 5; ++k) {
            Put(r.state);
            const int dialsBefore = router.dials;
            if (k <= 4)
                TapKey(k);
            else
                TapOutside();
            const QString got =
                router.dials > dialsBefore ? QStringLiteral("dial") : hybrid->calls.join(" | ");
            EXPECT_EQ(got, QString::fromLatin1(expected[k - 1]))
                << "state " << int(r.state) << (k <= 4 ? " key " : " outside") << (k <= 4 ? k : 0);
        }
    }
}

TEST_F(PhoneLineFixture, NothingActsWithoutAUnitOrOnALineItDoesNotHave) {
    for (int line : {0, 17}) {
        widget->SetLineNumber(line);
        widget->Refresh();
        EXPECT_EQ(widget->status(), psERROR) << line;
        TapKey(4);
        TapKey(1);
    }
    widget->SetLineNumber(3);
    widget->SetHardwareUID("nobody");
    TapKey(3);
    EXPECT_TRUE(hybrid->calls.isEmpty());
    EXPECT_EQ(router.dials, 0);
}

TEST_F(PhoneLineFixture, LookOfEachState) {
    struct Row {
        TPhoneStatus state;
        QRgb header;
        QRgb headerText;
        const char* word;
        const char* labels; // keys 1..4
        const char* shown;  // keys 1..4
    };
    const Row rows[] = {
        {psEmpty, 0xFF000000, 0xFFFFFFFF, "", "drop pretalk onair set", "0001"},
        {psReady, 0xFF2E78B1, 0xFFFFFFFF, "ready", "clear pretalk onair set", "1111"},
        {psLOCKED, 0xFF2E78B1, 0xFFFFFFFF, "ready", "clear pretalk onair set", "1111"},
        {psONAIR, 0xFFFF0000, 0xFFFFFFFF, "onair", "drop pretalk hold chrono", "1111"},
        {psPRETALK, 0xFFDAC32B, 0xFFFFFFFF, "pretalk", "drop hold onair chrono", "1111"},
        {psHOLD, 0xFF418B47, 0xFFFFFFFF, "hold", "drop pretalk onair chrono", "1111"},
        {psINCOMING_CALL, 0xFFFFFFFF, 0xFF000000, "incoming", "clear pretalk onair set", "1111"},
        {psCALLING, 0xFFFFFFFF, 0xFF000000, "working", "clear pretalk onair set", "1111"},
        {psERROR, 0xFFA9A9A9, 0xFFFFFFFF, "error", "drop pretalk onair set", "0001"},
    };
    for (const Row& r : rows) {
        Put(r.state);
        EXPECT_EQ(widget->HeaderColour().rgba(), r.header) << int(r.state);
        EXPECT_EQ(widget->HeaderTextColour().rgba(), r.headerText) << int(r.state);
        EXPECT_EQ(widget->StateWord(), r.word) << int(r.state);
        QStringList labels;
        QString shown;
        for (int k = 1; k <= 4; ++k) {
            labels << widget->Key(k).label;
            shown += widget->Key(k).shown ? '1' : '0';
        }
        EXPECT_EQ(labels.join(' '), r.labels) << int(r.state);
        EXPECT_EQ(shown, r.shown) << int(r.state);
        EXPECT_EQ(widget->NumberVisible(), r.state != psEmpty) << int(r.state);
        EXPECT_EQ(widget->MessageVisible(), r.state != psEmpty && r.state != psERROR) << int(r.state);
    }
    Put(psERROR);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(widget->Key(k).barColour.rgba(), 0xFFA9A9A9u) << k;
    Put(psHOLD);
    EXPECT_EQ(widget->Key(4).barColour, widget->BgHold);
    EXPECT_EQ(widget->Key(2).barColour, widget->BgPretalk);
    EXPECT_EQ(widget->Key(1).barColour.rgba(), 0xFF000000u);
}

TEST_F(PhoneLineFixture, DialPadOutcomesAndCancel) {
    const std::pair<TDialogManagerAction, TPhoneStatus> outcomes[] = {
        {maLOCK, psLOCKED}, {maHOLD, psHOLD}, {maPFL, psPRETALK}, {maONAIR, psONAIR}};
    for (const auto& [action, status] : outcomes) {
        Put(psReady);
        TapKey(4);
        ASSERT_TRUE(router.done);
        EXPECT_EQ(router.request.caption, "Dial number for line L3");
        EXPECT_EQ(router.request.ready, widget->BgReady);
        EXPECT_EQ(router.request.onair, widget->BgOnair);
        std::exchange(router.done, nullptr)(action, "0612345678");
        EXPECT_EQ(hybrid->calls.join(" | "),
                  QStringLiteral("update 3 0612345678 %1 Manual Call 0612345678").arg(int(status)));
        widget->Refresh();
        EXPECT_EQ(widget->status(), status);
        EXPECT_EQ(widget->Number(), "0612345678");
    }
    Put(psEmpty);
    TapKey(4);
    std::exchange(router.done, nullptr)(maCancel, "0612");
    EXPECT_TRUE(hybrid->calls.isEmpty());

    // The page rebuilt while the pad was open: the answer goes nowhere.
    Put(psReady);
    TapKey(4);
    delete widget;
    widget = nullptr;
    std::exchange(router.done, nullptr)(maONAIR, "0612");
    EXPECT_TRUE(hybrid->calls.isEmpty());
}

TEST_F(PhoneLineFixture, ChronometersPauseAndResume) {
    Put(psONAIR);
    EXPECT_TRUE(widget->ChronoRunning());
    nowMs += 75'000;
    widget->ChronoTick();
    EXPECT_EQ(widget->Key(4).icon, "00:01:15");
    TapOutside(); // on hold
    widget->Refresh();
    ASSERT_EQ(widget->status(), psHOLD);
    nowMs += 20'000;
    widget->ChronoTick();
    EXPECT_EQ(widget->Key(4).icon, "00:00:20");
    TapOutside(); // back on air: the on-air time goes on
    widget->Refresh();
    ASSERT_EQ(widget->status(), psONAIR);
    EXPECT_EQ(widget->Key(4).icon, "00:01:15");
    nowMs += 5'000;
    widget->ChronoTick();
    EXPECT_EQ(widget->Key(4).icon, "00:01:20");

    // An error look leaves the times alone, so the call's time goes on
    // counting through it; a new call starts from zero.
    Put(psERROR);
    nowMs += 10'000;
    Put(psONAIR);
    EXPECT_EQ(widget->Key(4).icon, "00:01:30");
    Put(psReady);
    EXPECT_FALSE(widget->ChronoRunning());
    Put(psONAIR);
    EXPECT_EQ(widget->Key(4).icon, "00:00:00");
}

TEST_F(PhoneLineFixture, LevelJumpsUpAndFallsBackSlowly) {
    hybrid->SetSeed(3);
    EXPECT_FLOAT_EQ(widget->Level(), -100.f); // a new widget's bar is empty
    hybrid->TVirtualPhoneUnit::DoOnAir(3);
    hybrid->Tick();
    const float loud = hybrid->Lines()[2]->GetdB();
    widget->Refresh();
    EXPECT_FLOAT_EQ(widget->Level(), loud); // at once
    hybrid->TVirtualPhoneUnit::DoDrop(3);
    hybrid->Tick(); // a ready line's level is -40
    widget->Refresh();
    EXPECT_FLOAT_EQ(widget->Level(), 0.1f * -40 + 0.9f * loud);
    for (int i = 0; i < 200; ++i)
        widget->Refresh();
    EXPECT_NEAR(widget->Level(), -40.f, 0.01);
}

// The hybrid refreshes every line ten times a second: an idle line must not
// repaint for it, and a locked one shows no level whatever the unit reports.
TEST_F(PhoneLineFixture, IdleRefreshesPaintNothingAndALockedLineShowsNoLevel) {
    Put(psEmpty);
    QCoreApplication::processEvents();
    lumetra::test::PaintRecorder paints;
    for (int i = 0; i < 10; ++i) {
        hybrid->Tick();
        widget->Refresh();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(paints.Of(widget).isEmpty()) << paints.Of(widget).size() << " paints of an idle line";

    Put(psLOCKED);
    for (int i = 0; i < 5; ++i) {
        hybrid->Tick(); // a locked line gets a level from the hybrid
        ASSERT_GT(hybrid->Lines()[2]->GetdB(), -41);
        widget->Refresh();
        EXPECT_FLOAT_EQ(widget->Level(), -100.f);
    }
}

// The builder sets the colours and then clears: the error look it ends with
// must be made with those colours, though the state was already the error.
TEST(PhoneLineLook, ClearRedoesTheLookWithTheCurrentColours) {
    TPhoneLine w(nullptr, nullptr);
    ASSERT_EQ(w.status(), psERROR);
    w.TxtEmpty = QColor(Qt::red);
    w.TxtReady = QColor(Qt::green);
    w.Clear();
    EXPECT_EQ(w.Key(1).labelColour, QColor(Qt::red));
    EXPECT_EQ(w.Key(4).labelColour, QColor(Qt::green));
}

TEST(PhoneLineGeometry, KeysRightToLeftAndScaled) {
    const TPhoneLineGeometry g = TPhoneLineGeometry::For(QSizeF(546, 63));
    EXPECT_EQ(g.keys[0], QRectF(466, 0, 80, 63));
    EXPECT_EQ(g.keys[3], QRectF(226, 0, 80, 63));
    EXPECT_EQ(g.header, QRectF(0, 0, 60, 63));
    EXPECT_EQ(g.KeyAt({500, 30}), 1);
    EXPECT_EQ(g.KeyAt({230, 30}), 4);
    EXPECT_EQ(g.KeyAt({100, 30}), 0);
    EXPECT_LT(g.vumeter.right(), g.keys[3].left());
    const TPhoneLineGeometry big = TPhoneLineGeometry::For(QSizeF(1092, 126));
    EXPECT_EQ(big.keys[0], QRectF(932, 0, 160, 126));
}

TEST(PhoneFanOut, RefreshesEveryWidgetOfTheUnitOnceAndNoOther) {
    FakeRouter router;
    auto a = std::make_shared<TVirtualPhoneUnit>();
    a->SetUID("a");
    auto b = std::make_shared<TVirtualPhoneUnit>();
    b->SetUID("b");
    router.centre->RegisterHardware(a);
    router.centre->RegisterHardware(b);
    QWidget page;
    QList<QWidget*> widgets;
    for (auto [uid, line] : {std::pair{"a", 1}, {"a", 2}, {"b", 1}}) {
        auto* w = new TPhoneLine(&page, &router);
        w->SetHardwareUID(uid);
        w->SetLineNumber(line);
        widgets << w;
    }
    TPhoneFanOut fan([&] { return widgets; });
    router.centre->SetOnModified(
        [&](ITalvoPhoneLineUnit* s, const QString& uid, int line) { fan.OnPhoneLinerEvent(s, uid, line); });
    router.centre->RegisterHardware(a); // hands the callback over
    router.centre->RegisterHardware(b);
    a->DoOnAir(1);
    a->TriggerEvents(); // sixteen more changes in the same pass
    ASSERT_TRUE(lumetra::test::WaitFor([&] { return !fan.Pending(); }));
    EXPECT_EQ(fan.Refreshes(), 2); // each widget of "a" once
    auto* w0 = static_cast<TPhoneLine*>(widgets[0]);
    auto* w1 = static_cast<TPhoneLine*>(widgets[1]);
    auto* w2 = static_cast<TPhoneLine*>(widgets[2]);
    EXPECT_EQ(w0->status(), psONAIR);
    EXPECT_EQ(w1->status(), psEmpty); // re-read its own line
    EXPECT_EQ(w2->status(), psERROR); // never refreshed: still the new widget's look
}
