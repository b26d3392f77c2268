/*
 * Measures how deeply elements nest by walking the decoded text from one '<' to the next, without
 * building a tree or checking that tags match. Scanner works on positions: given where a construct
 * starts, it returns the index just past its end, or the text length when the end is absent. The
 * loop in depth() uses this to step over comments, CDATA, processing instructions and
 * declarations, so markup characters inside them open no level. Start and end tags push and pop a
 * stack of flags.
 */
#include "Models/XmlNesting.h"

#include <QVector>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlInputSource>
QT_WARNING_POP

namespace {

// The reader's own view of the bytes: the same encoding detection.
QString decoded(const QByteArray &document)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QXmlInputSource source;
    source.setData(document);
    return source.data();
    QT_WARNING_POP
}

class Scanner
{
public:
    explicit Scanner(const QString &text)
        : text(text)
    {
    }

    // Near the end of the text midRef gives a shorter piece, which compares unequal, so callers
    // need no bounds check.
    bool at(int i, QLatin1String token) const { return text.midRef(i, token.size()) == token; }

    // Position after the first end at or after from, or the end of the text.
    int after(int from, QLatin1String end) const
    {
        const int found = text.indexOf(end, from);
        return found < 0 ? text.size() : found + end.size();
    }

    // Position after the '>' that ends a tag, quoted values skipped.
    int afterTag(int from) const
    {
        // A null quote means outside a value. In <a b="x>y"> the first '>' is passed over because
        // quote still holds '"'.
        QChar quote;
        for (int i = from; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                return i + 1;
            }
        }
        return text.size();
    }

    // Position after a declaration such as a document type with its
    // internal subset.
    int afterDeclaration(int from) const
    {
        int brackets = 0;
        QChar quote;
        for (int i = from + 2; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('[')) {
                ++brackets;
            } else if (c == QLatin1Char(']')) {
                --brackets;
            } else if (c == QLatin1Char('<') && brackets > 0) {
                // The loop's ++i follows, so step back one; otherwise a ']' directly after the
                // inner declaration would be missed and brackets would stay above zero.
                i = afterMarkupDeclaration(i) - 1;
            } else if (c == QLatin1Char('>') && brackets <= 0) {
                return i + 1;
            }
        }
        return text.size();
    }

    // Comments go first: an apostrophe in one would otherwise open a quoted value in
    // afterDeclaration().
    int afterMarkupDeclaration(int from) const
    {
        if (at(from, QLatin1String("<!--")))
            return after(from + 4, QLatin1String("-->"));
        if (at(from, QLatin1String("<?")))
            return after(from + 2, QLatin1String("?>"));
        return afterDeclaration(from);
    }

    QString nameAt(int from) const
    {
        int end = from;
        while (end < text.size() && !text.at(end).isSpace() && text.at(end) != QLatin1Char('/')
               && text.at(end) != QLatin1Char('>') && text.at(end) != QLatin1Char('<')) {
            ++end;
        }
        return text.mid(from, end - from);
    }

    // Held by reference, so the string must outlive the scanner.
    const QString &text;
};

} // namespace

int XmlNesting::depth(const QByteArray &document, int limit, const QString &element)
{
    const QString text = decoded(document);
    const Scanner scan(text);
    QVector<bool> open; // per open element: whether it counts
    int counted = 0;
    int deepest = 0;
    int i = text.indexOf(QLatin1Char('<'));
    // One tag raises deepest by at most 1, so with limit 2 four nested elements return 3.
    while (i >= 0 && i < text.size() && deepest <= limit) {
        if (scan.at(i, QLatin1String("<!--"))) {
            i = scan.after(i + 4, QLatin1String("-->"));
        } else if (scan.at(i, QLatin1String("<![CDATA["))) {
            i = scan.after(i + 9, QLatin1String("]]>"));
        } else if (scan.at(i, QLatin1String("<?"))) {
            i = scan.after(i + 2, QLatin1String("?>"));
        } else if (scan.at(i, QLatin1String("<!"))) {
            i = scan.afterDeclaration(i);
        } else if (scan.at(i, QLatin1String("</"))) {
            // End tags close the latest open element whatever their name; with none open they are
            // ignored.
            if (!open.isEmpty() && open.takeLast())
                --counted;
            i = scan.afterTag(i + 2);
        } else {
            const QString name = scan.nameAt(i + 1);
            const int end = scan.afterTag(i + 1);
            const bool selfClosing
                = end >= 2 && text.at(end - 1) == QLatin1Char('>') && text.at(end - 2) == QLatin1Char('/');
            const bool counts = !name.isEmpty() && (element.isEmpty() || name == element);
            if (counts)
                deepest = qMax(deepest, counted + 1);
            // An empty element is a level too, but only while it is read.
            if (!name.isEmpty() && !selfClosing) {
                // Uncounted elements are pushed too, so that their end tags pop their own entry.
                // With element "m", <m><x><m> stacks true, false, true and gives depth 2.
                open.append(counts);
                counted += counts;
            }
            i = end;
        }
        i = text.indexOf(QLatin1Char('<'), i);
    }
    return deepest;
}
