#ifndef MENUSAXHANDLER_H
#define MENUSAXHANDLER_H

#include <QList>
#include <QSet>
#include <QString>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QXmlDefaultHandler>

// One entry of the device menu. A node owns its children.
struct MenuNode
{
    explicit MenuNode(MenuNode *parent = nullptr);
    ~MenuNode();

    MenuNode *parent;
    QList<MenuNode *> children;
    QString name;
    QString icon;
    QString url;
    QString help;
    QString cardType;
    int row = -1;
    int mnode = -1;
    bool otherContent = false;

private:
    Q_DISABLE_COPY(MenuNode)
};

// Builds a MenuNode tree from the "item" elements of the device's menu XML.
class MenuSaxHandler : public QXmlDefaultHandler
{
public:
    MenuSaxHandler(MenuNode *root, QSet<MenuNode *> *nodes);

    bool startElement(const QString &namespaceURI, const QString &localName, const QString &qName,
                      const QXmlAttributes &attributes) override;
    bool endElement(const QString &namespaceURI, const QString &localName, const QString &qName) override;
    bool fatalError(const QXmlParseException &exception) override;

    // Reads a whole document into root, the nodes created into nodes: false
    // when it does not parse, with what was read before the error kept.
    static bool parse(const QByteArray &document, MenuNode *root, QSet<MenuNode *> *nodes);

private:
    MenuNode *root;
    MenuNode *current = nullptr;
    QSet<MenuNode *> *nodes;
};
QT_WARNING_POP

#endif // MENUSAXHANDLER_H
