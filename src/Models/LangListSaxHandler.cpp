/*
 * Gathers character data between tags and files it at the closing tag into one of two lists the
 * caller owns.
 */
#include "Models/LangListSaxHandler.h"

#include "Models/SaxParse.h"

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

LangListSaxHandler::LangListSaxHandler(QStringList *names, QStringList *values)
    : names(names)
    , values(values)
{
    values->clear();
    names->clear();
}

bool LangListSaxHandler::startElement(const QString &, const QString &, const QString &, const QXmlAttributes &)
{
    // Drops what came before this tag, such as the indentation between elements.
    text.clear();
    return true;
}

bool LangListSaxHandler::endElement(const QString &, const QString &, const QString &qName)
{
    if (qName == QLatin1String("name"))
        names->append(text);
    else if (qName == QLatin1String("value"))
        values->append(text);
    return true;
}

bool LangListSaxHandler::characters(const QString &ch)
{
    // The reader may deliver one element's text in several pieces.
    text += ch;
    return true;
}

bool LangListSaxHandler::fatalError(const QXmlParseException &exception)
{
    return SaxParse::fatalError(exception);
}

QT_WARNING_POP
