/*
 * Fills a caller's hash with translations while the parser runs, after emptying it in the
 * constructor.
 */
#include "Models/LangClientSaxHandler.h"

#include "Models/SaxParse.h"

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

LangClientSaxHandler::LangClientSaxHandler(QHash<QString, QString> *table)
    : table(table)
{
    table->clear();
}

bool LangClientSaxHandler::startElement(const QString &, const QString &, const QString &qName,
                                        const QXmlAttributes &attributes)
{
    // A repeated id replaces the earlier text, and a missing "tr" attribute stores an empty one.
    if (qName == QLatin1String("Item"))
        table->insert(attributes.value(QStringLiteral("id")), attributes.value(QStringLiteral("tr")));
    return true;
}

bool LangClientSaxHandler::fatalError(const QXmlParseException &exception)
{
    return SaxParse::fatalError(exception);
}

QT_WARNING_POP
