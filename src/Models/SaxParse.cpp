#include "Models/SaxParse.h"

#include "Models/XmlNesting.h"

#include <QDebug>
#include <QHash>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlSimpleReader>

namespace {

const QLatin1String entityDeclaration("<!ENTITY");

bool endsName(QChar c)
{
    return c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('%')
        || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Keeps the reader's entity expansion within SaxParse::MaxEntityExpansion.
// The reader declares each entity, with its value as it will insert it,
// before it expands any reference to it. A value without markup is inserted
// as it is and holds no reference itself: every expansion then stands as a
// reference in the document's text, and what the entity will add is known
// from how often the text references it. A parameter entity's value is
// built from the parameter entities declared before it, so it is bounded too.
class EntityBound : public QXmlDeclHandler
{
public:
    explicit EntityBound(const QString &text)
        : text(text)
    {
    }

    bool internalEntityDecl(const QString &name, const QString &value) override;
    bool externalEntityDecl(const QString &, const QString &, const QString &) override { return true; }
    bool attributeDecl(const QString &, const QString &, const QString &, const QString &, const QString &) override
    {
        return true;
    }
    QString errorString() const override { return error; }

private:
    qint64 references(const QString &name);
    void countReferences();
    int nameEnd(int from) const;
    bool refuse(const QString &reason);

    const QString &text;
    // Entity names, with "%" before those of parameter entities as the
    // reader names them, to how often the text references them.
    QHash<QString, qint64> counts;
    bool counted = false;
    qint64 expansion = 0;
    QString error;
};

bool EntityBound::internalEntityDecl(const QString &name, const QString &value)
{
    if (value.contains(QLatin1Char('<')) || value.contains(QLatin1Char('&')) || value.contains(QLatin1Char('%')))
        return refuse(QStringLiteral("entity \"%1\" holds markup").arg(name));
    expansion += references(name) * value.size();
    if (expansion > SaxParse::MaxEntityExpansion)
        return refuse(QStringLiteral("entities expand to more than %1 characters").arg(SaxParse::MaxEntityExpansion));
    return true;
}

qint64 EntityBound::references(const QString &name)
{
    if (!counted)
        countReferences();
    const auto found = counts.constFind(name);
    if (found != counts.cend())
        return *found;
    // Declared in a way the scan of the declarations did not see.
    const bool parameter = name.startsWith(QLatin1Char('%'));
    return text.count((parameter ? name : QLatin1Char('&') + name) + QLatin1Char(';'));
}

// In one pass over the text: the names that follow "<!ENTITY", then every
// reference to one of them.
void EntityBound::countReferences()
{
    counted = true;
    for (int at = text.indexOf(entityDeclaration); at >= 0; at = text.indexOf(entityDeclaration, at + 1)) {
        int from = at + entityDeclaration.size();
        while (from < text.size() && text.at(from).isSpace())
            ++from;
        QString sign;
        if (from < text.size() && text.at(from) == QLatin1Char('%')) {
            sign = QStringLiteral("%");
            for (++from; from < text.size() && text.at(from).isSpace();)
                ++from;
        }
        counts.insert(sign + text.mid(from, nameEnd(from) - from), 0);
    }
    for (int i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&') && c != QLatin1Char('%')) {
            ++i;
            continue;
        }
        const int end = nameEnd(i + 1);
        if (end < text.size() && text.at(end) == QLatin1Char(';')) {
            const auto found = counts.find(c == QLatin1Char('%') ? text.mid(i, end - i) : text.mid(i + 1, end - i - 1));
            if (found != counts.end())
                ++*found;
        }
        i = end;
    }
}

int EntityBound::nameEnd(int from) const
{
    while (from < text.size() && !endsName(text.at(from)))
        ++from;
    return from;
}

bool EntityBound::refuse(const QString &reason)
{
    error = reason;
    return false;
}

} // namespace

bool SaxParse::parse(const QByteArray &document, QXmlDefaultHandler *handler)
{
    QXmlInputSource source;
    source.setData(document);
    const QString text = source.data();
    EntityBound entities(text);
    QXmlSimpleReader reader;
    reader.setContentHandler(handler);
    reader.setErrorHandler(handler);
    reader.setDeclHandler(&entities);
    return reader.parse(&source);
}

bool SaxParse::parseBounded(const QByteArray &document, QXmlDefaultHandler *handler, int maxDepth)
{
    // A result equal to maxDepth still passes: with 1000 allowed, 1000 is parsed and 1001 is
    // refused.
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
