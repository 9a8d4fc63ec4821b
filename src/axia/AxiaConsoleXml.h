#pragma once
// The list blocks a console sends (show profiles, fader sources) are small XML
// documents: a root whose child elements each carry a few text fields.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumetra::axia::console {

// One child element of the root, whatever its name (<profile>, <showprofile>,
// <src>): its attributes and the texts of its own child elements, keyed by
// lower-case name (attributes first, then the first element of a name).
using TXmlItem = QHash<QString, QString>;

// The items of the document made of the block's lines. Parsing stops at the
// first XML error: the items completed before it are returned, and *complete
// says whether the whole document was well formed.
QList<TXmlItem> ParseListItems(const QStringList& block, bool* complete = nullptr);

} // namespace lumetra::axia::console
