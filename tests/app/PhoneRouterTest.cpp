// A phone line dials through the router and the real dial pad: the call goes
// out as the pad's action says, cancel sends nothing, and the pad serves one
// line at a time.

#include "PhoneRouter.h"
#include "DialogNumber.h"
#include "Dialogs.h"
#include "PhoneLine.h"
#include "PhoneLineCenter.h"
#include "VirtualPhoneUnit.h"

#include <gtest/gtest.h>

namespace {
struct PhonePage {
    QWidget window;
    IConsoleCommands noConsoles;
    TDialogs dialogs{window, noConsoles};
    TDialogNumberFrm* pad = dialogs.NumberPad();
    std::shared_ptr<TPhoneLineCenter> centre = std::make_shared<TPhoneLineCenter>();
    std::shared_ptr<TVirtualPhoneUnit> hybrid = std::make_shared<TVirtualPhoneUnit>();
    TPhoneRouter router{centre, dialogs};
    // The line is parented to window, and Qt deletes it together with the window.
    TPhoneLine* line = new TPhoneLine(&window, &router);

    PhonePage() {
        window.resize(1080, 1920);
        hybrid->SetUID("tellari");
        centre->RegisterHardware(hybrid);
        line->setGeometry(20, 20, 546, 63);
        line->SetHardwareUID("tellari");
        line->SetLineNumber(2);
        line->SetText("2");
        hybrid->DoDrop(2); // ready
        line->Refresh();
        window.show();
    }
    // Touches the centre of the line's fourth key, which opens the number pad for this line.
    void TapDialKey() { line->TouchAt(line->Geometry().keys[3].center()); }
    void Press(const char* key) { pad->Key(QString::fromLatin1(key))->pressed(); }
};
} // namespace

TEST(PhoneRouter, DialPadPlacesTheCallOrNothing) {
    const struct {
        const char* button;
        TPhoneStatus status; // psReady: nothing sent
    } cases[] = {
        {"ONAIR", psONAIR}, {"PFL", psPRETALK}, {"HOLD", psHOLD}, {"LOCK", psLOCKED}, {"CANCEL", psReady}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        PhonePage p;
        p.TapDialKey();
        ASSERT_TRUE(p.pad->IsOpen());
        EXPECT_EQ(p.pad->Caption(), "Dial number for line 2");
        p.Press("0");
        p.Press("6");
        p.pad->Action(QString::fromLatin1(c.button))->click();
        EXPECT_FALSE(p.pad->IsOpen());
        const ITalvoPhoneLinePtr l = p.hybrid->Lines()[1];
        EXPECT_EQ(l->GetLineStatus(), c.status);
        EXPECT_EQ(l->GetTelNumber(), c.status == psReady ? QString() : QStringLiteral("06"));
        EXPECT_EQ(l->GetMessageCLR(), c.status == psReady ? QString() : QStringLiteral("Manual Call 06"));
    }
}

TEST(PhoneRouter, OneDialAtATime) {
    PhonePage p;
    p.TapDialKey();
    ASSERT_TRUE(p.pad->IsOpen());
    bool cancelled = false;
    p.router.DialNumber(TDialRequest{},
                        [&](TDialogManagerAction a, const QString&) { cancelled = a == maCancel; });
    EXPECT_TRUE(cancelled);
    p.Press("7");
    p.pad->Action("ONAIR")->click();
    EXPECT_EQ(p.hybrid->Lines()[1]->GetTelNumber(), "7");
}
