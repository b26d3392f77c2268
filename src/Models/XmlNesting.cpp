#include "Models/XmlNesting.h"

#include <QXmlStreamReader>

int XmlNesting::depth(const QByteArray &document, int limit)
{
    QXmlStreamReader reader(document);
    int depth = 0;
    int deepest = 0;
    while (!reader.atEnd() && deepest <= limit) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            deepest = qMax(deepest, ++depth);
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}
