/*
 * Turns the description into nodes in one pass: a line loses its comment, is split into tokens and
 * goes to the writer as a header or a node. Indentation becomes a depth, and m_parents holds the
 * path from the root to the latest node, where a new node finds its parent. Function-block names
 * are numbered on the way and written after the last line. The first error ends the pass and
 * leaves the nodes added so far in the writer, which must hold no nodes at the start.
 */
#include "MenuDescription.h"

#include <QStringList>

using namespace MenuBinFormat;

namespace {

const int IndentStep = 4;

// Splits at blanks; double quotes group blanks into one token and are dropped.
QStringList tokenize(const QString &line)
{
    QStringList tokens;
    QString token;
    bool quoted = false;
    bool inToken = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // A quote alone starts a token, so "" yields an empty one instead of nothing.
            inToken = true;
        } else if (c.isSpace() && !quoted) {
            if (inToken)
                tokens.append(token);
            token.clear();
            inToken = false;
        } else {
            token.append(c);
            inToken = true;
        }
    }
    if (inToken)
        tokens.append(token);
    return tokens;
}

int kindOfType(const QString &type)
{
    static const QHash<QString, int> kinds{
        {QStringLiteral("parameter"), ParameterKind},
        {QStringLiteral("measurement"), MeasurementKind},
        {QStringLiteral("events"), EventsKind},
        {QStringLiteral("faultrecord"), FaultRecordKind},
    };
    return kinds.value(type, -1);
}

} // namespace

bool MenuDescription::read(const QString &text, MenuFileWriter *writer)
{
    m_writer = writer;
    m_parents.clear();
    // Number 0 is the empty name of nodes that name no function block.
    m_fbNames = {QByteArray()};
    m_fbIndexes.clear();
    m_error.clear();
    m_lineNumber = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        ++m_lineNumber;
        if (!readLine(line))
            return false;
    }
    if (m_writer->nodeCount() == 0)
        return fail(QStringLiteral("the description has no nodes"));
    m_writer->addStringSet(0, 0, 0, m_fbNames);
    return true;
}

QString MenuDescription::errorString() const
{
    return m_error;
}

bool MenuDescription::readLine(const QString &line)
{
    // The cut comes before quotes are looked at, so a # inside quotes starts a comment too.
    const QString content = line.section(QLatin1Char('#'), 0, 0);
    const QStringList tokens = tokenize(content);
    if (tokens.isEmpty())
        return true;
    if (tokens.first() == QLatin1String("header"))
        return readHeader(tokens);
    int indentation = 0;
    // Ends within the line, since a token was found and so some character is not a blank.
    while (content.at(indentation) == QLatin1Char(' '))
        ++indentation;
    if (indentation % IndentStep != 0)
        return fail(QStringLiteral("indentation is not a multiple of %1 blanks").arg(IndentStep));
    return readNode(indentation / IndentStep, tokens);
}

bool MenuDescription::readHeader(const QStringList &tokens)
{
    if (tokens.size() != 4)
        return fail(QStringLiteral("header needs three strings"));
    m_writer->setHeader(tokens.at(1).toLatin1(), tokens.at(2).toLatin1(), tokens.at(3).toLatin1());
    return true;
}

bool MenuDescription::readNode(int depth, const QStringList &tokens)
{
    // After the root m_parents has one entry, so the next node must have depth 1: depth 2 would
    // skip a level and depth 0 would be a second root.
    if (depth > m_parents.size() || (depth == 0 && m_writer->nodeCount() > 0))
        return fail(QStringLiteral("a node must be one level below a node above it, and there is one root"));
    MenuFileWriter::Node node;
    const int kind = kindOfType(tokens.first());
    if (kind < 0)
        return fail(QStringLiteral("unknown node type \"%1\"").arg(tokens.first()));
    node.kind = quint8(kind);
    bool ok = tokens.size() > 1;
    node.nameId = ok ? tokens.at(1).toUInt(&ok) : 0;
    if (!ok)
        return fail(QStringLiteral("a node needs a decimal text id"));
    int values = 0;
    for (int i = 2; i < tokens.size(); ++i) {
        if (!applyAttribute(tokens.at(i), &node, &values))
            return false;
    }
    // The node and its values are counted together before either is added, so a refused line adds
    // no node.
    if (m_writer->nodeCount() + 1 + values > MaxNodes)
        return fail(QStringLiteral("too many nodes"));

    // Drops the branch just left: after depths 0, 1, 2 a line of depth 1 keeps only the root,
    // which last() then gives as its parent.
    m_parents.resize(depth);
    if (depth > 0 && m_writer->node(m_parents.last()).children.size() == MaxChildren)
        return fail(QStringLiteral("a node has at most %1 children").arg(MaxChildren));
    const int index = m_writer->addNode(node);
    if (depth > 0)
        m_writer->node(m_parents.last()).children.append(quint16(index));
    m_parents.append(index);
    for (int i = 0; i < values; ++i) {
        MenuFileWriter::Node value;
        // The kinds repeat when there are more values than kinds; sizeof gives their number only
        // while each element is one byte.
        value.kind = ValueKinds[i % int(sizeof(ValueKinds))];
        // Text id 12 gives its values the ids 121, 122, 123.
        value.nameId = node.nameId * 10 + quint32(i) + 1;
        const int child = m_writer->addNode(value);
        m_writer->node(index).children.append(quint16(child));
    }
    return true;
}

bool MenuDescription::applyAttribute(const QString &token, MenuFileWriter::Node *node, int *values)
{
    const QString name = token.section(QLatin1Char('='), 0, 0);
    // Takes everything after the first =, so a value may itself contain one.
    const QString value = token.section(QLatin1Char('='), 1);
    bool ok = false;
    if (name == QLatin1String("fb") && !value.isEmpty()) {
        node->fbIndex = fbIndex(value);
        ok = true;
    } else if (name == QLatin1String("help")) {
        node->helpId = value.toUInt(&ok);
    } else if (name == QLatin1String("values")) {
        *values = value.toInt(&ok);
        ok = ok && *values >= 0 && *values <= MaxChildren;
    } else if (name == QLatin1String("kind")) {
        const uint kind = value.toUInt(&ok);
        node->kind = quint8(kind);
        ok = ok && kind <= 0xFF;
    }
    return ok || fail(QStringLiteral("bad attribute \"%1\"").arg(token));
}

quint16 MenuDescription::fbIndex(const QString &name)
{
    auto it = m_fbIndexes.constFind(name);
    if (it == m_fbIndexes.constEnd()) {
        // The size before the append is the new name's place: the first name gets 1, the next 2, a
        // repeated one its old number.
        it = m_fbIndexes.insert(name, m_fbNames.size());
        m_fbNames.append(name.toUtf8());
    }
    return quint16(it.value());
}

bool MenuDescription::fail(const QString &message)
{
    m_error = QStringLiteral("line %1: %2").arg(m_lineNumber).arg(message);
    return false;
}
