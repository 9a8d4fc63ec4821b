/*
 * Owns the module emulator and the routing protocol emulator, and keeps the page key buttons and
 * the emulated buttons in step. AfterReload creates both emulators once. On later reloads it first
 * lets the emulator push its stored looks onto the pages, then copies every page key's look back
 * into it. The emulator's appearance callback lands in ApplyAppearance, and key presses go out
 * through KeyButtonEvent. An emulator whose activation throws is dropped and stays null, so every
 * later call that needs it does nothing.
 */
#include "EmulatorLink.h"

#include "AppInterfaces.h"
#include "AxiaEmulator.h"
#include "Guarded.h"
#include "IconNames.h"
#include "KeyButtons.h"
#include "PageDefinition.h"

#include <QtGlobal>
#include <exception>

TEmulatorLink::TEmulatorLink(const TAppOptions& options) : FOptions(options) {}

TEmulatorLink::~TEmulatorLink() {
    Deactivate();
}

void TEmulatorLink::AfterReload() {
    if (!FCreated)
        Create();
    else if (F4010) {
        // While set, appearance callbacks from RefreshAll skip buttons never assigned, so a
        // refresh does not blank keys the new layout drew.
        FRefreshing = true;
        F4010->RefreshAll();
        FRefreshing = false;
    }
    // Runs after the refresh, so keys that took an emulator look push that look back, and all
    // others push the layout's own.
    PushKeyLooks();
}

void TEmulatorLink::Create() {
    FCreated = true; // a port that failed is reported once, not on every reload
    const TAppOptions& o = FOptions;
    auto emulator = std::make_unique<TAxiaModuleEmulator>(o.emulatorAddress, o.emulatorPort);
    emulator->SetMaxClientsPerAddress(o.emulatorClientsPerAddress);
    emulator->SetOnButtonAppearance(
        [this](TAxiaModuleEmulator*, int module, int key, const TAxiaButton& button) {
            ApplyAppearance(module, key, button, FRefreshing);
        });
    for (int m = 0; m < kModules; ++m)
        emulator->AddModule(m, kButtonsPerModule);
    try {
        // If activation throws, the emulator is destroyed when it leaves scope and F4010 stays
        // null; the message is kept in Errors.
        emulator->SetActive(true);
        F4010 = std::move(emulator);
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("Console emulator (port %1) not started: %2")
                        .arg(o.emulatorPort)
                        .arg(QString::fromLocal8Bit(e.what())));
    }
    auto lwrp = std::make_unique<TAxia93ProtocolEmulator>(o.emulatorAddress, o.lwrpPort);
    lwrp->SetMaxClientsPerAddress(o.emulatorClientsPerAddress);
    try {
        lwrp->SetActive(true);
        F93 = std::move(lwrp);
    } catch (const std::exception& e) {
        ReportError(QStringLiteral("Routing protocol emulator (port %1) not started: %2")
                        .arg(o.lwrpPort)
                        .arg(QString::fromLocal8Bit(e.what())));
    }
}

void TEmulatorLink::ReportError(const QString& text) {
    FErrors << text;
    // Shown by the reload's problem panel; never a modal box, so that a
    // headless run or a test does not wait for a click.
    qWarning("%s", qPrintable(text));
}

void TEmulatorLink::PushKeyLooks() {
    if (!F4010)
        return;
    for (int k = 0; FPages != nullptr && k < IPageSet::kPageCount; ++k) {
        TPageDefinition* page = FPages->Page(k);
        if (page == nullptr)
            continue;
        for (TKeyButton* key : page->WidgetsOf<TKeyButton>(TWidgetList::Buttons)) {
            try {
                TButtonProperties props;
                // Only the low 24 bits (the RGB channels) are sent; ApplyAppearance adds the
                // opaque alpha byte back.
                props.BackColorON = key->ButtonColorON() & 0x00FFFFFFu;
                props.BackColorOFF = key->ButtonColorOFF() & 0x00FFFFFFu;
                props.Text = key->Text();
                props.Display = static_cast<quint8>(key->Display());
                props.Icon = key->Icon();
                F4010->InternalUpdateButton(key->ModuleID, key->ButtonID, props);
            } catch (...) {
                // One key's look never costs the others theirs.
                lumetra::ReportFailure(QStringLiteral("emulator: key appearance"));
            }
        }
    }
}

void TEmulatorLink::ApplyAppearance(int module, int key, const TAxiaButton& button, bool fromRefresh) {
    // A button nobody ever set holds no look of its own: it must not blank a
    // key that a layout has just drawn.
    if (fromRefresh && !button.assigned)
        return;
    const TButtonProperties& p = button.properties;
    for (int k = 0; FPages != nullptr && k < IPageSet::kPageCount; ++k) {
        TPageDefinition* page = FPages->Page(k);
        if (page == nullptr)
            continue;
        for (TKeyButton* b : page->WidgetsOf<TKeyButton>(TWidgetList::Buttons)) {
            // Every key with this module and button id, on any page, takes the look, so duplicates
            // stay alike.
            if (b->ModuleID != module || b->ButtonID != key)
                continue;
            b->SetText(p.Text);
            b->SetButtonColorON(p.BackColorON + 0xFF000000u);
            b->SetButtonColorOFF(p.BackColorOFF + 0xFF000000u);
            b->SetIcon(TIcoMoonHelper::fromName(p.Icon));
            b->SetDisplay(p.Display);
        }
    }
}

void TEmulatorLink::Deactivate() {
    // Called from the destructor too; each emulator that was never created is skipped.
    if (F4010)
        F4010->SetActive(false);
    if (F93)
        F93->SetActive(false);
}

void TEmulatorLink::KeyButtonEvent(int moduleId, int buttonId, TButtonStatus status) {
    if (F4010)
        F4010->sendEvent(moduleId, buttonId, status);
}
