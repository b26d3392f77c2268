/*
 * Checks the menu files that the test writer builds, first as raw bytes and then through the text
 * description that fills the writer. In description() a text passes through MenuDescription into
 * MenuFileWriter, and MenuReader parses the resulting bytes, so the three must agree on the
 * format. The error rows stop at MenuDescription and compare its message with the line number in
 * it.
 */
#include "MenuDescription.h"
#include "MenuFileWriter.h"
#include "Simulator/MenuParser/MenuReader.h"
#include "TestHome.h"

#include <QtTest>

namespace {

// Reads a 16-bit number with the high byte first: 0x01 0x02 gives 258. The casts to quint8 keep
// bytes from 0x80 up from being sign-extended. Both bytes must lie within the data.
quint16 numberAt(const QByteArray &data, int position)
{
    return quint16((quint8(data.at(position)) << 8) | quint8(data.at(position + 1)));
}

} // namespace

class tst_MenuFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void countBlock();
    void description();
    void descriptionErrors_data();
    void descriptionErrors();

private:
    TestHome m_home;
};

// Counts follow the content unless overridden; positions relative to the count block.
void tst_MenuFileWriter::countBlock()
{
    MenuFileWriter writer;
    writer.setHeader("A", "BC", "");
    writer.setHeaderBlock("xyz");
    writer.addStringSet(1, 2, 3, {"s", "t"});
    writer.addNode(MenuFileWriter::Node());
    writer.addNode(MenuFileWriter::Node());
    // No entry is added to table H, so the count says 3 while the size checked below has no room
    // for entries.
    writer.overrideCount(MenuFileWriter::TableHCount, 3);
    const QByteArray data = writer.data();

    // The length is given because the string has zeros inside: 2 bytes for "A", 3 for "BC" and 1
    // for the empty string.
    QVERIFY(data.startsWith(QByteArray("A\0BC\0\0", 6)));
    QCOMPARE(numberAt(data, 6), quint16(3));
    QCOMPARE(data.mid(10, 3), QByteArray("xyz"));
    // 6 header bytes, then the length 3 at position 6, and "xyz" at 10 to 12.
    const int counts = 13;
    QCOMPARE(int(data.at(counts)), 1);
    QCOMPARE(numberAt(data, counts + 3), quint16(2));
    QCOMPARE(numberAt(data, counts + 25), quint16(2));
    QCOMPARE(numberAt(data, counts + 29), quint16(3));
    QCOMPARE(numberAt(data, counts + 31), quint16(0));
    // 33 bytes of counts, 9 of fixed fields in the string set, 4 for "s" and "t" with their zeros,
    // 22 for each childless node and 1 trailer byte: 104 in all.
    QCOMPARE(data.size(), counts + 33 + 9 + 4 + 2 * 22 + 1);
    QCOMPARE(data.at(data.size() - 1), '\0');
}

void tst_MenuFileWriter::description()
{
    const QString text = QStringLiteral("# comment\n"
                                        "header \"A\" \"B C\" \"\"\n"
                                        "parameter 10                  # root\n"
                                        "    measurement 11 fb=\"PHLPTOC1\" help=7 values=2\n"
                                        "    faultrecord 12 fb=\"Slot A2 (%CARDTYPE%)\"\n"
                                        "        parameter 13 fb=PHLPTOC1 values=1\n"
                                        "\n"
                                        "    events 14 kind=33\n");
    MenuFileWriter writer;
    MenuDescription description;
    QVERIFY2(description.read(text, &writer), qPrintable(description.errorString()));

    // Must precede parseData, which logs the three header strings. QtTest also fails the test if
    // the announced message does not come.
    QTest::ignoreMessage(QtDebugMsg, "\"A\" \"B C\" \"\"");
    MenuReader reader;
    QVERIFY(reader.parseData(writer.data()));
    const QVector<MenuBinNode> &nodes = reader.nodeTable();
    // Six nodes are described, but values=2 and values=1 add three more less the comment and
    // header lines, which add none: the table is filled in text order, each node followed by its
    // values, giving indexes 0 to 7.
    QCOMPARE(nodes.size(), 8);
    QCOMPARE(nodes.at(0).children, (QVector<quint16>{1, 4, 7}));
    QCOMPARE(nodes.at(1).kind, quint8(1));
    QCOMPARE(nodes.at(1).helpId, quint32(7));
    QCOMPARE(nodes.at(1).children, (QVector<quint16>{2, 3}));
    QCOMPARE(nodes.at(2).kind, quint8(3));
    QCOMPARE(nodes.at(3).kind, quint8(4));
    QCOMPARE(nodes.at(4).kind, quint8(11));
    QCOMPARE(nodes.at(4).children, QVector<quint16>{5});
    QCOMPARE(nodes.at(5).children, QVector<quint16>{6});
    QCOMPARE(nodes.at(7).kind, quint8(33));
    QCOMPARE(nodes.at(7).nameId, quint32(14));
    QCOMPARE(reader.stringAt(nodes.at(0).fbIndex), QString());
    QCOMPARE(reader.stringAt(nodes.at(1).fbIndex), QStringLiteral("PHLPTOC1"));
    QCOMPARE(reader.stringAt(nodes.at(4).fbIndex), QStringLiteral("Slot A2 (%CARDTYPE%)"));
    // Written once in quotes and once without, the name is stored a single time and shared.
    QCOMPARE(nodes.at(5).fbIndex, nodes.at(1).fbIndex);
}

void tst_MenuFileWriter::descriptionErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");

    QTest::newRow("no nodes") << QStringLiteral("# nothing\n")
                              << QStringLiteral("line 2: the description has no nodes");
    QTest::newRow("odd indentation") << QStringLiteral("parameter 1\n  parameter 2")
                                     << QStringLiteral("line 2: indentation is not a multiple of 4 blanks");
    const QString level = QStringLiteral("a node must be one level below a node above it, and there is one root");
    // Eight blanks mean level 2, directly below a node of level 0.
    QTest::newRow("level skipped") << QStringLiteral("parameter 1\n        parameter 2")
                                   << QStringLiteral("line 2: ") + level;
    QTest::newRow("second root") << QStringLiteral("parameter 1\nparameter 2") << QStringLiteral("line 2: ") + level;
    QTest::newRow("unknown type") << QStringLiteral("folder 1")
                                  << QStringLiteral("line 1: unknown node type \"folder\"");
    QTest::newRow("no text id") << QStringLiteral("parameter fb=X")
                                << QStringLiteral("line 1: a node needs a decimal text id");
    QTest::newRow("bad attribute") << QStringLiteral("parameter 1 values=300")
                                   << QStringLiteral("line 1: bad attribute \"values=300\"");
    QTest::newRow("header arity") << QStringLiteral("header \"a\" \"b\"")
                                  << QStringLiteral("line 1: header needs three strings");
}

void tst_MenuFileWriter::descriptionErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    MenuFileWriter writer;
    MenuDescription description;
    // The writer is new for each row, so nothing is carried over from a text that failed halfway.
    QVERIFY(!description.read(text, &writer));
    QCOMPARE(description.errorString(), error);
}

QTEST_GUILESS_MAIN(tst_MenuFileWriter)
#include "tst_MenuFileWriter.moc"
