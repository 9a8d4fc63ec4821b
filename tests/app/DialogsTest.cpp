/*
 * Exercises the dialogs on their own, without a main window. It checks the preset name order, the
 * number pad, and the select dialog in its profile, source and preset modes. The pad is driven by
 * emitting its keys' pressed() signals directly. The select dialog talks to a DialogConsole fake
 * that records each request it receives as a line in a shared CallLog, so the tests assert on both
 * the dialog's list and the calls it made. Each select test shows and exposes a parent window
 * first, because the dialog is sized to that window's area in global coordinates.
 */
#include "DialogNumber.h"
#include "DialogSelect.h"
#include "LogicFakes.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lumetra::test;

// The comparer ignores case: "Jazz" equals "jazz", and "A" < "ab" < "b" whatever the case.
TEST(PresetComparer, OrdersLikeTheProcessorList) {
    QStringList names{"b", "A", "ab"};
    std::sort(names.begin(), names.end(), TPresetComparer());
    EXPECT_EQ(names, (QStringList{"A", "ab", "b"}));
    EXPECT_EQ(TPresetComparer::Compare("Jazz", "jazz"), 0);
    // Code units compare by their low byte first: U+0141 (0x41 0x01) sorts
    // before "b" (0x62 0x00) although its value is larger.
    EXPECT_LT(TPresetComparer::Compare(QString(QChar(0x0142)), "b"), 0);
}

namespace {
// The pad is a child of the window and is deleted with it. PrepareColor gives it a caption,
// colours and the redial number "0612" that "bis" recalls.
struct Pad {
    QWidget window;
    TDialogNumberFrm* pad;
    Pad() : pad(new TDialogNumberFrm(&window)) {
        window.resize(1080, 1920);
        pad->PrepareColor("Line 3", Qt::gray, Qt::blue, Qt::yellow, Qt::red, "0612");
    }
    // The key's pressed() signal is emitted directly, which skips mouse delivery and any hit
    // testing.
    void Press(const char* key) { pad->Key(QString::fromLatin1(key))->pressed(); }
};
} // namespace

// Typing 1, 0, 9 and then "back" removes only the last digit, which leaves "10". "bis" replaces
// the field with the redial number rather than appending to it.
TEST(DialNumber, KeypadBackAndBis) {
    Pad p;
    p.pad->Open(QString());
    p.Press("back"); // nothing to remove
    EXPECT_EQ(p.pad->Number(), QString());
    for (const char* k : {"1", "0", "9"})
        p.Press(k);
    p.Press("back");
    EXPECT_EQ(p.pad->Number(), QStringLiteral("10"));
    p.Press("bis");
    EXPECT_EQ(p.pad->Number(), QStringLiteral("0612"));
    p.pad->PrepareColor("Line 3", Qt::gray, Qt::blue, Qt::yellow, Qt::red, QString());
    p.Press("bis"); // an empty redial number clears the field
    EXPECT_EQ(p.pad->Number(), QString());
}

// Each action button must end ShowDialog with its own action and close the pad.
TEST(DialNumber, ShowDialogReturnsTheActionAndTheNumberTyped) {
    const struct {
        const char* button;
        TDialogManagerAction action;
    } cases[] = {
        {"CANCEL", maCancel}, {"ONAIR", maONAIR}, {"PFL", maPFL}, {"HOLD", maHOLD}, {"LOCK", maLOCK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Pad p;
        p.window.show();
        // ShowDialog does not return until a button ends it, so the key presses are queued to run
        // inside its wait. The lambda captures p and c by reference, which is safe only because
        // the timer fires before ShowDialog returns.
        QTimer::singleShot(0, &p.window, [&] {
            p.Press("4");
            p.Press("2");
            p.pad->Action(QString::fromLatin1(c.button))->click();
        });
        // The typed digits are appended to the number passed in: "0" plus 4 and 2 gives "042".
        QString number = QStringLiteral("0");
        EXPECT_EQ(p.pad->ShowDialog(number), c.action);
        EXPECT_EQ(number, QStringLiteral("042"));
        EXPECT_FALSE(p.pad->IsOpen());
    }
}

// The dialog is a child of the window and is deleted with it. The window is exposed first so that
// mapToGlobal in Area() gives its real screen position.
class SelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(1080, 1920);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        dlg = new TDialogSelect(&window);
        console = std::make_shared<DialogConsole>(log);
        console->SetUID("studio-a");
    }
    // This is the window's client area in global coordinates, which is the form the ShowModal
    // calls take.
    QRect Area() const { return QRect(window.mapToGlobal(QPoint(0, 0)), window.size()); }

    QWidget window;
    TDialogSelect* dlg = nullptr;
    CallLogPtr log = std::make_shared<CallLog>();
    std::shared_ptr<DialogConsole> console;
};

// Profiles are listed by name in case-insensitive order, with the console's active profile
// preselected and CONFIRM enabled.
TEST_F(SelectTest, ProfilesSortedActivePreselectedConfirmSetsIt) {
    console->AddProfile("3", "morning");
    console->AddProfile("1", "Drive");
    console->AddProfile("2", "Afternoon");
    console->FActive = TProfile{"1", "Drive"};
    dlg->ShowModalFusion("Show Profiles", console, Area());
    EXPECT_TRUE(dlg->isVisible());
    // A global area is passed in, but the child dialog ends up at the window's local rect.
    EXPECT_EQ(dlg->geometry(), window.rect()); // covers the client area
    EXPECT_EQ(dlg->List().Items(), (QStringList{"Afternoon", "Drive", "morning"}));
    EXPECT_EQ(dlg->List().SelectedText(), QStringLiteral("Drive"));
    EXPECT_TRUE(dlg->ConfirmButton().isEnabled());
    dlg->List().SetSelected(2);
    dlg->ConfirmButton().click();
    EXPECT_EQ(log->Entries(), QStringList{"profile morning"});
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->Console(), nullptr); // forgotten after a confirmation

    // An active profile that is not in the list leaves nothing selected, so CONFIRM is disabled
    // and cancelling sends nothing.
    console->FActive = TProfile{"9", "gone"};
    dlg->ShowModalFusion("Show Profiles", console, Area());
    EXPECT_EQ(dlg->List().Selected(), -1);
    EXPECT_FALSE(dlg->ConfirmButton().isEnabled());
    dlg->CancelButton().click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(log->Entries(), QStringList{"profile morning"});
}

// Opening in source mode first asks the console for channel 4's information, logged as "info 4".
// The list stays empty until a source event from the same console arrives.
TEST_F(SelectTest, SourcesArriveFromTheConsoleThenConfirmSetsTheIndex) {
    console->SetChannel(4, "CD 2", {"MIC 1", "CD 1", "CD 2"});
    dlg->ShowModalAxiaSource("CHANNEL 4 source", 4, console, Area());
    EXPECT_EQ(log->Entries(), QStringList{"info 4"});
    EXPECT_TRUE(dlg->List().Items().isEmpty()); // until the console answers
    EXPECT_FALSE(dlg->ConfirmButton().isEnabled());

    auto other = std::make_shared<DialogConsole>(log);
    other->SetUID("studio-b");
    other->SetChannel(4, "X", {"X", "Y"});
    // The event comes from a console with another UID, so the list must stay empty.
    dlg->OnSourceEvent(other); // another console's sources
    EXPECT_TRUE(dlg->List().Items().isEmpty());

    dlg->OnSourceEvent(console);
    EXPECT_EQ(dlg->List().Items(), (QStringList{"MIC 1", "CD 1", "CD 2"}));
    // The channel's current source, "CD 2", is preselected at index 2.
    EXPECT_EQ(dlg->List().Selected(), 2);
    EXPECT_TRUE(dlg->ConfirmButton().isEnabled());
    dlg->List().SetSelected(0);
    // The fake throws when asked to set the source. The dialog must still log the request and
    // close.
    console->FThrowOnSource = true; // a refusal still closes the window
    // The console repeats its lists: one arriving while the finger is on
    // CONFIRM changes nothing.
    QTest::mousePress(&dlg->ConfirmButton(), Qt::LeftButton);
    dlg->OnSourceEvent(console);
    EXPECT_EQ(dlg->List().Selected(), 0);
    QTest::mouseRelease(&dlg->ConfirmButton(), Qt::LeftButton);
    EXPECT_EQ(log->Entries(), (QStringList{"info 4", "source 4 0"}));
    EXPECT_FALSE(dlg->isVisible());
    // A late event after closing fills nothing, and the dialog keeps its last mode.
    dlg->OnSourceEvent(console); // closed: nothing to fill
    EXPECT_EQ(dlg->Mode(), dmAXIASOURCE);
}

// Presets are sorted with the same comparer. The current name "ab" lands at index 1, and Confirm()
// hands the chosen name to the callback.
TEST_F(SelectTest, PresetModeSortsAndHandsTheNameBack) {
    QString chosen;
    dlg->ShowModalPresets(
        "Audio Presets", {"b", "A", "ab"}, "ab", [&](const QString& n) { chosen = n; }, Area());
    EXPECT_EQ(dlg->List().Items(), (QStringList{"A", "ab", "b"}));
    EXPECT_EQ(dlg->List().Selected(), 1);
    dlg->List().SetSelected(2);
    dlg->Confirm();
    EXPECT_EQ(chosen, QStringLiteral("b"));
}

// The list holds 40 presets, more than the window shows, so it can scroll.
TEST_F(SelectTest, AFingerTapSelectsAndADragScrolls) {
    QStringList many;
    for (int i = 0; i < 40; ++i)
        many << QStringLiteral("Preset %1").arg(i, 2, 10, QLatin1Char('0'));
    dlg->ShowModalPresets("Audio Presets", many, QString(), nullptr, Area());
    TSelectList& list = dlg->List();
    const int row = list.RowHeight;
    // A click at one and a half row heights falls in row 1.
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(100, row + row / 2));
    EXPECT_EQ(list.Selected(), 1);
    // Drag up by three rows, then tap the first visible row.
    QTest::mousePress(&list, Qt::LeftButton, {}, QPoint(100, 5 * row));
    // The move is built by hand with the left button held, so the list sees a drag of three rows
    // (from 5 × row up to 2 × row).
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 2 * row), list.mapToGlobal(QPointF(100, 2 * row)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &move);
    QTest::mouseRelease(&list, Qt::LeftButton, {}, QPoint(100, 2 * row));
    EXPECT_EQ(list.Selected(), 1); // a drag chooses nothing
    // After the three-row scroll, the top visible row is item 3, so a tap at half a row down
    // selects index 3.
    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(100, row / 2));
    EXPECT_EQ(list.Selected(), 3);
}
