#ifndef SAXPARSE_H
#define SAXPARSE_H

#include <QByteArray>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

// One parse of a whole document by a SAX handler, and the handlers' shared
// report of a fatal error.
class SaxParse
{
public:
    // Documents from outside are refused beyond this nesting: the reader
    // recurses per level and would overflow the stack.
    static constexpr int MaxDepth = 1000;

    // Runs the handler (as content and error handler) over the document;
    // false when it does not parse.
    static bool parse(const QByteArray &document, QXmlDefaultHandler *handler);
    // The same for a document from outside: false, unread, when it is
    // nested deeper than maxDepth.
    static bool parseBounded(const QByteArray &document, QXmlDefaultHandler *handler, int maxDepth = MaxDepth);

    // Logs the position and message of the error; returns false to stop the parse.
    static bool fatalError(const QXmlParseException &exception);
};
QT_WARNING_POP

#endif // SAXPARSE_H
