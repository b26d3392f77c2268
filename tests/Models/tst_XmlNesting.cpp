/*
 * Runs XmlNesting::depth() over a table of documents with the limit set to 1000 and compares the
 * depth it returns. depth_data() builds the rows and depth() checks one row per call. A null
 * element name in a row lets elements of any name count, while a given name counts only the
 * elements that bear it. A result of 1001 means that the count stopped just above the limit,
 * however deep the document goes.
 */
#include "Models/XmlNesting.h"

#include <QtTest>

namespace {

QByteArray nested(int levels, const QByteArray &element = "item")
{
    return ("<" + element + " name=\"n\">").repeated(levels) + ("</" + element + ">").repeated(levels);
}

QByteArray utf16(const QByteArray &latin1)
{
    const QString text = QString::fromLatin1(latin1);
    // The mark in front is the little-endian one, while utf16() gives units in host order, so the
    // two match only on a little-endian host.
    return QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

} // namespace

class tst_XmlNesting : public QObject
{
    Q_OBJECT

private slots:
    void depth_data();
    void depth();
};

void tst_XmlNesting::depth_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("element");
    QTest::addColumn<int>("depth");

    const QString all;
    const QString items = QStringLiteral("item");
    QTest::newRow("flat") << QByteArray("<m><item/><item/></m>") << all << 2;
    QTest::newRow("limit reached") << QByteArray("<m>") + nested(999) + "</m>" << all << 1000;
    QTest::newRow("counting stops above the limit") << nested(100000) << all << 1001;
    // Three elements are open when the wrong end tag comes: m, a and b.
    QTest::newRow("malformed counts what it read") << QByteArray("<m><a><b></a>") << all << 3;
    QTest::newRow("empty") << QByteArray() << all << 0;
    // The reader goes on past each of these, and so must the count.
    for (const char *fault : {"\x01", "\xff\xfe", "&undeclared;", "&#1;", "<a b='1' b='2'/>", "<x:a/>"}) {
        QTest::addRow("deep after %s", fault)
            << QByteArray("<r>") + fault + QByteArray("<a>").repeated(30000) << all << 1001;
    }
    // Only r, b and e are elements here, which makes 3; the tags inside the comment, the section,
    // the instruction and the attribute add nothing.
    QTest::newRow("markup in comments, sections and values")
        << QByteArray("<r><!-- <a><a> --><![CDATA[<a><a>]]><?pi <a>?><b c=\"<a>\" d='>'><e/></b></r>") << all << 3;
    // Refused by the parse at its declaration, before any level.
    QTest::newRow("entity with markup") << QByteArray("<!DOCTYPE r [<!ENTITY e \"&#60;a>\">]><r>&e;</r>") << all << 1;
    QTest::newRow("plain entity") << QByteArray("<!DOCTYPE r [<!ENTITY e \"text\">]><r>&e;</r>") << all << 1;
    QTest::newRow("in UTF-16") << utf16(nested(2000)) << all << 1001;
    QTest::newRow("items only: 1000") << QByteArray("<d><m>") + nested(1000) + "</m></d>" << items << 1000;
    QTest::newRow("items only: 1001") << nested(1001) << items << 1001;
    // The path down is item, x, item, y, and two of those are named item.
    QTest::newRow("items only: others between") << QByteArray("<item><x><item><y/></item></x></item>") << items << 2;
}

void tst_XmlNesting::depth()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, element);
    QFETCH(int, depth);
    QCOMPARE(XmlNesting::depth(xml, 1000, element), depth);
}

QTEST_GUILESS_MAIN(tst_XmlNesting)
#include "tst_XmlNesting.moc"
