#ifndef XMLNESTING_H
#define XMLNESTING_H

#include <QByteArray>

// The SAX reader recurses once per element level and overflows the stack at
// about 20000 levels: documents from outside are measured with this first.
class XmlNesting
{
public:
    // Deepest element nesting of the document, counted without recursion and
    // without reading past limit + 1 levels; malformed input counts as far as
    // it reads.
    static int depth(const QByteArray &document, int limit);
};

#endif // XMLNESTING_H
