/*
 * Rebuilds the window from setup/application.json: preset captions, window placement, the
 * inventory walk and, for the active preset, each page tab's visibility, glyph, caption and
 * layout. The window is reached only through IReloadWindow and the hardware only through
 * IReloadRuntime. Each reload starts by hiding every page tab and clearing every page. It collects
 * each problem it meets into a list the window shows at the end. The loading panel stays up in
 * between, which also refuses a second reload.
 */
#include "Reloader.h"

#include "AppInterfaces.h"
#include "ConfigFiles.h"
#include "Guarded.h"
#include "IconNames.h"
#include "JsonPath.h"
#include "PageDefinition.h"
#include "PresetManager.h"
#include "TrafficLog.h"
#include "WindowChrome.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTimer>
#include <QtDebug>

using namespace lumetra;

namespace {
const QString kApplicationFile = QStringLiteral("setup/application.json");

// "studio.json" -> "studio"; only the extension goes.
QString WithoutExtension(const QString& name) {
    // The extension is cut only when the last dot comes after the last slash of either kind, so
    // "a.b/studio" stays whole.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return dot > slash ? name.left(dot) : name;
}
} // namespace

TReloader::TReloader(IReloadWindow& window, IReloadRuntime& runtime) : FWindow(window), FRuntime(runtime) {}

void TReloader::Report(const QString& problem) {
    qWarning().noquote() << "reload:" << problem;
    FProblems << problem;
}

void TReloader::Reload(bool shutdownAll) {
    // Refused while closing or while the loading panel is already up, and that includes a reload
    // started from inside another one.
    if (FRuntime.IsClosing() || FWindow.IsLoading())
        return;
    FWindow.ShowLoading(QStringLiteral("LOADING...."));
    FProblems.clear();

    const std::optional<QJsonObject> root = ReadApplicationFile();
    FFoundApplicationFile = root.has_value();
    FWindow.Presets().Load(root);
    // Every page tab is hidden and every page cleared before anything is applied, so a failed read
    // leaves only the home tab.
    for (int k = 0; k < IPageSet::kPageCount; ++k) {
        FWindow.TabStrip().SetTabVisible(k + 1, false);
        FWindow.Page(k)->Clear();
    }
    if (FWindow.CurrentTab() != 0 && !FWindow.TabStrip().IsTabVisible(FWindow.CurrentTab()))
        FWindow.SetCurrentTab(0);

    try {
        // With no root, the inventory is walked only if the read reported a problem. No root and
        // no problem means no walk here.
        if (root) {
            ApplyApplicationFile(*root);
        } else if (!FProblems.isEmpty()) {
            // A damaged application file costs the presets, not the studio:
            // the consoles in the inventory still connect.
            FRuntime.WalkInventory(FProblems);
        }
    } catch (...) {
        // Whatever was applied before the failure stays; the reload goes on,
        // and the screen says what stopped it.
        lumetra::ReportFailure(QStringLiteral("reload: application file"));
        Report(lumetra::FailureText(std::current_exception()));
    }

    // These runtime steps run even after a failure in the try block, on whatever pages were built
    // by then.
    FRuntime.AfterPagesBuilt(FWindow, FProblems);
    FRuntime.UpdateDocuments(FWindow);
    FRuntime.TriggerEvents();
    if (shutdownAll)
        SetDefaultPreset();

    // A hidden current tab would leave an empty page on screen.
    if (FWindow.CurrentTab() != 0 && !FWindow.TabStrip().IsTabVisible(FWindow.CurrentTab()))
        FWindow.SetCurrentTab(0);
    // Problems are shown before the loading panel goes away, and the finished notice comes last.
    FWindow.ShowProblems(FProblems);
    FWindow.HideLoading();
    qInfo("reload: finished, %d problem(s)", static_cast<int>(FProblems.size()));
    FWindow.ReloadFinished();
}

std::optional<QJsonObject> TReloader::ReadApplicationFile() {
    const QString path = QDir(FRuntime.Options().workDir).filePath(kApplicationFile);
    QString error;
    auto root = config::ReadObjectFile(path, kApplicationFile, config::kMaxApplicationFileBytes, &error);
    if (!error.isEmpty())
        Report(error);
    return root;
}

void TReloader::ApplyApplicationFile(const QJsonObject& root) {
    // Read on every reload with false as the default, so removing the key turns emulation off
    // again.
    FWindow.SetEmulateTouch(json::Bool(root, QStringLiteral("emulatetouch"), false));
    // The application file's "debug" turns every connection's traffic log on
    // (the command line's --traffic-log does too, and a reload never turns that off).
    if (json::Bool(root, QStringLiteral("debug"), false))
        lumetra::SetTrafficLogEnabled(true);
    // Placement comes before the walk, and the walk runs even when placement fails.
    const bool placed = ApplyPosition(root);
    FWindow.RepaintLoading();
    FRuntime.WalkInventory(FProblems);
    if (!placed)
        return; // an incomplete position leaves the tabs hidden, as any unusable file does

    const QJsonValue presets = root.value(QStringLiteral("presets"));
    const int active = FWindow.Presets().ActivePreset();
    if (!presets.isArray()) {
        BuildTabs(nullptr);
        return;
    }
    const QJsonArray arr = presets.toArray();
    // The active slot indexes the file's array. It must exist, be one of the nine slots and be an
    // object; otherwise every page tab stays hidden.
    if (active >= 0 && active < arr.size() && active < TPresetManager::kSlotCount &&
        arr.at(active).isObject()) {
        const QJsonObject preset = arr.at(active).toObject();
        BuildTabs(&preset);
    } else {
        BuildTabs(nullptr);
    }
}

bool TReloader::ApplyPosition(const QJsonObject& root) {
    const QSize fixed = FRuntime.Options().fullScreenSizeOverride;
    const QRect screen = fixed.isValid() ? QRect(QPoint(0, 0), fixed) : FWindow.ScreenRect();
    const std::optional<QRect> r = config::WindowRect(root, screen);
    if (!r) {
        Report(QStringLiteral("%1: \"position\" lacks one of top, left, width, height; "
                              "the window keeps its place and no tab is built")
                   .arg(kApplicationFile));
        return false;
    }
    FWindow.PlaceWindow(*r);
    return true;
}

void TReloader::BuildTabs(const QJsonObject* preset) {
    for (int k = 0; k < IPageSet::kPageCount; ++k) {
        // Before each page the loading panel repaints, at most once a frame.
        FWindow.RepaintLoading();
        FWindow.Page(k)->Clear();
        const int tab = k + 1;
        if (preset == nullptr) {
            FWindow.TabStrip().SetTabVisible(tab, false);
            continue;
        }
        // Page k reads keys under tabs.tab<k>., so page 2 uses tabs.tab2.active and controls strip
        // tab 3.
        const QString base = QStringLiteral("tabs.tab%1.").arg(k);
        const auto active = json::OptBool(*preset, base + QStringLiteral("active"));
        // If "active" is missing, the tab stays hidden as Reload left it and its page stays empty.
        if (active)
            FWindow.TabStrip().SetTabVisible(tab, *active);
        if (!active || !*active)
            continue;
        FWindow.TabStrip().SetGlyph(
            tab, TIcoMoonHelper::fromName(json::String(*preset, base + QStringLiteral("icon"))));
        if (const auto layout = json::OptString(*preset, base + QStringLiteral("layout"))) {
            LoadLayout(k, *layout);
            // The tab stays visible with this caption even if the layout then fails to load.
            FWindow.TabStrip().SetLib(tab, WithoutExtension(*layout));
        } else {
            FWindow.TabStrip().SetTabVisible(tab, false);
        }
    }
}

void TReloader::LoadLayout(int page, const QString& name) {
    // A layout that cannot be used still shows its tab, with an empty page.
    QString error;
    const QString path = config::LayoutPath(FRuntime.Options().workDir, name, &error);
    // An empty path means the name was refused, and LayoutPath's error is reported as given.
    if (path.isEmpty()) {
        Report(error);
        return;
    }
    // A missing layout file is not reported: its tab shows with an empty page.
    if (!QFileInfo::exists(path))
        return;
    const QString shown = QStringLiteral("layouts/") + name;
    const std::optional<QByteArray> bytes =
        config::ReadRegularFile(path, config::kMaxLayoutFileBytes, &error);
    if (!bytes) {
        Report(QStringLiteral("%1: %2").arg(shown, error));
        return;
    }
    if (!FWindow.Page(page)->LoadFromData(*bytes)) {
        // Parsed again only to get the error text, which is labelled layouts/<name>.
        config::ParseObject(*bytes, shown, &error);
        Report(error);
    }
}

void TReloader::SetDefaultPreset() {
    TPresetManager& pm = FWindow.Presets();
    // There are three cases. Away from home, the window goes to the home tab and opens the
    // configured tab only if the home preset is already active. On home with another preset
    // active, that preset is selected later. On home with the home preset active, the configured
    // tab opens at once. A tab below 0 never opens.
    const int home = qBound(0, pm.HomePagePreset(), TPresetManager::kSlotCount - 1);
    const int tab = pm.HomePageTab();
    if (FWindow.CurrentTab() != 0) {
        FWindow.SetCurrentTab(0);
        if (tab >= 0 && pm.ActivePreset() == home && FWindow.TabStrip().IsTabVisible(tab + 1))
            SwitchToHomeTab(tab);
    } else if (home != pm.ActivePreset()) {
        // Selecting reloads; let the current reload finish and the screen settle first.
        QTimer::singleShot(100, FWindow.Context(), [this, home, tab] {
            // The window is the timer's context, so the call is dropped if the window is gone. A
            // close started in the meantime also cancels it.
            if (FRuntime.IsClosing())
                return;
            // Selecting runs the window's reload before returning, so the visibility test below
            // sees the new preset's tabs.
            FWindow.Presets().SelectPreset(home);
            if (tab >= 0 && FWindow.TabStrip().IsTabVisible(tab + 1))
                SwitchToHomeTab(tab);
        });
    } else if (tab >= 0 && FWindow.TabStrip().IsTabVisible(tab + 1)) {
        SwitchToHomeTab(tab);
    }
}

void TReloader::SwitchToHomeTab(int tab) {
    // The strip index is tab + 1 because index 0 is home, capped at the strip's last index. Tab 8
    // with 9 strip entries goes to index 8.
    FWindow.SetCurrentTab(qMin(tab + 1, FWindow.TabStrip().Count() - 1));
}
