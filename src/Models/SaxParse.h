#ifndef SAXPARSE_H
#define SAXPARSE_H

#include <QByteArray>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

// One parse of a whole document by a SAX handler, and the handlers' shared
// report of a fatal error. Every parse bounds what the document's entities
// expand to: the reader expands each reference where it stands, so a small
// document whose entity is referenced many times would become gigabytes.
class SaxParse
{
public:
    // Documents from outside are refused beyond this nesting: the reader
    // recurses per level and would overflow the stack.
    static constexpr int MaxDepth = 1000;
    // Characters that all entity references of a document may add together.
    static constexpr qint64 MaxEntityExpansion = 1 << 20;

    // Runs the handler (as content and error handler) over the document;
    // false when it does not parse. A document is refused at the declaration
    // of an entity whose value holds markup ("<" or "&", which could add
    // elements or further references), or from which on its references
    // would add more than MaxEntityExpansion characters; the handler's
    // fatalError then gives the reason.
    static bool parse(const QByteArray &document, QXmlDefaultHandler *handler);
    // The same for a document from outside: false, unread, when it is
    // nested deeper than maxDepth.
    static bool parseBounded(const QByteArray &document, QXmlDefaultHandler *handler, int maxDepth = MaxDepth);

    // Logs the position and message of the error; returns false to stop the parse.
    static bool fatalError(const QXmlParseException &exception);
};
QT_WARNING_POP

#endif // SAXPARSE_H
