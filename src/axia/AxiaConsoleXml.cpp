#include "AxiaConsoleXml.h"

#include <QXmlStreamReader>

namespace lumetra::axia::console {

QList<TXmlItem> ParseListItems(const QStringList& block, bool* complete) {
    QList<TXmlItem> items;
    QXmlStreamReader xml(block.join(QLatin1Char('\n')));
    int depth = 0;
    TXmlItem current;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2) {
                current.clear();
                // Some consoles carry an item's fields as attributes
                // (<showprofile id="1" name="…"/>), others as child elements.
                for (const QXmlStreamAttribute& a : xml.attributes())
                    current.insert(a.name().toString().toLower(), a.value().toString());
            } else if (depth == 3) {
                const QString name = xml.name().toString().toLower();
                // Leaves the reader on the element's end; nested markup in a
                // field is read as its text.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (xml.hasError())
                    break;
                if (!current.contains(name))
                    current.insert(name, text);
                --depth;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (depth == 2)
                items.append(current);
            --depth;
        }
    }
    if (complete != nullptr)
        *complete = !xml.hasError();
    return items;
}

} // namespace lumetra::axia::console
