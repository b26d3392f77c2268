/*
 * Feeds menu XML to MenuOutline::read and compares the lists it collects: pages, text ids,
 * function blocks, cards and folder nodes. One small menu pins down order and duplicates, a very
 * deep one shows that nesting costs no call stack, a truncated one shows that read fails with an
 * error text. The generated menu from MenuOutline::synthetic goes through the same reader.
 */
#include "Simulator/DeviceGen/MenuOutline.h"

#include <QtTest>

class tst_MenuOutline : public QObject
{
    Q_OBJECT

private slots:
    void readsWrittenMenu();
    void deepMenuWithoutRecursion();
    void brokenMenu();
    void synthetic();
};

void tst_MenuOutline::readsWrittenMenu()
{
    // Laid out as readTree writes a menu; the last page is named twice.
    const QByteArray xml
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device name=\"ZIV\">\n  <menu>\n"
          "    <item name=\"H:100\" mnode=\"0\" >\n"
          "        <item name=\"H:101\" mnode=\"1\" >\n"
          "            <item name=\"HFB:102:PHLPTOC1:PHLPTOC1\" url=\"content_parameter.html?pmenu=2\" mnode=\"2\" >\n"
          "            </item>\n"
          "        </item>\n"
          "        <item name=\"HFB:104:Slot A2 (%CARDTYPE%):Slot A2 (%CARDTYPE%)\" "
          "url=\"content_parameter.html?pmenu=4\" cardtype=\"COM\" mnode=\"4\" >\n"
          "        </item>\n"
          "        <item name=\"H:55\" url=\"content_measurements.html?pmenu=9\" help=\"H:7\" mnode=\"9\" >\n"
          "        </item>\n"
          "        <item name=\"H:56\" url=\"content_clear.html?pmenu=12\" mnode=\"12\" >\n"
          "        </item>\n"
          "        <item name=\"H:102\" url=\"content_parameter.html?pmenu=2\" mnode=\"2\" >\n"
          "        </item>\n"
          "    </item>\n  </menu>\n</device>\n";
    MenuOutline menu;
    QVERIFY(menu.read(xml));
    QStringList pages;
    for (const MenuOutline::Page &page : menu.pages)
        pages << page.number + QLatin1Char('/') + page.functionBlock + QLatin1Char('/') + QString::number(page.textId);
    // The item for pmenu 9 has a content_measurements url and gives no page, while parameter and
    // clear pages do. Page 2 keeps the block and text id of its first item.
    QCOMPARE(pages,
             QStringList({QStringLiteral("2/PHLPTOC1/102"), QStringLiteral("4/Slot A2 (%CARDTYPE%)/104"),
                          QStringLiteral("12//56")}));
    // Ids stand in order of first use: the help id 7 follows its item's name id 55, and the second
    // 102 adds nothing.
    QCOMPARE(menu.textIds, QList<quint32>({100, 101, 102, 104, 55, 7, 56}));
    QCOMPARE(menu.functionBlocks, QStringList({QStringLiteral("PHLPTOC1"), QStringLiteral("Slot A2 (%CARDTYPE%)")}));
    QCOMPARE(menu.cards.size(), 1);
    QCOMPARE(menu.cards.first().slot, QStringLiteral("A2"));
    QCOMPARE(menu.cards.first().type, QStringLiteral("COM"));
    // Only the two items without a url, mnode 0 and 1, count as folders.
    QCOMPARE(menu.folderNodes, QList<int>({0, 1}));
}

void tst_MenuOutline::deepMenuWithoutRecursion()
{
    // Deep enough that a reader calling itself once per level would be likely to exhaust the
    // stack.
    const int depth = 100000;
    QByteArray xml = "<menu>";
    for (int i = 0; i < depth; ++i)
        xml += "<item name=\"H:1\">";
    xml += "<item url=\"content_parameter.html?pmenu=5\"/>";
    for (int i = 0; i < depth; ++i)
        xml += "</item>";
    xml += "</menu>";
    MenuOutline menu;
    QVERIFY(menu.read(xml));
    QCOMPARE(menu.pages.size(), 1);
    // These folder items carry no mnode, yet each one still adds an entry.
    QCOMPARE(menu.folderNodes.size(), depth);
}

void tst_MenuOutline::brokenMenu()
{
    MenuOutline menu;
    // The input ends with both elements open, so read has to report the XML error and not return a
    // partial outline as success.
    QVERIFY(!menu.read("<menu><item name=\"H:1\">"));
    QVERIFY(!menu.errorString().isEmpty());
}

void tst_MenuOutline::synthetic()
{
    MenuOutline menu;
    QVERIFY(menu.read(MenuOutline::synthetic(120)));
    QCOMPARE(menu.pages.size(), 120);
    // One outer folder and three below it for 120 pages.
    QCOMPARE(menu.folderNodes.size(), 1 + 3);
}

QTEST_GUILESS_MAIN(tst_MenuOutline)
#include "tst_MenuOutline.moc"
