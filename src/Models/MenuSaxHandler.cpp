/*
 * Builds a menu tree from nested "item" elements, with current marking the innermost open one. A
 * start tag adds a child and steps down, an end tag steps back up. The caller supplies the root
 * node, and nodes collects the others.
 */
#include "Models/MenuSaxHandler.h"

#include "Models/SaxParse.h"

namespace {
const QString itemElement = QStringLiteral("item");
}

MenuNode::MenuNode(MenuNode *parent)
    : parent(parent)
{
}

// Menus from the device may be deep: free the subtree without recursion.
MenuNode::~MenuNode()
{
    QList<MenuNode *> doomed;
    // Taking the children into a local list turns the recursion into a loop over one work list.
    doomed.swap(children);
    while (!doomed.isEmpty()) {
        MenuNode *node = doomed.takeLast();
        doomed.append(node->children);
        // The children are on the work list now; left here, the node's own destructor would delete
        // them too.
        node->children.clear();
        delete node;
    }
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

MenuSaxHandler::MenuSaxHandler(MenuNode *root, QSet<MenuNode *> *nodes)
    : root(root)
    , nodes(nodes)
{
}

bool MenuSaxHandler::startElement(const QString &, const QString &, const QString &qName,
                                  const QXmlAttributes &attributes)
{
    if (qName != itemElement)
        return true;

    // The first item fills the caller's root instead of creating a node, so the root is not
    // entered in nodes.
    if (!current) {
        current = root;
    } else {
        MenuNode *node = new MenuNode(current);
        nodes->insert(node);
        current->children.append(node);
        // The node's index among its siblings, taken after the append: the third child gets row 2.
        node->row = current->children.size() - 1;
        current = node;
    }

    current->name = attributes.value(QStringLiteral("name"));
    current->icon = attributes.value(QStringLiteral("icon"));
    current->url = attributes.value(QStringLiteral("url"));
    current->help = attributes.value(QStringLiteral("help"));
    current->cardType = attributes.value(QStringLiteral("cardtype"));
    // A missing or non-numeric attribute gives 0.
    current->mnode = attributes.value(QStringLiteral("mnode")).toInt(nullptr, 10);

    // An empty url does not count as other content, nor does one starting with either prefix.
    if (!current->url.isEmpty() && !current->url.startsWith(QLatin1String("content_parameter"))
        && !current->url.startsWith(QLatin1String("content_device"))) {
        current->otherContent = true;
    }
    return true;
}

bool MenuSaxHandler::endElement(const QString &, const QString &, const QString &qName)
{
    // Stops at the root, so a further top-level item becomes a child of the root.
    if (qName == itemElement)
        current = current && current->parent ? current->parent : root;
    return true;
}

bool MenuSaxHandler::fatalError(const QXmlParseException &exception)
{
    return SaxParse::fatalError(exception);
}

bool MenuSaxHandler::parse(const QByteArray &document, MenuNode *root, QSet<MenuNode *> *nodes)
{
    MenuSaxHandler handler(root, nodes);
    return SaxParse::parse(document, &handler);
}

QT_WARNING_POP
