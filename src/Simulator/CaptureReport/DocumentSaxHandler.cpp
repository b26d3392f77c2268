/*
 * Flattens the parser's nested events into a list of elements that the caller owns. The stack
 * m_open holds the list indexes of the elements still open: its size gives the depth of a new
 * element and its last entry receives the text.
 */
#include "Simulator/CaptureReport/DocumentSaxHandler.h"

#include "Models/SaxParse.h"

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

DocumentSaxHandler::DocumentSaxHandler(QVector<CaptureDocument::Element> *elements)
    : m_elements(elements)
{
}

bool DocumentSaxHandler::startElement(const QString &, const QString &, const QString &qName,
                                      const QXmlAttributes &attributes)
{
    CaptureDocument::Element element;
    element.name = qName;
    // Taken before the element itself is pushed, so the document element gets 0.
    element.depth = m_open.size();
    element.attributes.reserve(attributes.count());
    // An empty value is kept apart from an absent attribute, whose value is null.
    for (int i = 0; i < attributes.count(); ++i) {
        const QString value = attributes.value(i);
        element.attributes.append({attributes.qName(i), value.isNull() ? QStringLiteral("") : value});
    }
    // An index is kept rather than a pointer, since appending can move the elements in memory.
    m_open.append(m_elements->size());
    m_elements->append(element);
    return true;
}

bool DocumentSaxHandler::endElement(const QString &, const QString &, const QString &)
{
    m_open.removeLast();
    return true;
}

bool DocumentSaxHandler::characters(const QString &text)
{
    // Text goes to the innermost open element: <a>x<b>y</b>z</a> gives "xz" to a and "y" to b.
    if (!m_open.isEmpty())
        (*m_elements)[m_open.last()].text += text;
    return true;
}

bool DocumentSaxHandler::fatalError(const QXmlParseException &exception)
{
    m_error = QStringLiteral("%1 at line %2").arg(exception.message()).arg(exception.lineNumber());
    return SaxParse::fatalError(exception);
}

QString DocumentSaxHandler::errorString() const
{
    // Parsing can fail without fatalError() having stored a message; the general text below covers
    // that case.
    if (!m_error.isEmpty())
        return m_error;
    return QStringLiteral("does not parse, or nested deeper than %1 levels").arg(SaxParse::MaxDepth);
}

QT_WARNING_POP
