/*
 * Lists each active tab, in the first nine presets of the application JSON, whose layout equals
 * the given file name, as a preset caption with a one-based tab number.
 */
#include "LayoutUsage.h"

#include <QJsonArray>

namespace lumetra::web {

namespace {
// The application file's own limits: nine presets of eight tabs.
constexpr int kPresets = 9;
constexpr int kTabs = 8;
} // namespace

QStringList TabsShowingLayout(const QJsonObject& application, const QString& fileName) {
    QStringList out;
    const QJsonArray presets = application.value(QStringLiteral("presets")).toArray();
    // Presets beyond the ninth are ignored, and a shorter array is read only as far as it goes.
    for (int p = 0; p < qMin(kPresets, int(presets.size())); ++p) {
        const QJsonObject preset = presets[p].toObject();
        const QJsonObject tabs = preset.value(QStringLiteral("tabs")).toObject();
        QString caption = preset.value(QStringLiteral("lib")).toString().trimmed();
        // Example: a third preset with a blank "lib" is captioned "Preset 3".
        if (caption.isEmpty())
            caption = QStringLiteral("Preset %1").arg(p + 1);
        for (int t = 0; t < kTabs; ++t) {
            // Keys run from "tab0" to "tab7". A missing key yields an empty object, which reads as
            // inactive.
            const QJsonObject tab = tabs.value(QStringLiteral("tab%1").arg(t)).toObject();
            if (tab.value(QStringLiteral("active")).toBool() &&
                tab.value(QStringLiteral("layout")).toString() == fileName)
                out.append(QStringLiteral("%1, tab %2").arg(caption).arg(t + 1));
        }
    }
    return out;
}

} // namespace lumetra::web
