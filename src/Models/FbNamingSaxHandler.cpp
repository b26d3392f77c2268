/*
 * Fills a caller's two-level map from XML attributes as the parser reports each element. The
 * constructor empties the map, so one handler serves one document, and after a parse error the
 * entries read so far remain.
 */
#include "Models/FbNamingSaxHandler.h"

#include "Models/SaxParse.h"

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

FbNamingSaxHandler::FbNamingSaxHandler(QMap<QString, QMap<QString, QString>> *table)
    : table(table)
{
    table->clear();
}

bool FbNamingSaxHandler::startElement(const QString &, const QString &, const QString &qName,
                                      const QXmlAttributes &attributes)
{
    if (qName != QLatin1String("item"))
        return true;
    // Fetched before the loop because the attributes may come in any order.
    const QString block = attributes.value(QStringLiteral("id"));
    for (int i = 0; i < attributes.count(); ++i) {
        const QString convention = attributes.qName(i);
        // The first use of a convention creates its inner map; a block that appears again replaces
        // its earlier name.
        if (convention != QLatin1String("id"))
            (*table)[convention].insert(block, unescape(attributes.value(i)));
    }
    return true;
}

bool FbNamingSaxHandler::fatalError(const QXmlParseException &exception)
{
    return SaxParse::fatalError(exception);
}

QString FbNamingSaxHandler::unescape(QString text)
{
    return text.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&apos;"), QLatin1String("'"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QT_WARNING_POP
