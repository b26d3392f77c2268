#include "Models/MenuSaxHandler.h"

#include <QtTest>

namespace {

// "name:row:mnode[:other]" for each node, children in parentheses.
QString describe(const MenuNode *node)
{
    QString text
        = node->name + QLatin1Char(':') + QString::number(node->row) + QLatin1Char(':') + QString::number(node->mnode);
    if (node->otherContent)
        text += QLatin1String(":other");
    if (!node->children.isEmpty()) {
        QStringList children;
        for (const MenuNode *child : node->children) {
            if (child->parent != node)
                return QStringLiteral("wrong parent below ") + node->name;
            children << describe(child);
        }
        text += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return text;
}

} // namespace

class tst_MenuSaxHandler : public QObject
{
    Q_OBJECT

private slots:
    void tree_data();
    void tree();
    void attributes();
    void deepTreeIsFreedWithoutRecursion();
};

void tst_MenuSaxHandler::tree_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<int>("created");

    QTest::newRow("no item leaves the root untouched")
        << QByteArray("<device><menu><entry name=\"x\"/></menu></device>") << true << QStringLiteral(":-1:-1") << 0;
    QTest::newRow("first item fills the root")
        << QByteArray("<device><menu><item name=\"A\"><item name=\"B\"/><item name=\"C\"/>"
                      "</item></menu></device>")
        << true << QStringLiteral("A:-1:0(B:0:0,C:1:0)") << 2;
    QTest::newRow("later top-level items join the root")
        << QByteArray("<menu><item name=\"A\"><item name=\"B\"/></item><item name=\"D\"/></menu>") << true
        << QStringLiteral("A:-1:0(B:0:0,D:1:0)") << 2;
    QTest::newRow("items at any depth of other elements")
        << QByteArray("<m><item name=\"A\"><group><item name=\"B\"/></group></item></m>") << true
        << QStringLiteral("A:-1:0(B:0:0)") << 1;
    QTest::newRow("mnode missing, numeric, not a number")
        << QByteArray("<m><item name=\"A\"><item name=\"B\" mnode=\"12\"/>"
                      "<item name=\"C\" mnode=\"x1\"/></item></m>")
        << true << QStringLiteral("A:-1:0(B:0:12,C:1:0)") << 2;
    QTest::newRow("other content only for other pages")
        << QByteArray("<m><item name=\"A\"><item name=\"P\" url=\"content_parameter.html?pmenu=5\"/>"
                      "<item name=\"D\" url=\"content_device.html\"/>"
                      "<item name=\"E\" url=\"content_events.html\"/>"
                      "<item name=\"N\" url=\"\"/></item></m>")
        << true << QStringLiteral("A:-1:0(P:0:0,D:1:0,E:2:0:other,N:3:0)") << 4;
    QTest::newRow("names differing in case or length are not items")
        << QByteArray("<m><item name=\"A\"><Item name=\"X\"/><items name=\"Y\"/></item></m>") << true
        << QStringLiteral("A:-1:0") << 0;
    QTest::newRow("cut off inside an item keeps the partial tree")
        << QByteArray("<m><item name=\"A\"><item name=\"B\"/><item name=\"C\" mnode=\"3\">"
                      "<item name")
        << false << QStringLiteral("A:-1:0(B:0:0,C:1:3)") << 2;
}

void tst_MenuSaxHandler::tree()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, parsed);
    QFETCH(QString, tree);
    QFETCH(int, created);

    // Registered for failing rows only, since an expected message that never arrives would itself
    // fail the test.
    if (!parsed)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Parse error at line 1 , column \\d+ ")));
    MenuNode root;
    QSet<MenuNode *> nodes;
    QCOMPARE(MenuSaxHandler::parse(xml, &root, &nodes), parsed);
    QCOMPARE(describe(&root), tree);
    QCOMPARE(root.parent, static_cast<MenuNode *>(nullptr));
    QCOMPARE(nodes.size(), created);
    // The root is not in the set, so each node found there must have a parent.
    for (MenuNode *node : qAsConst(nodes))
        QVERIFY(node->parent);
}

void tst_MenuSaxHandler::attributes()
{
    MenuNode root;
    QSet<MenuNode *> nodes;
    QVERIFY(MenuSaxHandler::parse("<m><item name=\"H:1\" icon=\"i.png\" url=\"content_clear.html?pmenu=7\" "
                                  "help=\"H:2\" cardtype=\"BIO\" mnode=\"4\" other=\"z\"/></m>",
                                  &root, &nodes));
    QCOMPARE(root.name, QStringLiteral("H:1"));
    QCOMPARE(root.icon, QStringLiteral("i.png"));
    QCOMPARE(root.url, QStringLiteral("content_clear.html?pmenu=7"));
    QCOMPARE(root.help, QStringLiteral("H:2"));
    QCOMPARE(root.cardType, QStringLiteral("BIO"));
    QCOMPARE(root.mnode, 4);
    QVERIFY(root.otherContent);
}

void tst_MenuSaxHandler::deepTreeIsFreedWithoutRecursion()
{
    auto *root = new MenuNode;
    MenuNode *node = root;
    // A destructor that called itself for each level would need a million nested calls and exhaust
    // the stack.
    for (int level = 0; level < 1000000; ++level) {
        node->children.append(new MenuNode(node));
        node = node->children.last();
    }
    // There is nothing to compare; the test passes if this returns without a crash.
    delete root;
}

QTEST_GUILESS_MAIN(tst_MenuSaxHandler)
#include "tst_MenuSaxHandler.moc"
