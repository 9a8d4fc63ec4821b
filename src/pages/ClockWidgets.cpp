/*
 * Registers the page builder's factories for the clock, chronometer and status-panel layout types.
 * Each factory creates its widget under the build context's parent and places and shows it at the
 * item's layout geometry. It then copies the item's colours, trigger, console id and other
 * settings onto the widget.
 */
#include "ClockWidgets.h"

#include "Chrono.h"
#include "Clock.h"
#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "StatusPanel.h"

using namespace lumetra;

namespace {

// fromRgba reads the layout value as a packed QRgb, alpha included.
QColor Colour(const QJsonObject& item, const char* key) {
    return QColor::fromRgba(layout::Colour(item, QString::fromLatin1(key)));
}

void Place(QWidget& w, const QJsonObject& item) {
    w.setGeometry(layout::Geometry(item).toRect());
    w.show();
}

} // namespace

void RegisterClockWidgets() {
    // The static flag makes repeated calls register each type only once.
    static bool done = false;
    if (done)
        return;
    done = true;

    TWidgetRegistry::Register(
        QStringLiteral("watch"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TClock>(ctx.parent);
            Place(*w, item);
            w->SetBackgroundColor(Colour(item, "backgroundcolor"));
            w->SetTextColor(Colour(item, "textcolor"));
            return w;
        });

    TWidgetRegistry::Register(
        QStringLiteral("chrono"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TChrono>(ctx.parent);
            Place(*w, item);
            w->SetTextColor(Colour(item, "textcolor"));
            w->SetTrigger(json::String(item, QStringLiteral("trigger.name")));
            // The layout gives the step in seconds, 5 when absent, so a step of 3 becomes 3000 ms.
            w->SetStep(json::Int(item, QStringLiteral("step"), 5) * 1000);
            w->SetConsoleId(json::String(item, QStringLiteral("console.uid")));
            // A studio that always wants its chronometer on the console's
            // state need not touch AUTO after every reload.
            if (json::Bool(item, QStringLiteral("automatic")))
                w->PressKey(TChronoKey::Automatic);
            return w;
        });

    TWidgetRegistry::Register(
        QStringLiteral("statuspanel"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TStatusPanel>(ctx.parent);
            Place(*w, item);
            // The off look is fixed, translucent black with white text; only the on colours come
            // from the layout.
            w->BackgroundColorOFF = QColor::fromRgba(0x8F000000u);
            w->BackgroundColorON = Colour(item, "backgroundColorOn");
            w->TextColorOFF = Qt::white;
            w->TextColorON = Colour(item, "textColorOn");
            w->SetTrigger(json::String(item, QStringLiteral("trigger.name")));
            w->SetText(json::String(item, QStringLiteral("text")));
            w->SetIcon(layout::Glyph(item, QStringLiteral("icon")));
            w->SetConsoleID(json::String(item, QStringLiteral("console.uid")));
            return w;
        });
}
