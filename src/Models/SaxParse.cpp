#include "Models/SaxParse.h"

#include "Models/XmlNesting.h"

#include <QDebug>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlSimpleReader>

bool SaxParse::parse(const QByteArray &document, QXmlDefaultHandler *handler)
{
    QXmlSimpleReader reader;
    reader.setContentHandler(handler);
    reader.setErrorHandler(handler);
    QXmlInputSource source;
    source.setData(document);
    return reader.parse(&source);
}

bool SaxParse::parseBounded(const QByteArray &document, QXmlDefaultHandler *handler, int maxDepth)
{
    if (XmlNesting::depth(document, maxDepth) > maxDepth) {
        qDebug() << "Parse error: nested deeper than" << maxDepth << "levels";
        return false;
    }
    return parse(document, handler);
}

bool SaxParse::fatalError(const QXmlParseException &exception)
{
    qDebug().noquote() << "Parse error at line" << exception.lineNumber() << ", column" << exception.columnNumber()
                       << exception.message().toLocal8Bit();
    return false;
}

QT_WARNING_POP
