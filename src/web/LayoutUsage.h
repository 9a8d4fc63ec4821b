#pragma once
// Which preset tabs show a layout file, read from the application file: a
// saved layout is applied only when some tab shows it, and deleting one that
// a tab shows is announced with the tabs it empties.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace lumetra::web {

// "Morning Show, tab 1" for every shown tab of every preset whose layout is
// `fileName` (exact, as the reload compares it), in preset and tab order.
QStringList TabsShowingLayout(const QJsonObject& application, const QString& fileName);

} // namespace lumetra::web
