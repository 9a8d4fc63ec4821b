#include "Reloader.h"
#include "StatusTiles.h"

#include "ConsoleCenter.h"
#include "DocumentUpdates.h"
#include "EmulatorLink.h"
#include "Guarded.h"
#include "HardwareRuntime.h"
#include "IconNames.h"
#include "JsonPath.h"
#include "MainWindow.h"
#include "PageDefinition.h"
#include "PresetManager.h"
#include "ProcessingLink.h"
#include "TelephonyLink.h"
#include "WidgetContracts.h"
#include "WindowChrome.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QTimer>

using namespace lumetra;

namespace {
// "studio.json" -> "studio"; only the extension goes.
QString WithoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return dot > slash ? name.left(dot) : name;
}
} // namespace

TReloader::TReloader(TMainWindow& w) : W(w) {}
TReloader::~TReloader() = default;

void TReloader::Reload(bool shutdownAll) {
    if (W.bClose || W.IsLoading())
        return;
    W.FLoading->SetText(QStringLiteral("LOADING...."));
    W.FLoading->Start();
    W.Repaint();

    W.FPresetManager->LoadFromJSON(W.FilePath(QStringLiteral("setup/application.json")));
    for (int k = 0; k < TMainWindow::kPageCount; ++k) {
        W.FTabs->SetTabVisible(k + 1, false);
        W.FPages[k]->Clear();
    }
    if (W.CurrentTab() != 0 && !W.FTabs->IsTabVisible(W.CurrentTab()))
        W.SetCurrentTab(0);

    // Whatever was applied before the failure stays; the reload goes on.
    lumetra::Guarded("reload: application file", [&] { ApplyApplicationFile(); });
    if (QFile::exists(W.FilePath(QStringLiteral("setup/application.json"))))
        W.StatusTiles()->Prepare();

    RefreshEmulators();
    RegisterConsoleWidgets();
    UpdateDocuments();
    TriggerEvents();
    if (shutdownAll)
        SetDefaultPreset();

    // A hidden current tab would leave an empty page on screen.
    if (W.CurrentTab() != 0 && !W.FTabs->IsTabVisible(W.CurrentTab()))
        W.SetCurrentTab(0);
    ++W.FReloadCount;
    W.FLoading->Stop();
    emit W.reloadFinished();
}

void TReloader::ApplyApplicationFile() {
    QFile f(W.FilePath(QStringLiteral("setup/application.json")));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return;
    const QJsonObject root = doc.object();
    W.FEmulateTouch = json::Bool(root, QStringLiteral("emulatetouch"), false);
    ApplyPosition(root);
    W.Repaint();
    WalkInventory();

    const QJsonValue presets = root.value(QStringLiteral("presets"));
    const int active = W.FPresetManager->ActivePreset();
    if (!presets.isArray()) {
        BuildTabs(nullptr);
        return;
    }
    const QJsonArray arr = presets.toArray();
    if (active >= 0 && active < arr.size() && active < TPresetManager::kSlotCount &&
        arr.at(active).isObject()) {
        const QJsonObject preset = arr.at(active).toObject();
        BuildTabs(&preset);
    } else {
        BuildTabs(nullptr);
    }
}

void TReloader::ApplyPosition(const QJsonObject& root) {
    QRect r;
    const auto fullscreen = json::OptBool(root, QStringLiteral("position.fullscreen"));
    if (fullscreen && !*fullscreen) {
        // Each of the four is required: a missing one leaves the window as it is.
        const int top = json::RequiredInt(root, QStringLiteral("position.top"));
        const int left = json::RequiredInt(root, QStringLiteral("position.left"));
        const int width = json::RequiredInt(root, QStringLiteral("position.width"));
        const int height = json::RequiredInt(root, QStringLiteral("position.height"));
        r = QRect(left, top, width, height);
    } else if (W.FOptions.fullScreenSizeOverride.isValid()) {
        r = QRect(QPoint(0, 0), W.FOptions.fullScreenSizeOverride);
    } else if (QScreen* s = QGuiApplication::primaryScreen()) {
        r = s->geometry();
    }
    if (r.isValid())
        W.ApplyWindowRect(r);
}

void TReloader::BuildTabs(const QJsonObject* preset) {
    for (int k = 0; k < TMainWindow::kPageCount; ++k) {
        W.Repaint();
        TPageDefinition* page = W.FPages[k].get();
        page->Clear();
        const int tab = k + 1;
        if (preset == nullptr) {
            W.FTabs->SetTabVisible(tab, false);
            continue;
        }
        const QString base = QStringLiteral("tabs.tab%1.").arg(k);
        const auto active = json::OptBool(*preset, base + QStringLiteral("active"));
        if (active)
            W.FTabs->SetTabVisible(tab, *active);
        if (!active || !*active)
            continue;
        W.FTabs->SetGlyph(tab,
                          TIcoMoonHelper::fromName(json::String(*preset, base + QStringLiteral("icon"))));
        const auto layout = json::OptString(*preset, base + QStringLiteral("layout"));
        if (layout) {
            page->LoadFromFile(W.FilePath(QStringLiteral("layouts/") + *layout));
            W.FTabs->SetLib(tab, WithoutExtension(*layout));
        } else {
            page->Clear();
            W.FTabs->SetTabVisible(tab, false);
        }
    }
}

void TReloader::SetDefaultPreset() {
    TPresetManager& pm = *W.FPresetManager;
    const int home = qBound(0, pm.HomePagePreset(), TPresetManager::kSlotCount - 1);
    const int tab = pm.HomePageTab();
    if (W.CurrentTab() != 0) {
        W.SetCurrentTab(0);
        if (tab >= 0 && pm.ActivePreset() == home && W.FTabs->IsTabVisible(tab + 1))
            SwitchToHomeTab(tab);
    } else if (home != pm.ActivePreset()) {
        // Selecting reloads; let the current reload finish and the screen settle first.
        QTimer::singleShot(100, &W, [this, home, tab] {
            if (W.bClose)
                return;
            W.FPresetManager->SelectPreset(home);
            if (tab >= 0 && W.FTabs->IsTabVisible(tab + 1))
                SwitchToHomeTab(tab);
        });
    } else if (tab >= 0 && W.FTabs->IsTabVisible(tab + 1)) {
        SwitchToHomeTab(tab);
    }
}

void TReloader::SwitchToHomeTab(int tab) {
    W.SetCurrentTab(qMin(tab + 1, W.FTabs->Count() - 1));
}

// The steps below are where the hardware, the emulators and the document
// widgets join the reload as they arrive.
void TReloader::WalkInventory() {
    W.FHardware->ReloadInventory();
}

void TReloader::RefreshEmulators() {
    W.FEmulators->AfterReload();
}

void TReloader::RegisterConsoleWidgets() {
    const IConsoleCenterPtr centre = W.ConsoleCentre();
    if (!centre)
        return;
    centre->ClearChannelRegistration();
    for (int k = 0; k < TMainWindow::kPageCount; ++k) {
        for (QWidget* w : W.FPages[k]->List(TWidgetList::Axia)) {
            try {
                if (auto* meter = dynamic_cast<ITalvoBroadCastAxiaEventMETER*>(w)) {
                    if (auto unit = std::dynamic_pointer_cast<IMeterDeviceUnit>(
                            centre->GetDeviceFromUID(meter->GetConsoleId())))
                        unit->SetVuMeters(true);
                }
                if (auto* channel = dynamic_cast<ITalvoBroadCastAxiaEventChannel*>(w))
                    centre->AddChannelRegistered(channel->GetConsoleId(), channel->GetSrc_Id());
            } catch (...) {
                // One widget's binding never costs the others theirs.
                lumetra::ReportFailure(QStringLiteral("reload: widget binding"));
            }
        }
    }
}

void TReloader::UpdateDocuments() {
    QList<TPageDefinition*> pages;
    for (const auto& p : W.FPages)
        pages.append(p.get());
    documents::UpdateMetadata(W.WorkDir(), pages);
    documents::UpdateMessaging(W.WorkDir(), pages);
    W.Processing().UpdateProcessings();
}

void TReloader::TriggerEvents() {
    if (const IConsoleCenterPtr centre = W.ConsoleCentre())
        centre->TriggerEvents();
    if (W.FTelephony)
        W.FTelephony->TriggerEvents();
}

void TReloader::SchedulerRequests() {}
void TReloader::StopServices() {}
void TReloader::StopHardware() {}
