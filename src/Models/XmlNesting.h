#ifndef XMLNESTING_H
#define XMLNESTING_H

#include <QByteArray>
#include <QString>

// The SAX reader recurses once per element level and overflows the stack at
// about 20000 levels, whatever else is wrong with the document: documents
// from outside are measured with this first.
class XmlNesting
{
public:
    // Deepest element nesting of the document as the SAX reader decodes it,
    // counted without recursion and without reading past limit + 1 levels.
    // Errors do not stop the count, since the reader goes on past many of
    // them. A document whose declarations define entities with markup (whose
    // nesting only the reader's expansion would show) counts as limit + 1.
    // With an element name, only the levels of that element count.
    static int depth(const QByteArray &document, int limit, const QString &element = QString());
};

#endif // XMLNESTING_H
