/*
 * Registers the layout types "virtualfader" and "virtualmixer" with the widget registry, each as a
 * factory that turns one layout item into a configured strip. A factory places the widget from the
 * item's geometry and copies its colours and console identifiers. When the build context carries a
 * host, it routes the strip's level and action callbacks to the host's console. Each factory
 * finishes by giving the strip the cap picture read from the working folder, and throws if that
 * picture is unreadable.
 */
#include "FaderFamily.h"

#include "JsonPath.h"
#include "LayoutValues.h"
#include "PageDefinition.h"
#include "PageHost.h"
#include "VirtualFader.h"
#include "VirtualMixer.h"

#include <QDir>
#include <QPixmap>
#include <stdexcept>

using namespace lumetra;

namespace {
// The cap picture the program writes into its working folder at start. A strip
// without its cap cannot be moved, so the widget is not built at all.
QPixmap LoadCap(const TBuildContext& ctx) {
    // Without a host the picture is looked up in the process's current directory instead of the
    // host's working folder.
    const QString dir = ctx.host ? ctx.host->WorkDir() : QDir::currentPath();
    QPixmap cap;
    // A failed load and a null picture both end in the exception, so the caller of the factory
    // gets no widget.
    if (!cap.load(QDir(dir).filePath(QStringLiteral("fader.png")), "PNG") || cap.isNull())
        throw std::runtime_error("fader.png cannot be read");
    return cap;
}
} // namespace

void RegisterFaderWidgets() {
    // A function-local flag makes repeated calls register the two types only once.
    static bool done = false;
    if (done)
        return;
    done = true;

    TWidgetRegistry::Register(
        QStringLiteral("virtualfader"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TVirtualFader>(ctx.parent);
            w->setGeometry(layout::Geometry(item).toRect());
            w->BackgroundColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundcolor")));
            w->TextColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("textcolor")));
            w->src_id = json::Int(item, QStringLiteral("hardware.item.uid"), 0);
            w->ConsoleId = json::String(item, QStringLiteral("hardware.hardware.uid"));
            // The lambdas keep the raw host pointer, so the host has to outlive the widget;
            // without a host no callbacks are set and the strip reports nothing.
            if (IPageHost* host = ctx.host) {
                w->OnManualPosition = [host](const QString& uid, int ch, TStatusEvent s, float gain) {
                    host->Console().OnVFaderChange(uid, ch, s, gain);
                };
                w->OnAction = [host](const QString& uid, int ch, TVFaderAction a, bool on) {
                    host->Console().OnVFaderAction(uid, ch, a, on);
                };
            }
            // The cap is loaded last: if LoadCap throws, the unique_ptr that already owns the
            // widget deletes it as the exception leaves the lambda.
            w->SetFader(LoadCap(ctx));
            return w;
        });

    TWidgetRegistry::Register(
        QStringLiteral("virtualmixer"), TWidgetList::Axia, TStacking::InOrder,
        [](const QJsonObject& item, const TBuildContext& ctx) -> std::unique_ptr<QWidget> {
            auto w = std::make_unique<TVirtualMixer>(ctx.parent);
            w->setGeometry(layout::Geometry(item).toRect());
            w->BackgroundColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("backgroundcolor")));
            w->TextColor = QColor::fromRgba(layout::Colour(item, QStringLiteral("textcolor")));
            w->ConsoleID = json::String(item, QStringLiteral("console.uid"));
            w->SetVMixSub(json::String(item, QStringLiteral("vmix_sub")));
            w->SetVMixIn(json::String(item, QStringLiteral("vmix_in")));
            w->SetText(json::String(item, QStringLiteral("text")));
            if (IPageHost* host = ctx.host) {
                // The mixer's callback forwards the sub and input names along with the level, so
                // the console can tell which mix point moved.
                w->SetOnManualPosition(
                    [host](const QString& uid, const QString& sub, const QString& in, TStatusEvent s,
                           float gain) { host->Console().OnVMixChange(uid, sub, in, s, gain); });
            }
            w->SetFader(LoadCap(ctx));
            return w;
        });
}
