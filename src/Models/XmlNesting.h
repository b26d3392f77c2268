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
    // them. Entities add no levels: every parse refuses an entity whose
    // value holds markup at its declaration, before the first element (see
    // SaxParse). With an element name, only the levels of that element count.
    static int depth(const QByteArray &document, int limit, const QString &element = QString());
};

#endif // XMLNESTING_H
