/*
 * Checks how binary menu files are parsed and turned into an XML menu. Helpers build the files in
 * memory with MenuFileWriter; a test typically calls parseData, then setFbNames with the names to
 * show, then toXml, itemXml or writeXml. The first tests look at the parsed tables and at data
 * that is cut short, the middle ones at which nodes become items and with which attributes, and
 * the last ones at deep, shared and cyclic node graphs and at the limits on output size and search
 * steps.
 */
#include "MenuFileWriter.h"
#include "MenuShapes.h"
#include "Simulator/MenuParser/MenuReader.h"
#include "TestHome.h"

#include <QtTest>

namespace {

using Node = MenuFileWriter::Node;

// Help ids follow the name ids, so that a help attribute shows whose it is.
Node branch(quint32 nameId, const QVector<quint16> &children, quint16 fbIndex = 0, quint8 kind = 0)
{
    // The help id is the name id plus 1000, so name 13 shows up as help="H:1013" unless a test
    // sets another one.
    Node node = MenuFileWriter::branch(nameId, children, fbIndex, kind);
    node.helpId = nameId + 1000;
    return node;
}

// A leaf. As first child, a node of kind 3, 4, 10 or 0xFF makes its parent a page, while one of
// kind 9 does not; pageRule and outputExample depend on this.
Node value(quint8 kind = 3)
{
    return MenuFileWriter::value(kind);
}

// A complete file: string set 0 holds `names`, the node table `nodes`.
QByteArray menuFile(const QVector<Node> &nodes, const QVector<QByteArray> &names = {QByteArray()})
{
    // By default the set holds one empty string, so that fbIndex 0 resolves to an empty name,
    // which the filter lets through.
    MenuFileWriter writer;
    writer.addStringSet(0, 0, 0, names);
    for (const Node &node : nodes)
        writer.addNode(node);
    return writer.data();
}

// A chain of `length` folders, each the only child of the one before, ended by `last`.
QVector<Node> chain(int length, const Node &last)
{
    // chain(2, last) gives 0 -> 1 -> 2 with `last` at index 2, so its index equals `length`. Child
    // indexes are 16 bits wide, which limits the length to 0xFFFF.
    QVector<Node> nodes;
    for (int i = 0; i < length; ++i)
        nodes.append(branch(quint32(i), {quint16(i + 1)}));
    nodes.append(last);
    return nodes;
}

// Every table filled, so that a cut anywhere leaves something behind.
MenuFileWriter fullWriter()
{
    MenuFileWriter writer;
    writer.setHeader("MENU", "1.0", "test");
    writer.setHeaderBlock("block");
    writer.addStringSet(7, 0x01020304, 0x05060708, {"", "PHLPTOC1"});
    writer.addTableBEntry({{1, 2, 3}});
    writer.addTableCEntry({{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}});
    writer.addTableDEntry(1, 2, 3);
    writer.addTableEEntry(4, 5, "text");
    writer.addNode(branch(10, {1}));
    writer.addNode(value());
    // boundsRule_data counts bytes back from the end of this file: a change to the entries of
    // tables G, H or I, or to the trailer, must be matched in its `tail`.
    writer.addTableGEntry(1, 2, 3);
    writer.addTableHEntry(4);
    writer.addTableIEntry(5);
    writer.addTableIEntry(6);
    return writer;
}

QStringList documentLines(const QStringList &items)
{
    // The empty string at the end stands for what split() returns behind the final newline. With
    // no items the menu element stays, but is empty.
    return QStringList{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                       QStringLiteral("<device name=\"ZIV\">"), QStringLiteral("  <menu>")}
    + items + QStringList{QStringLiteral("  </menu>"), QStringLiteral("</device>"), QString()};
}

QStringList xmlLines(const QByteArray &xml)
{
    return QString::fromUtf8(xml).split(QLatin1Char('\n'));
}

QString indented(int blanks, const QString &text)
{
    return QString(blanks, QLatin1Char(' ')) + text;
}

QStringList page(int blanks, const QString &item)
{
    // The closing tag follows at once, because the children of a page are not written.
    return {indented(blanks, item), indented(blanks, QStringLiteral("</item>"))};
}

// The second entry is stored as "Slot A2 (%CARDTYPE%)" with card type COM. The third differs only
// in its lower-case s and is there to show that it matches by name yet yields no card type.
const QStringList testFilter{QStringLiteral("PHLPTOC1"), QStringLiteral("Slot A2 (COM)"),
                             QStringLiteral("slot A2 (%CARDTYPE%)")};

// The same head and tail as in documentLines, but as bytes, for tests that measure sizes or
// compare encodings.
const QByteArray documentHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<device name=\"ZIV\">\n"
                                "  <menu>\n";
const QByteArray documentTail = "  </menu>\n"
                                "</device>\n";

// Steps to spare for each node and each listed child.
qint64 linearSteps(MenuFileWriter writer)
{
    // Two nodes of which one lists the other give 2 * (2 + 1) = 6 steps. The bound grows with the
    // links and not with the number of paths.
    qint64 steps = writer.nodeCount();
    for (int i = 0; i < writer.nodeCount(); ++i)
        steps += writer.node(i).children.size();
    return 2 * steps;
}

} // namespace

// Needed to pass the enum through addColumn and QFETCH, and only valid outside a namespace.
Q_DECLARE_METATYPE(MenuReader::XmlResult)

class tst_MenuReader : public QObject
{
    Q_OBJECT

private slots:
    void boundsRule_data();
    void boundsRule();
    void tablesAsLaidOut();
    void kinds_data();
    void kinds();
    void otherKindSkipsChildList();
    void stringSets();
    void noStringSets();
    void tableBKeys();
    void stringAt();
    void fbNames();
    void pageRule_data();
    void pageRule();
    void outputExample();
    void writtenItems_data();
    void writtenItems();
    void deepChainEndingInFolder();
    void deepChainEndingInPage();
    void sharedSubtreeVisitedOnce();
    void outputTooLarge_data();
    void outputTooLarge();
    void sizeLimit_data();
    void sizeLimit();
    void itemsInPieces();
    void sinkRefusal();
    void namesInUtf8_data();
    void namesInUtf8();
    void cycleSteps_data();
    void cycleSteps();

private:
    TestHome m_home;
};

void tst_MenuReader::boundsRule_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("tableI");
    QTest::addColumn<bool>("visible");

    QTest::newRow("empty data") << QByteArray() << false << 0 << 0 << false;

    MenuFileWriter writer = fullWriter();
    writer.setTrailer(QByteArray());
    QTest::newRow("ends on the last field of table I") << writer.data() << false << 2 << 1 << true;
    writer.setTrailer("x");
    QTest::newRow("one byte after table I") << writer.data() << true << 2 << 2 << true;

    MenuFileWriter lastNode;
    lastNode.addNode(branch(1, {}));
    lastNode.setTrailer(QByteArray());
    // The node is all there, yet it is not kept, as nothing follows it.
    QTest::newRow("nothing after a childless node") << lastNode.data() << false << 0 << 0 << false;

    const QByteArray full = fullWriter().data();
    // Behind the node table: 8 bytes of table G, 2 of H, 8 of I and the trailer.
    const int tail = 19;
    // Node 1 has no children and takes 22 bytes; without it the data ends right behind the child
    // list of node 0, and node 0 is lost too.
    QTest::newRow("nothing after the child list of node 0")
        << full.left(full.size() - tail - 22) << false << 0 << 0 << false;
    // Node 0 is kept but not visible: visibility is settled only when the node table is complete.
    // In the next row the cut comes later, and the node is visible.
    QTest::newRow("cut in the last field of node 1") << full.left(full.size() - tail - 1) << false << 1 << 0 << false;
    // Leaves 3 of the 8 bytes of the table G entry.
    QTest::newRow("cut in table G") << full.left(full.size() - tail + 3) << false << 2 << 0 << true;
}

void tst_MenuReader::boundsRule()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, complete);
    QFETCH(int, nodes);
    QFETCH(int, tableI);
    QFETCH(bool, visible);

    // The message carries the size of the data. A row that should fail therefore also fails the
    // test if the message is missing.
    if (!complete)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Unexpected end of file %1").arg(data.size())));
    MenuReader reader;
    QCOMPARE(reader.parseData(data), complete);
    QCOMPARE(reader.nodeTable().size(), nodes);
    QCOMPARE(reader.tableI().size(), tableI);
    // first() must not be called on an empty table, which three of the rows leave behind.
    if (nodes > 0)
        QCOMPARE(reader.nodeTable().first().visible, visible);
}

void tst_MenuReader::tablesAsLaidOut()
{
    QTest::ignoreMessage(QtDebugMsg, "\"MENU\" \"1.0\" \"test\"");
    MenuReader reader;
    QVERIFY(reader.parseData(fullWriter().data()));

    QCOMPARE(reader.stringSets().size(), 1);
    const MenuBinStringSet &set = reader.stringSets().first();
    QCOMPARE(set.id, quint8(7));
    // Four different bytes, so that a wrong byte order would show.
    QCOMPARE(set.word1, quint32(0x01020304));
    QCOMPARE(set.word2, quint32(0x05060708));
    QCOMPARE(set.strings, (QVector<QByteArray>{"", "PHLPTOC1"}));
    QCOMPARE(reader.tableB().value(0), (QVector<MenuBinFormat::TableBItem>{{1, 2, 3}}));
    QCOMPARE(reader.tableC().size(), 1);
    // One entry of table C is a group of four triples; the last one is checked.
    QCOMPARE(reader.tableC().first().at(3), std::make_tuple(quint8(10), quint8(11), quint32(12)));
    QCOMPARE(reader.tableD(), (QVector<MenuBinFormat::TableDEntry>{{1, 2, 3}}));
    QCOMPARE(reader.tableE(), (QVector<MenuBinFormat::TableEEntry>{{4, 5, "text"}}));
    QCOMPARE(reader.tableG(), (QVector<MenuBinFormat::TableGEntry>{{1, 2, 3}}));
    QCOMPARE(reader.tableH(), QVector<quint16>{4});
    QCOMPARE(reader.tableI(), (QVector<quint32>{5, 6}));

    const MenuBinNode &root = reader.nodeTable().first();
    QCOMPARE(root.nameId, quint32(10));
    QCOMPARE(root.helpId, quint32(1010));
    QCOMPARE(root.children, QVector<quint16>{1});
    QCOMPARE(reader.nodeTable().at(1).index, quint32(1));
    QVERIFY(reader.nodeTable().at(1).visible);
}

// The kind decides three things: whether the node is accepted, whether a child list follows it,
// and so where the next node begins. The last column is the number of children to list and to find
// again.
void tst_MenuReader::kinds_data()
{
    QTest::addColumn<quint8>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("children");

    QTest::newRow("0xFF is a value kind") << quint8(0xFF) << true << 0;
    QTest::newRow("0x21 is a branch kind") << quint8(0x21) << true << 1;
    QTest::newRow("fault record") << quint8(11) << true << 1;
    QTest::newRow("12 has no child list") << quint8(12) << true << 0;
    QTest::newRow("13 refused") << quint8(0x0D) << false << 0;
    QTest::newRow("14 refused") << quint8(0x0E) << false << 0;
    QTest::newRow("0x1F refused") << quint8(0x1F) << false << 0;
    QTest::newRow("0xEF refused") << quint8(0xEF) << false << 0;
}

// Node 1 is the node under test; it lists node 2 only when it has a child list.
void tst_MenuReader::kinds()
{
    QFETCH(quint8, kind);
    QFETCH(bool, accepted);
    QFETCH(int, children);

    Node tested = branch(11, {}, 0, kind);
    if (children > 0)
        tested.children = {2};
    if (!accepted)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("BROKEN read!!! %1").arg(kind)));
    MenuReader reader;
    QCOMPARE(reader.parseData(menuFile({branch(10, {1}), tested, value()})), accepted);
    // A refused kind ends the parsing: node 0, read before it, stays in the table, and node 2 is
    // not reached.
    QCOMPARE(reader.nodeTable().size(), accepted ? 3 : 1);
    if (accepted) {
        QCOMPARE(reader.nodeTable().at(1).kind, kind);
        QCOMPARE(reader.nodeTable().at(1).children.size(), children);
    }
}

void tst_MenuReader::otherKindSkipsChildList()
{
    Node other = value(9);
    // The node claims three children but lists none. A reader that followed the count would take 6
    // bytes from node 2, and the checks of its name id and kind below would fail.
    other.childCount = 3;
    MenuReader reader;
    QVERIFY(reader.parseData(menuFile({branch(10, {1, 2}), other, branch(12, {}, 0, 1)})));
    QCOMPARE(reader.nodeTable().size(), 3);
    QCOMPARE(reader.nodeTable().at(1).childCount, quint8(3));
    QVERIFY(reader.nodeTable().at(1).children.isEmpty());
    QCOMPARE(reader.nodeTable().at(2).nameId, quint32(12));
    QCOMPARE(reader.nodeTable().at(2).kind, quint8(1));
}

// S = 2, T = 7: three strings each; the seventh is read as table B.
void tst_MenuReader::stringSets()
{
    MenuFileWriter writer;
    writer.addStringSet(0, 0, 0, {"a", "b", "c"});
    // The seven strings are shared out as 7 / 2 = 3 per set, which leaves the last one over. Its
    // literal is split because the escape \x01 would otherwise swallow the hex digits A to D.
    writer.addStringSet(1, 0, 0,
                        {"d", "e", "f",
                         "\x01"
                         "ABCD"});
    // Table B has no entry of its own, so its count must be set for the left-over string to be
    // read as one.
    writer.overrideCount(MenuFileWriter::TableBCount, 1);
    writer.addNode(branch(10, {}));
    MenuReader reader;
    QVERIFY(reader.parseData(writer.data()));
    QCOMPARE(reader.stringSets().size(), 2);
    QCOMPARE(reader.stringSets().at(0).strings, (QVector<QByteArray>{"a", "b", "c"}));
    QCOMPARE(reader.stringSets().at(1).strings, (QVector<QByteArray>{"d", "e", "f"}));
    // The byte 1 is the number of items; "AB" and "CD" give the two 16-bit fields, and the zero
    // that ends the string is the one-byte third field.
    QCOMPARE(reader.tableB().value(0), (QVector<MenuBinFormat::TableBItem>{{0x4142, 0x4344, 0}}));
    QCOMPARE(reader.nodeTable().size(), 1);
}

void tst_MenuReader::noStringSets()
{
    MenuFileWriter writer;
    // Five strings for no sets: there is no share per set to work out, and the parser must carry
    // on with the nodes.
    writer.overrideCount(MenuFileWriter::StringCount, 5);
    writer.addNode(branch(10, {1}, 3));
    writer.addNode(branch(11, {2}, 0x8001));
    writer.addNode(value());
    MenuReader reader;
    QVERIFY(reader.parseData(writer.data()));
    QVERIFY(reader.stringSets().isEmpty());
    QCOMPARE(reader.stringAt(3), QString());
    reader.setFbNames(testFilter);
    // The indexes 3 and 0x8001 find no string, and a node without a name is not hidden by the
    // filter. Node 0 is then written as a folder and node 1 as a page, hence two items.
    QVERIFY(reader.nodeTable().at(1).visible);
    QCOMPARE(reader.toXml().count("<item "), 2);
}

void tst_MenuReader::tableBKeys()
{
    MenuFileWriter writer;
    writer.addTableBEntry({});
    writer.addTableBEntry({{1, 2, 3}, {4, 5, 6}});
    writer.addTableBEntry({{7, 8, 9}});
    MenuReader reader;
    QVERIFY(reader.parseData(writer.data()));
    // The keys are byte offsets into table B. An entry takes 1 byte for its count and 5 for each
    // item, so the empty one is at 0, the next at 1 and the third at 1 + 1 + 2 * 5 = 12.
    QCOMPARE(reader.tableB().keys().size(), 3);
    QVERIFY(reader.tableB().value(0).isEmpty());
    QCOMPARE(reader.tableB().value(1).size(), 2);
    QCOMPARE(reader.tableB().value(12), (QVector<MenuBinFormat::TableBItem>{{7, 8, 9}}));
}

void tst_MenuReader::stringAt()
{
    MenuReader reader;
    QVERIFY(reader.parseData(menuFile({branch(10, {})}, {"", "PHLPTOC1", "N\xC3\xA4me"})));
    QCOMPARE(reader.stringAt(1), QStringLiteral("PHLPTOC1"));
    // The top bit of the index is ignored: 0x8001 means string 1, and 0x8003 is past the end just
    // like 3.
    QCOMPARE(reader.stringAt(0x8001), QStringLiteral("PHLPTOC1"));
    QCOMPARE(reader.stringAt(2), QStringLiteral("N\u00e4me"));
    QCOMPARE(reader.stringAt(3), QString());
    QCOMPARE(reader.stringAt(0x8003), QString());
}

void tst_MenuReader::fbNames()
{
    MenuReader reader;
    reader.setFbNames({QStringLiteral("PHLPTOC1"), QStringLiteral("Slot A2 (COM)"), QStringLiteral("Slot G (PSM)"),
                       QStringLiteral("Slot A2 (BIO)")});
    // The text in brackets after "Slot ..." is replaced by a placeholder and remembered as the
    // card type. Equal names stay in the filter twice.
    QCOMPARE(reader.fbFilter(),
             (QStringList{QStringLiteral("PHLPTOC1"), QStringLiteral("Slot A2 (%CARDTYPE%)"),
                          QStringLiteral("Slot G (%CARDTYPE%)"), QStringLiteral("Slot A2 (%CARDTYPE%)")}));
    QCOMPARE(reader.cardTypes().size(), 2);
    // Both names for slot A2 lead to the same key, and the later one, BIO, wins over COM.
    QCOMPARE(reader.cardTypes().value(QStringLiteral("Slot A2 (%CARDTYPE%)")), QStringLiteral("BIO"));
    QCOMPARE(reader.cardTypes().value(QStringLiteral("Slot G (%CARDTYPE%)")), QStringLiteral("PSM"));

    reader.setFbNames({QStringLiteral("CMMXU1")});
    QCOMPARE(reader.fbFilter(), QStringList{QStringLiteral("CMMXU1")});
    // A second call replaces the filter, but the card types from the first call remain.
    QCOMPARE(reader.cardTypes().size(), 2);
}

// A node is a page if its first child exists and is of a value kind; later children do not matter.
void tst_MenuReader::pageRule_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("page");

    QTest::newRow("first child a value") << menuFile({branch(10, {1, 2}), value(10), branch(12, {})}) << true;
    QTest::newRow("first child 0xFF") << menuFile({branch(10, {1}), value(0xFF)}) << true;
    QTest::newRow("value after a branch") << menuFile({branch(10, {1, 2}), branch(11, {}), value()}) << false;
    QTest::newRow("no children") << menuFile({branch(10, {})}) << false;
    // Index 5 is outside a table of two nodes. The value at index 1 comes second and does not make
    // up for it.
    QTest::newRow("first child beyond the table") << menuFile({branch(10, {5, 1}), value()}) << false;
    QTest::newRow("first child of kind 9") << menuFile({branch(10, {1}), value(9)}) << false;
}

void tst_MenuReader::pageRule()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, page);
    MenuReader reader;
    QVERIFY(reader.parseData(file));
    QCOMPARE(reader.hasValueChildren(0), page);
    // An index equal to the table size is the first one out of range and must simply give false.
    QVERIFY(!reader.hasValueChildren(quint16(reader.nodeTable().size())));
}

void tst_MenuReader::outputExample()
{
    MenuReader reader;
    QVERIFY(reader.parseData(
        menuFile({branch(100, {1, 4}), branch(101, {2}), branch(102, {3}, 1), value(3), branch(104, {5}, 2), value(4)},
                 {"", "PHLPTOC1", "Slot A2 (%CARDTYPE%)"})));
    reader.setFbNames(testFilter);
    // Starts with a different result, so that the check proves toXml sets it.
    MenuReader::XmlResult result = MenuReader::XmlTooLarge;
    const QByteArray xml = reader.toXml(&result);
    QCOMPARE(result, MenuReader::XmlWritten);
    // Node 1 is a folder and has no url; nodes 2 and 4 are pages because their first children are
    // values. A resolved name turns H: into HFB: and is given twice. The values, nodes 3 and 5,
    // get no item, and the pmenu number is the node index.
    const QStringList expected{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<device name=\"ZIV\">"),
        QStringLiteral("  <menu>"),
        QStringLiteral("    <item name=\"H:100\" mnode=\"0\" >"),
        QStringLiteral("        <item name=\"H:101\" mnode=\"1\" >"),
        QStringLiteral("            <item name=\"HFB:102:PHLPTOC1:PHLPTOC1\" url=\"content_parameter.html?pmenu=2\" "
                       "mnode=\"2\" >"),
        QStringLiteral("            </item>"),
        QStringLiteral("        </item>"),
        QStringLiteral("        <item name=\"HFB:104:Slot A2 (%CARDTYPE%):Slot A2 (%CARDTYPE%)\" "
                       "url=\"content_parameter.html?pmenu=4\" cardtype=\"COM\" mnode=\"4\" >"),
        QStringLiteral("        </item>"),
        QStringLiteral("    </item>"),
        QStringLiteral("  </menu>"),
        QStringLiteral("</device>"),
        QString(),
    };
    QCOMPARE(xmlLines(xml), expected);
}

void tst_MenuReader::writtenItems_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("items");

    // Of these, testFilter lets through the indexes 1, 2 and 4, and the empty name at 0. Indexes 3
    // and 5 hide a node.
    const QVector<QByteArray> names{
        "", "PHLPTOC1", "Slot A2 (%CARDTYPE%)", "Slot C (%CARDTYPE%)", "slot A2 (%CARDTYPE%)", "DPHLPDOC1"};
    Node measurement = branch(55, {3}, 0, 1);
    measurement.helpId = 7;
    // Nodes 4 and 5 are at depth 3, indented by 4 + 4 * 3 = 16 blanks, and get a help attribute,
    // unlike the folders above them. Their kinds 1 and 11 also select other pages than
    // content_parameter.html.
    QTest::newRow("help from indentation 16")
        << menuFile({branch(50, {1}), branch(51, {2}), branch(52, {4, 5}), value(), measurement, branch(56, {6}, 0, 11),
                     value()})
        << (QStringList{indented(4, QStringLiteral("<item name=\"H:50\" mnode=\"0\" >")),
                        indented(8, QStringLiteral("<item name=\"H:51\" mnode=\"1\" >")),
                        indented(12, QStringLiteral("<item name=\"H:52\" mnode=\"2\" >"))}
            + page(16,
                   QStringLiteral(
                       "<item name=\"H:55\" url=\"content_measurements.html?pmenu=4\" help=\"H:7\" mnode=\"4\" >"))
            + page(16,
                   QStringLiteral(
                       "<item name=\"H:56\" url=\"content_faultrecord.html?pmenu=5\" help=\"H:1056\" mnode=\"5\" >"))
            + QStringList{indented(12, QStringLiteral("</item>")), indented(8, QStringLiteral("</item>")),
                          indented(4, QStringLiteral("</item>"))});
    QTest::newRow("root is a page")
        << menuFile({branch(10, {1}), value()})
        << page(4, QStringLiteral("<item name=\"H:10\" url=\"content_parameter.html?pmenu=0\" mnode=\"0\" >"));
    QTest::newRow("root of a value kind") << menuFile({value()}) << QStringList();
    QTest::newRow("root hidden") << menuFile({branch(10, {1}, 5), value()}, names) << QStringList();
    // The first child is a branch, so the root is a folder. None of its children is written: node
    // 1 is empty, node 2 is a value and node 3 is hidden by its name, and a folder with nothing in
    // it is left out as well.
    QTest::newRow("root folder without written children")
        << menuFile({branch(10, {1, 2, 3}), branch(11, {}), value(2), branch(13, {4}, 5), value()}, names)
        << QStringList();
    // Node 2 has no name that could hide it, but its only parent is hidden. Node 3 shares the
    // value node 4 and is written as usual.
    QTest::newRow("unlisted slot hides its subtree")
        << menuFile({branch(10, {1, 3}), branch(11, {2}, 3), branch(12, {4}), branch(13, {4}), value()}, names)
        << (QStringList{indented(4, QStringLiteral("<item name=\"H:10\" mnode=\"0\" >"))}
            + page(8, QStringLiteral("<item name=\"H:13\" url=\"content_parameter.html?pmenu=3\" mnode=\"3\" >"))
            + QStringList{indented(4, QStringLiteral("</item>"))});
    QTest::newRow("lower-case slot gets no cardtype")
        << menuFile({branch(10, {1}, 4), value()}, names)
        << page(4,
                QStringLiteral("<item name=\"HFB:10:slot A2 (%CARDTYPE%):slot A2 (%CARDTYPE%)\" "
                               "url=\"content_parameter.html?pmenu=0\" mnode=\"0\" >"));
    // Node 2 would be a page by itself, but it is listed by a page, where the walk stops.
    QTest::newRow("page children not followed")
        << menuFile({branch(10, {1, 2}), value(), branch(12, {3}), value()})
        << page(4, QStringLiteral("<item name=\"H:10\" url=\"content_parameter.html?pmenu=0\" mnode=\"0\" >"));
    // The path matters, not whether a node was written before: node 3 appears under each of its
    // two parents.
    QTest::newRow("node under two parents")
        << menuFile({branch(10, {1, 2}), branch(11, {3}), branch(12, {3}), branch(13, {4}), value()})
        << (QStringList{indented(4, QStringLiteral("<item name=\"H:10\" mnode=\"0\" >")),
                        indented(8, QStringLiteral("<item name=\"H:11\" mnode=\"1\" >"))}
            + page(12, QStringLiteral("<item name=\"H:13\" url=\"content_parameter.html?pmenu=3\" mnode=\"3\" >"))
            + QStringList{indented(8, QStringLiteral("</item>")),
                          indented(8, QStringLiteral("<item name=\"H:12\" mnode=\"2\" >"))}
            + page(12, QStringLiteral("<item name=\"H:13\" url=\"content_parameter.html?pmenu=3\" mnode=\"3\" >"))
            + QStringList{indented(8, QStringLiteral("</item>")), indented(4, QStringLiteral("</item>"))});
    // Node 1 lists the root, which is already on the path and is skipped there; its other child is
    // still written.
    QTest::newRow("cycle back to the root")
        << menuFile({branch(10, {1}), branch(11, {0, 2}), branch(12, {3}), value()})
        << (QStringList{indented(4, QStringLiteral("<item name=\"H:10\" mnode=\"0\" >")),
                        indented(8, QStringLiteral("<item name=\"H:11\" mnode=\"1\" >"))}
            + page(12, QStringLiteral("<item name=\"H:12\" url=\"content_parameter.html?pmenu=2\" mnode=\"2\" >"))
            + QStringList{indented(8, QStringLiteral("</item>")), indented(4, QStringLiteral("</item>"))});
    // Whether 2 is written depends on whether 1 is already on the path.
    QTest::newRow("cycle through two folders")
        << menuFile({branch(10, {1, 2}), branch(11, {2, 3}), branch(12, {1}), branch(13, {4}), value()})
        << (QStringList{indented(4, QStringLiteral("<item name=\"H:10\" mnode=\"0\" >")),
                        indented(8, QStringLiteral("<item name=\"H:11\" mnode=\"1\" >"))}
            + page(12, QStringLiteral("<item name=\"H:13\" url=\"content_parameter.html?pmenu=3\" mnode=\"3\" >"))
            + QStringList{indented(8, QStringLiteral("</item>")),
                          indented(8, QStringLiteral("<item name=\"H:12\" mnode=\"2\" >")),
                          indented(12, QStringLiteral("<item name=\"H:11\" mnode=\"1\" >"))}
            + page(16,
                   QStringLiteral(
                       "<item name=\"H:13\" url=\"content_parameter.html?pmenu=3\" help=\"H:1013\" mnode=\"3\" >"))
            + QStringList{indented(12, QStringLiteral("</item>")), indented(8, QStringLiteral("</item>")),
                          indented(4, QStringLiteral("</item>"))});

    // Twelve folders that all list one another and the root: every way out
    // to the page passes the root, so none of them is written.
    QVector<Node> cluster{branch(10, {})};
    // Following each order of the twelve folders would mean 12! = 479001600 paths or more, so the
    // answer has to be found without trying them one by one.
    for (int i = 1; i <= 12; ++i) {
        Node folder = branch(quint32(10 + i), {0});
        for (int j = 1; j <= 12; ++j) {
            if (j != i)
                folder.children.append(quint16(j));
        }
        cluster.append(folder);
        cluster[0].children.append(quint16(i));
    }
    // The page comes after the folders in the list, so it is reached only once they have been
    // dealt with.
    cluster[0].children.append(13);
    cluster.append(branch(30, {14}));
    cluster.append(value());
    QTest::newRow("cycle cluster with its exit on the path")
        << menuFile(cluster)
        << (QStringList{indented(4, QStringLiteral("<item name=\"H:10\" mnode=\"0\" >"))}
            + page(8, QStringLiteral("<item name=\"H:30\" url=\"content_parameter.html?pmenu=13\" mnode=\"13\" >"))
            + QStringList{indented(4, QStringLiteral("</item>"))});
}

void tst_MenuReader::writtenItems()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, items);
    MenuReader reader;
    QVERIFY(reader.parseData(file));
    reader.setFbNames(testFilter);
    QCOMPARE(xmlLines(reader.toXml()), documentLines(items));
}

void tst_MenuReader::deepChainEndingInFolder()
{
    MenuReader reader;
    // 0xFFFE folders and the last one make 0xFFFF nodes, the most a 16-bit count can hold.
    // Handling one level per nested call would take the stack that many levels deep.
    QVERIFY(reader.parseData(menuFile(chain(0xFFFE, branch(0xFFFE, {})))));
    QCOMPARE(reader.nodeTable().size(), 0xFFFF);
    QVERIFY(reader.nodeTable().last().visible);
    reader.setFbNames(testFilter);
    // The chain ends in an empty folder, so no node above it has anything to show.
    QCOMPARE(xmlLines(reader.toXml()), documentLines({}));
}

void tst_MenuReader::deepChainEndingInPage()
{
    // Indentation alone comes to about 36 million bytes here, since each level adds 4 blanks to
    // its two tags. The default size limit has to stay above that for this test.
    const int depth = 3000;
    QVector<Node> nodes = chain(depth, branch(depth, {quint16(depth + 1)}));
    nodes.append(value());
    MenuReader reader;
    QVERIFY(reader.parseData(menuFile(nodes)));
    reader.setFbNames(testFilter);
    const QStringList lines = xmlLines(reader.toXml());
    // Three lines of head, an opening and a closing tag for each of the 3001 nodes, and three
    // lines of tail counting the empty one.
    QCOMPARE(lines.size(), 3 + 2 * (depth + 1) + 3);
    for (int level = 0; level <= depth; ++level) {
        const QString opening = lines.at(3 + level);
        const QString closing = lines.at(3 + 2 * depth + 1 - level);
        const QString start = indented(4 + 4 * level, QStringLiteral("<item name=\"H:%1\" ").arg(level));
        QVERIFY2(opening.startsWith(start), qPrintable(opening.left(4 * level + 40)));
        QCOMPARE(closing, indented(4 + 4 * level, QStringLiteral("</item>")));
    }
    QVERIFY(lines.at(3 + depth).contains(QStringLiteral("url=\"content_parameter.html?pmenu=3000\"")));
}

// 60 nodes that each list the next one twice: 2^59 ways down to the last.
void tst_MenuReader::sharedSubtreeVisitedOnce()
{
    QVector<Node> nodes;
    for (int i = 0; i < 59; ++i)
        nodes.append(branch(quint32(i), {quint16(i + 1), quint16(i + 1)}, 1));
    // The name of the last folder is not in the filter, so nothing below node 0 can be written.
    // Both marking nodes visible and looking for something to write must keep what they found for
    // a node instead of going down each way again.
    nodes.append(branch(59, {}, 2));
    MenuReader reader;
    QVERIFY(reader.parseData(menuFile(nodes, {"", "PHLPTOC1", "DPHLPDOC1"})));
    reader.setFbNames(testFilter);
    QVERIFY(reader.nodeTable().at(58).visible);
    QVERIFY(!reader.nodeTable().at(59).visible);
    QCOMPARE(xmlLines(reader.toXml()), documentLines({}));
}

void tst_MenuReader::outputTooLarge_data()
{
    QTest::addColumn<QByteArray>("file");

    QVector<Node> shared;
    for (int i = 0; i < 59; ++i)
        shared.append(branch(quint32(i), {quint16(i + 1), quint16(i + 1)}));
    // Here the last folder is a page, so its item would be due 2^59 times.
    shared.append(branch(59, {60}));
    shared.append(value());
    QTest::newRow("shared subtree under many parents") << menuFile(shared);

    // Again 0xFFFF nodes, the last one a value. The nesting makes the indentation grow with the
    // square of the depth, to about 17 billion bytes.
    QVector<Node> deep = chain(0xFFFD, branch(0xFFFD, {0xFFFE}));
    deep.append(value());
    QTest::newRow("deepest visible chain") << menuFile(deep);
}

void tst_MenuReader::outputTooLarge()
{
    QFETCH(QByteArray, file);
    MenuReader reader;
    QVERIFY(reader.parseData(file));
    reader.setFbNames(testFilter);
    MenuReader::XmlResult result = MenuReader::XmlWritten;
    QCOMPARE(reader.toXml(&result), QByteArray());
    QCOMPARE(result, MenuReader::XmlTooLarge);
    // Set back so that the check after itemXml cannot pass on what toXml left behind.
    result = MenuReader::XmlWritten;
    QCOMPARE(reader.itemXml(1, 8, &result), QByteArray());
    QCOMPARE(result, MenuReader::XmlTooLarge);
}

void tst_MenuReader::sizeLimit_data()
{
    QTest::addColumn<int>("spare");
    QTest::addColumn<MenuReader::XmlResult>("result");

    QTest::newRow("items as long as the limit") << 0 << MenuReader::XmlWritten;
    QTest::newRow("items a byte longer") << -1 << MenuReader::XmlTooLarge;
}

// The head and tail of the document do not count.
void tst_MenuReader::sizeLimit()
{
    QFETCH(int, spare);
    QFETCH(MenuReader::XmlResult, result);
    MenuReader reader;
    QVERIFY(reader.parseData(
        menuFile({branch(100, {1, 4}), branch(101, {2}), branch(102, {3}, 1), value(3), branch(104, {5}, 2), value(4)},
                 {"", "PHLPTOC1", "Slot A2 (%CARDTYPE%)"})));
    reader.setFbNames(testFilter);
    const QByteArray xml = reader.toXml();
    // The limit is taken from output produced under the default limits. With spare 0 the items fit
    // exactly, which is still allowed; with -1 they are one byte too long.
    reader.setXmlLimits(xml.size() - documentHead.size() - documentTail.size() + spare, MenuReader::MaxCycleSteps);
    MenuReader::XmlResult written = MenuReader::XmlSinkFailed;
    // Output that is too large is dropped as a whole; no part of it is returned.
    QCOMPARE(reader.toXml(&written), result == MenuReader::XmlWritten ? xml : QByteArray());
    QCOMPARE(written, result);
}

// 2^13 - 1 items of about 50 bytes: several pieces, none longer than 64 KiB.
void tst_MenuReader::itemsInPieces()
{
    MenuReader reader;
    QVERIFY(reader.parseData(MenuShapes::doublingChain(12).data()));
    reader.setFbNames(testFilter);
    QByteArray xml;
    int pieces = 0;
    int longest = 0;
    // The sink receives each piece with its size and returns true to go on; the pieces joined in
    // order must form the complete document.
    const MenuReader::XmlResult result = reader.writeXml([&](const char *data, int size) {
        xml.append(data, size);
        ++pieces;
        longest = qMax(longest, size);
        return true;
    });
    QCOMPARE(result, MenuReader::XmlWritten);
    QVERIFY(xml.startsWith(documentHead));
    QVERIFY(xml.endsWith("    </item>\n" + documentTail));
    // A chain that doubles 12 times has 1 + 2 + 4 + ... + 4096 = 8191 items.
    QCOMPARE(xml.count("<item "), (1 << 13) - 1);
    QVERIFY2(pieces > 1 && longest <= 64 * 1024,
             qPrintable(QStringLiteral("%1 pieces, the longest %2 bytes").arg(pieces).arg(longest)));
}

void tst_MenuReader::sinkRefusal()
{
    MenuReader reader;
    QVERIFY(reader.parseData(MenuShapes::doublingChain(12).data()));
    int offered = 0;
    // Accepts the first piece and refuses the second. If writing went on after that, `offered`
    // would be more than 2.
    QCOMPARE(reader.writeXml([&](const char *, int) { return ++offered < 2; }), MenuReader::XmlSinkFailed);
    QCOMPARE(offered, 2);
}

void tst_MenuReader::namesInUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QByteArray>("item");

    QTest::newRow("name beyond ASCII")
        << QByteArray("N\xC3\xA4me") << QStringList{QStringLiteral("N\u00e4me")}
        << QByteArray(
               "<item name=\"HFB:10:N\xC3\xA4me:N\xC3\xA4me\" url=\"content_parameter.html?pmenu=0\" mnode=\"0\" >");
    // Decoding drops the three bytes of the mark, so the name equals the filter entry, and the
    // item must be written without them too.
    QTest::newRow("byte-order mark, dropped as for the filter")
        << QByteArray("\xEF\xBB\xBFPHLPTOC1") << QStringList{QStringLiteral("PHLPTOC1")}
        << QByteArray("<item name=\"HFB:10:PHLPTOC1:PHLPTOC1\" url=\"content_parameter.html?pmenu=0\" mnode=\"0\" >");
    // The card type comes from the filter, a QString, and not from the file; it has to be encoded
    // as UTF-8 as well.
    QTest::newRow("card type beyond ASCII")
        << QByteArray("Slot \xC3\x9C (%CARDTYPE%)") << QStringList{QStringLiteral("Slot \u00dc (\u00c4\u00d6)")}
        << QByteArray("<item name=\"HFB:10:Slot \xC3\x9C (%CARDTYPE%):Slot \xC3\x9C (%CARDTYPE%)\" "
                      "url=\"content_parameter.html?pmenu=0\" cardtype=\"\xC3\x84\xC3\x96\" mnode=\"0\" >");
    // The byte 0xFF is not valid UTF-8 and becomes the replacement character U+FFFD, bytes EF BF
    // BD. The name is in no filter, yet the node is shown: an empty filter hides nothing.
    QTest::newRow("invalid UTF-8 without a filter")
        << QByteArray("A\xFF") << QStringList()
        << QByteArray("<item name=\"HFB:10:A\xEF\xBF\xBD:A\xEF\xBF\xBD\" url=\"content_parameter.html?pmenu=0\" "
                      "mnode=\"0\" >");
}

void tst_MenuReader::namesInUtf8()
{
    QFETCH(QByteArray, name);
    QFETCH(QStringList, filter);
    QFETCH(QByteArray, item);
    MenuReader reader;
    QVERIFY(reader.parseData(menuFile({branch(10, {1}, 1), value()}, {"", name})));
    reader.setFbNames(filter);
    // Compared as bytes rather than as decoded lines, because decoding could hide a difference in
    // the encoding.
    QCOMPARE(reader.toXml(), documentHead + "    " + item + "\n    </item>\n" + documentTail);
}

void tst_MenuReader::cycleSteps_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("steps");
    QTest::addColumn<MenuReader::XmlResult>("result");
    QTest::addColumn<int>("items");

    // A search of the ring for each of the 12 × 50 links would take 120000 steps.
    const MenuFileWriter chain = MenuShapes::chainIntoRing(12, 200, 50);
    // The allowance is proportional to nodes and links, far below a separate search for each link.
    // The variable hides the chain() helper within this method.
    QTest::newRow("chain into a ring") << chain.data() << linearSteps(chain) << MenuReader::XmlWritten << 24;
    // Each of the 64 ways down searches the ring again unless what was found
    // below x holds for every occurrence of x: 64 × 200 steps more.
    const MenuFileWriter entry = MenuShapes::tangle(6, 200, 50, false);
    // The 12800 steps of 64 separate searches would exceed the allowance of 6000, so this row
    // passes only if the result for the ring is used again. The items are 63 from the six doubling
    // levels and 3 for each of the 64 ways down.
    QTest::newRow("ring back to its entry") << entry.data() << qint64(6000) << MenuReader::XmlWritten << 63 + 3 * 64;
    const MenuFileWriter below = MenuShapes::tangle(6, 200, 50, true);
    // Same size and allowance, but here the steps run out: the result is XmlTooTangled and no
    // items are returned. The next row shows that the full limit suffices for the same 255 items.
    QTest::newRow("ring back below its entry") << below.data() << qint64(6000) << MenuReader::XmlTooTangled << 0;
    QTest::newRow("ring back below its entry, the full limit")
        << below.data() << MenuReader::MaxCycleSteps << MenuReader::XmlWritten << 63 + 3 * 64;
}

void tst_MenuReader::cycleSteps()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, steps);
    QFETCH(MenuReader::XmlResult, result);
    QFETCH(int, items);
    MenuReader reader;
    QVERIFY(reader.parseData(file));
    reader.setFbNames(testFilter);
    // The size limit keeps its default, so the number of steps is the only limit that differs
    // between the rows.
    reader.setXmlLimits(MenuReader::MaxXmlSize, steps);
    MenuReader::XmlResult written = MenuReader::XmlSinkFailed;
    const QByteArray xml = reader.toXml(&written);
    QCOMPARE(written, result);
    QCOMPARE(xml.count("<item "), items);
}

QTEST_GUILESS_MAIN(tst_MenuReader)
#include "tst_MenuReader.moc"
