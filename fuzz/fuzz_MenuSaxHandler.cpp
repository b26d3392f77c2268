// Feeds arbitrary bytes to the menu XML reader as the crawler does: a
// document nested deeper than its bound is refused unread, any other is read
// into a MenuNode tree. Checks the tree, even from a document that does not
// parse: every node but the root in the node set once, its parent and row
// right, no deeper than the document's item nesting allows. Where both the
// reader and QXmlStreamReader take the document as well formed, the tree must
// hold the items QXmlStreamReader reads, in order, with their attributes.
//
// Input: the document.

#include "Models/MenuSaxHandler.h"
#include "Models/XmlNesting.h"

#include "FuzzSupport.h"

#include <QVector>
#include <QXmlStreamReader>

using FuzzSupport::broken;

namespace {

// The crawler's bound: 1000 menu levels inside 8 enclosing ones.
const int MaxDepth = 1008;

// One item as both readings describe it; depth 0 is the root.
struct Item
{
    int depth = 0;
    QString name;
    QString icon;
    QString url;
    QString help;
    QString cardType;
    QString mnode;

    // The readers disagree on white space in attribute values.
    bool sameAs(const Item &other) const
    {
        return depth == other.depth && name.simplified() == other.name.simplified()
            && icon.simplified() == other.icon.simplified() && url.simplified() == other.url.simplified()
            && help.simplified() == other.help.simplified() && cardType.simplified() == other.cardType.simplified()
            && mnode == other.mnode;
    }
};

// The tree in pre-order, checked on the way; the mnode text as the number read.
QVector<Item> walk(MenuNode *root, const QSet<MenuNode *> &nodes)
{
    QVector<Item> items;
    QVector<QPair<MenuNode *, int>> stack{qMakePair(root, 0)};
    QSet<MenuNode *> seen;
    while (!stack.isEmpty()) {
        const QPair<MenuNode *, int> top = stack.takeLast();
        MenuNode *node = top.first;
        if (node != root && (!nodes.contains(node) || seen.contains(node)))
            broken("node not in the node set, or in the tree twice");
        seen.insert(node);
        items.append(
            {top.second, node->name, node->icon, node->url, node->help, node->cardType, QString::number(node->mnode)});
        for (int row = node->children.size() - 1; row >= 0; --row) {
            MenuNode *child = node->children.at(row);
            if (child->parent != node || child->row != row)
                broken("parent or row wrong");
            stack.append(qMakePair(child, top.second + 1));
        }
    }
    if (seen.size() != nodes.size() + 1)
        broken("node set holds nodes outside the tree");
    return items;
}

// The items as the handler places them: the first is the root, later ones
// below the item open at their start, or below the root when none is.
bool expectedItems(const QByteArray &document, QVector<Item> *items)
{
    QXmlStreamReader reader(document);
    QVector<int> open;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (reader.qualifiedName() != QLatin1String("item"))
            continue;
        if (token == QXmlStreamReader::EndElement && open.size() > 1)
            open.removeLast();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        const auto value = [&attributes](const char *name) { return attributes.value(QLatin1String(name)).toString(); };
        const int depth = open.isEmpty() ? 0 : items->at(open.last()).depth + 1;
        open.append(items->size());
        items->append({depth, value("name"), value("icon"), value("url"), value("help"), value("cardtype"),
                       QString::number(value("mnode").toInt(nullptr, 10))});
    }
    return !reader.hasError();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    FuzzSupport::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray document(reinterpret_cast<const char *>(bytes), int(size));
    if (XmlNesting::depth(document, MaxDepth) > MaxDepth)
        return 0;

    MenuNode root;
    QSet<MenuNode *> nodes;
    const bool parsed = MenuSaxHandler::parse(document, &root, &nodes);
    const QVector<Item> items = walk(&root, nodes);
    int deepest = 0;
    for (const Item &item : items)
        deepest = qMax(deepest, item.depth);
    // The root is at depth 0, and items after its end go below it.
    if (deepest > XmlNesting::depth(document, MaxDepth, QStringLiteral("item")))
        broken("tree deeper than the document's items");

    QVector<Item> expected;
    if (!parsed || !expectedItems(document, &expected))
        return 0;
    if (expected.isEmpty())
        expected.append(Item{0, {}, {}, {}, {}, {}, QStringLiteral("-1")});
    if (items.size() != expected.size())
        broken("items missing or added");
    for (int i = 0; i < items.size(); ++i) {
        if (!items.at(i).sameAs(expected.at(i)))
            broken("item read differently");
    }
    return 0;
}
