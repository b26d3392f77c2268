/*
 * Checks SampleDeviceWriter in two ways: the function block names document it builds from a menu,
 * and the page files it writes to a directory. Each test parses its menu into a MenuOutline first,
 * then hands the writer both the raw menu and the outline. The expected rows spell out how short
 * ANSI names are formed and which page numbers are refused as file names.
 */
#include "Simulator/DeviceGen/DeviceSources.h"
#include "Simulator/DeviceGen/MenuOutline.h"
#include "Simulator/DeviceGen/SampleDeviceWriter.h"

#include "TestHome.h"

#include <QtTest>

#include <QXmlStreamReader>

namespace {

// Items laid out as readTree writes them, one per name.
QByteArray menuXml(const QStringList &names)
{
    QByteArray items;
    // Counting starts at 1 because the enclosing folder item takes mnode 0.
    int node = 1;
    for (const QString &name : names) {
        const QByteArray number = QByteArray::number(node++);
        // Names go into the attribute as they are, so a caller has to pass them already escaped,
        // as the row with &amp; does.
        items += "        <item name=\"" + name.toUtf8() + "\" url=\"content_parameter.html?pmenu=" + number
            + "\" mnode=\"" + number + "\" >\n        </item>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device name=\"SIM\">\n  <menu>\n"
           "    <item name=\"H:1\" mnode=\"0\" >\n"
        + items + "    </item>\n  </menu>\n</device>\n";
}

// Every item of an fbnames document as "id IEC=... ANSI=...", attributes in document order.
QStringList itemsOf(const QByteArray &document)
{
    QStringList items;
    QXmlStreamReader reader(document);
    while (reader.readNextStartElement()) {
        // The root element is not an item; continuing without skipping it lets the next read step
        // into its children.
        if (reader.name() != QLatin1String("item"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        QString item = attributes.value(QLatin1String("id")).toString();
        for (const QXmlStreamAttribute &attribute : attributes) {
            if (attribute.name() != QLatin1String("id"))
                item += QLatin1Char(' ') + attribute.name() + QLatin1Char('=') + attribute.value();
        }
        items << item;
        // Without this the next readNextStartElement would meet the item's own end tag, return
        // false and end the loop after one item.
        reader.skipCurrentElement();
    }
    // A parse error takes the place of the items, so a malformed document fails the comparison and
    // shows its reason.
    return reader.hasError() ? QStringList{reader.errorString()} : items;
}

} // namespace

class tst_SampleDeviceWriter : public QObject
{
    Q_OBJECT

private slots:
    void functionBlockNames_data();
    void functionBlockNames();
    void pageNames_data();
    void pageNames();
};

void tst_SampleDeviceWriter::functionBlockNames_data()
{
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QStringList>("items");

    // The ANSI name is the first three characters plus the trailing number: PHLPTOC1 becomes PHL1.
    // Text id items such as H:11 name no block, and the second PHLPTOC1 is dropped.
    QTest::newRow("blocks in menu order, each once")
        << menuXml({QStringLiteral("HFB:10:PHLPTOC1:PHLPTOC1"), QStringLiteral("H:11"),
                    QStringLiteral("HFB:12:Protection:Protection"), QStringLiteral("HFB:13:PHLPTOC1:PHLPTOC1")})
        << QStringList{QStringLiteral("PHLPTOC1 IEC=PHLPTOC1 ANSI=PHL1"),
                       QStringLiteral("Protection IEC=Protection ANSI=Pro")};
    QTest::newRow("a card slot is no function block") << menuXml(
        {QStringLiteral("HFB:20:Slot A2 (%CARDTYPE%):Slot A2 (%CARDTYPE%)"), QStringLiteral("HFB:21:CMMXU1:CMMXU1")})
                                                      << QStringList{QStringLiteral("CMMXU1 IEC=CMMXU1 ANSI=CMM1")};
    // PHPTOV1 takes PHP1 first, so PHPTUV1 grows by a letter to PHPT1, while PHPTUV2 finds PHP2
    // free. PH1 and 12 are too short to be cut and stay whole.
    QTest::newRow("short names kept apart")
        << menuXml({QStringLiteral("HFB:30:PHPTOV1:PHPTOV1"), QStringLiteral("HFB:31:PHPTUV1:PHPTUV1"),
                    QStringLiteral("HFB:32:PHPTUV2:PHPTUV2"), QStringLiteral("HFB:33:PH1:PH1"),
                    QStringLiteral("HFB:34:12:12")})
        << QStringList{QStringLiteral("PHPTOV1 IEC=PHPTOV1 ANSI=PHP1"),
                       QStringLiteral("PHPTUV1 IEC=PHPTUV1 ANSI=PHPT1"),
                       QStringLiteral("PHPTUV2 IEC=PHPTUV2 ANSI=PHP2"), QStringLiteral("PH1 IEC=PH1 ANSI=PH1"),
                       QStringLiteral("12 IEC=12 ANSI=12")};
    // The block name is the part after the text id, not the last part, here x. It must come back
    // unescaped after a round trip through the XML.
    QTest::newRow("markup in a block name") << menuXml({QStringLiteral("HFB:40:A&amp;B&lt;1:x")})
                                            << QStringList{QStringLiteral("A&B<1 IEC=A&B<1 ANSI=A&B1")};
    QTest::newRow("generated menu names no block") << MenuOutline::synthetic(60) << QStringList();
}

void tst_SampleDeviceWriter::functionBlockNames()
{
    QFETCH(QByteArray, menu);
    QFETCH(QStringList, items);

    MenuOutline outline;
    QVERIFY(outline.read(menu));
    const DeviceSources sources;
    const QByteArray document = SampleDeviceWriter(menu, outline, sources).functionBlockNames();
    QCOMPARE(itemsOf(document), items);
    // One line, as the device sends it.
    QVERIFY2(document.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><fbnames"), document.constData());
    // The first line break has to be the last byte. A document without one gives -1 and fails as
    // well.
    QCOMPARE(document.indexOf('\n'), document.size() - 1);
}

void tst_SampleDeviceWriter::pageNames_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("error");

    QTest::newRow("page number") << QStringLiteral("130") << QString();
    // Two dots are refused anywhere in the name, even where they form no path segment of their
    // own.
    QTest::newRow("two dots inside a page number")
        << QStringLiteral("73..2")
        << QStringLiteral("unsafe document name: /cgi/parameterex?cmd=read&pmenu=73..2 (\"..\" in the name)");
    QTest::newRow("dot segment") << QStringLiteral("1/./2")
                                 << QStringLiteral("unsafe document name: /cgi/parameterex?cmd=read&pmenu=1/./2 "
                                                   "(\".\" segment in the name)");
}

// Only names that the crawler saves and the simulator serves.
void tst_SampleDeviceWriter::pageNames()
{
    QFETCH(QString, number);
    QFETCH(QString, error);
    const TestHome home;
    QVERIFY(home.isValid());
    // The page number goes into the url unchanged, so each row decides which document name the
    // writer has to form from it.
    const QByteArray menu = "<menu><item name=\"H:1\"><item name=\"H:2\" url=\"content_parameter.html?pmenu="
        + number.toUtf8() + "\"/></item></menu>";
    MenuOutline outline;
    QVERIFY(outline.read(menu));
    DeviceSources sources;
    sources.parameterKinds.append(DeviceSources::ParameterKind());
    SampleDeviceWriter writer(menu, outline, sources);

    const QString directory = home.workPath() + QStringLiteral("/device");
    // An empty error column means that write succeeds; otherwise it returns false and errorString
    // holds the exact text.
    QCOMPARE(writer.write(directory), error.isEmpty());
    QCOMPARE(writer.errorString(), error);
    // The file name is the request with ?, = and & turned into underscores. For a refused number
    // no such file may be left behind.
    QCOMPARE(QFile::exists(directory + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_") + number), error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SampleDeviceWriter)
#include "tst_SampleDeviceWriter.moc"
