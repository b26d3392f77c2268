#include "Models/XmlNesting.h"

#include <QtTest>

namespace {

QByteArray nested(int levels)
{
    return QByteArray("<item name=\"n\">").repeated(levels) + QByteArray("</item>").repeated(levels);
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
    QTest::addColumn<int>("depth");

    QTest::newRow("flat") << QByteArray("<m><item/><item/></m>") << 2;
    QTest::newRow("limit reached") << QByteArray("<m>") + nested(999) + "</m>" << 1000;
    QTest::newRow("counting stops above the limit") << nested(100000) << 1001;
    QTest::newRow("malformed counts what it read") << QByteArray("<m><a><b></a>") << 3;
    QTest::newRow("empty") << QByteArray() << 0;
}

void tst_XmlNesting::depth()
{
    QFETCH(QByteArray, xml);
    QFETCH(int, depth);
    QCOMPARE(XmlNesting::depth(xml, 1000), depth);
}

QTEST_GUILESS_MAIN(tst_XmlNesting)
#include "tst_XmlNesting.moc"
