/*
 * Runs the built LabelFill program as a child process and checks its exit code, standard output
 * and standard error. initTestCase() writes a language binary and an fbnames document once; the
 * tests then share them and overwrite one menu.xml, so they depend on running one after the other.
 * Data rows name these files by placeholder words that arguments() turns into paths. The tables
 * cover replaced texts, well-formed output and failures, and later tests feed the menu through a
 * pipe, at the end from readTree itself.
 */
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"
#include "TestFileWriter.h"
#include "TestHome.h"
#include "TestProcess.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const int ProcessTimeout = 30000;
const QString LabelFillPath = QStringLiteral(TAVI_BIN_DIR "/LabelFill");

// Standard input is a pipe that carries input.
// With -v: the records (what failed to read, and why) are part of what the tests check.
ProcessRun runLabelFill(const QStringList &arguments, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(LabelFillPath, QStringList{QStringLiteral("-v")} + arguments);
    process.write(input);
    // The channel closes once the input has been written. Without this a program reading its menu
    // from standard input would wait for more until the timeout.
    process.closeWriteChannel();
    return finishProcess(&process, ProcessTimeout);
}

// Everything that could end the markup a text is put in.
const QString HostileText = QString::fromUtf16(u"it's -- ?> ]]> <&> \"q\" \uFFFE\uFFFF x]]");
// As it stands in a double-quoted attribute value, in a single-quoted one
// and in character data.
const QByteArray HostileInValue = "it's -- ?&gt; ]]&gt; &lt;&amp;&gt; &quot;q&quot; \xef\xbf\xbd\xef\xbf\xbd x]]";
// Inside apostrophes the one in "it's" would end the value, so it becomes a reference. The double
// quotes are written as references here too.
const QByteArray HostileInApostrophes
    = "it&apos;s -- ?&gt; ]]&gt; &lt;&amp;&gt; &quot;q&quot; \xef\xbf\xbd\xef\xbf\xbd x]]";
// The last ] becomes a reference because the menu may go on with >, and ]]> must not stand in
// character data. The row "character data" puts such a > right behind the key.
const QByteArray HostileInText = "it's -- ?&gt; ]]&gt; &lt;&amp;&gt; &quot;q&quot; \xef\xbf\xbd\xef\xbf\xbd x]&#93;";

// What an XML reader finds wrong with a document, empty when nothing.
QString xmlError(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    while (!xml.atEnd())
        xml.readNext();
    return xml.hasError() ? xml.errorString() : QString();
}

// Ids and texts are chosen for the rows below: 12 begins 123, the text of 5 holds keys itself, 0
// has a text of its own, and the texts of 30, 32 and 41 start with a block name from FbNames.
QByteArray languageBinary()
{
    LanguageBinaryWriter writer;
    writer.addText(5, QStringLiteral("see H:5 and \"HFB:30:XYZ1:XYZ1\""));
    writer.addText(7, QStringLiteral("Start"));
    writer.addText(9, QStringLiteral("Help text"));
    writer.addText(12, QStringLiteral("Twelve"));
    writer.addText(123, QStringLiteral("One two three"));
    writer.addText(20, QStringLiteral("Tom & Jerry <b> \"quoted\""));
    writer.addText(30, QStringLiteral("XYZ1 alarm"));
    writer.addText(32, QStringLiteral("ABC2 trip"));
    writer.addText(40, QString::fromUtf8("Z\xc3\xa4hler \xe2\x86\x92 \xe9\x9b\xbb"));
    // The literal is split because \x9c1 would be read as one longer escape.
    writer.addText(41,
                   QString::fromUtf8("\xc3\x9c"
                                     "1 alarm"));
    writer.addText(42, QString::fromUtf8("Two\nlines\tand \x01 \xf0\x9f\x94\x8c"));
    writer.addText(0, QStringLiteral("Zero"));
    writer.addText(50, HostileText);
    return writer.toBytes();
}

// The missing CUSTOM name of ABC2 matters: the --custom-names rows check what is written for a
// block without one.
const QByteArray FbNames = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><fbnames>"
                           "<item id=\"XYZ1\" IEC=\"XYZ1-IEC\" ANSI=\"Q9\" CUSTOM=\"My XYZ\"/>"
                           "<item id=\"ABC2\" IEC=\"ABC2-IEC\" ANSI=\"A2\"/>"
                           "<item id=\"\xc3\x9c"
                           "1\" ANSI=\"U-one\"/>"
                           "</fbnames>";

const QByteArray NotFound = "String Not Found";

} // namespace

class tst_LabelFill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rewrite_data();
    void rewrite();
    void wellFormed_data();
    void wellFormed();
    void damagedLanguageBinary();
    void failures_data();
    void failures();
    void writeFailure();
    void menuFromPipe();
    void touchesNoOtherFile();
    void sampleChain();

private:
    QString fixture(const QString &name) const;
    QStringList arguments(const QStringList &pattern) const;

    TestHome m_home;
};

// Only builds the path and does not look whether the file exists. MISSING relies on this: no test
// may write a fixture called missing.
QString tst_LabelFill::fixture(const QString &name) const
{
    return m_home.workPath() + QStringLiteral("/fixtures/") + name;
}

// Puts the fixture paths in place of BIN, FBNAMES and MENU.
QStringList tst_LabelFill::arguments(const QStringList &pattern) const
{
    QStringList result;
    // An argument is replaced when it equals a placeholder as a whole, so options, "-" and full
    // paths pass unchanged. MISSING gives a path where nothing exists.
    for (const QString &argument : pattern) {
        if (argument == QLatin1String("BIN"))
            result << fixture(QStringLiteral("en-US-IEC.bin"));
        else if (argument == QLatin1String("FBNAMES"))
            result << fixture(QStringLiteral("fbnames.xml"));
        else if (argument == QLatin1String("MENU"))
            result << fixture(QStringLiteral("menu.xml"));
        else if (argument == QLatin1String("MISSING"))
            result << fixture(QStringLiteral("missing"));
        else
            result << argument;
    }
    return result;
}

void tst_LabelFill::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QFileInfo::exists(LabelFillPath));
    QVERIFY(writeTestFile(fixture(QStringLiteral("en-US-IEC.bin")), languageBinary()));
    QVERIFY(writeTestFile(fixture(QStringLiteral("fbnames.xml")), FbNames));
    // Sparse: no disk is used. Past 2 GiB a plain readAll() gave nothing,
    // which passed for an empty document.
    QFile huge(fixture(QStringLiteral("huge")));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(3) << 30));
    // Within the bound of a language binary, but one string cannot hold it decoded.
    QFile nearlyGiB(fixture(QStringLiteral("nearly-1-GiB")));
    // 1073741816 bytes, 8 below the 1 GiB bound that failures_data() expects for a language binary
    // but far above the 256 MiB for an fbnames document.
    QVERIFY(nearlyGiB.open(QIODevice::WriteOnly) && nearlyGiB.resize((qint64(1) << 30) - 8));
}

void tst_LabelFill::rewrite_data()
{
    QTest::addColumn<QStringList>("pattern");
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QByteArray>("output");

    const QStringList plain{"BIN", "FBNAMES", "MENU"};
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device name=\"ZIV\">\n  <menu>\n";
    QTest::newRow("lines without keys") << plain << header << header;
    QTest::newRow("name and help key")
        << plain
        << QByteArray("    <item name=\"H:7\" url=\"content_measurements.html?pmenu=9\" help=\"H:9\" mnode=\"9\" >\n")
        << QByteArray(
               "    <item name=\"Start\" url=\"content_measurements.html?pmenu=9\" help=\"Help text\" mnode=\"9\" >\n");
    QTest::newRow("same key twice") << plain << QByteArray("<item name=\"H:7\" help=\"H:7\" >\n")
                                    << QByteArray("<item name=\"Start\" help=\"Start\" >\n");
    // The two keys come in both orders: replacing H:12 as plain text would turn H:123 into
    // "Twelve3".
    QTest::newRow("key that begins a longer key")
        << plain << QByteArray("<item name=\"H:12\" help=\"H:123\" >\n<item name=\"H:123\" help=\"H:12\" >\n")
        << QByteArray(
               "<item name=\"Twelve\" help=\"One two three\" >\n<item name=\"One two three\" help=\"Twelve\" >\n");
    // The text of id 5 names id 5 and a block key. Both keys stay, since a text put in is not
    // searched again; otherwise H:5 would bring itself back without end.
    QTest::newRow("text holding keys") << plain << QByteArray("<item name=\"H:5\" >\n")
                                       << QByteArray("<item name=\"see H:5 and &quot;HFB:30:XYZ1:XYZ1&quot;\" >\n");
    QTest::newRow("text with markup characters")
        << plain << QByteArray("<item name=\"H:20\" >\n")
        << QByteArray("<item name=\"Tom &amp; Jerry &lt;b&gt; &quot;quoted&quot;\" >\n");
    // A raw line feed or tab in an attribute value reads back as a space, so both become
    // references. U+0001 is not allowed in XML 1.0 even as a reference and turns into U+FFFD.
    QTest::newRow("line feed, tab, control character, beyond 16 bits")
        << plain << QByteArray("<item name=\"H:42\" >\n")
        << QByteArray("<item name=\"Two&#10;lines&#9;and \xef\xbf\xbd \xf0\x9f\x94\x8c\" >\n");
    QTest::newRow("text in UTF-8") << plain << QByteArray("<item name=\"H:40\" >\n")
                                   << QByteArray("<item name=\"Z\xc3\xa4hler \xe2\x86\x92 \xe9\x9b\xbb\" >\n");
    // The quotes are part of how the key is recognised but not of what is replaced: they stay and
    // go on delimiting the attribute value.
    QTest::newRow("quoted function-block key")
        << plain << QByteArray("<item name=\"HFB:30:XYZ1:XYZ1\" url=\"content_parameter.html?pmenu=2\" mnode=\"2\" >\n")
        << QByteArray("<item name=\"XYZ1 alarm\" url=\"content_parameter.html?pmenu=2\" mnode=\"2\" >\n");
    QTest::newRow("unquoted function-block key")
        << plain << QByteArray("<x>HFB:30:XYZ1:XYZ1</x>\n") << QByteArray("<x>HFB:30:XYZ1:XYZ1</x>\n");
    QTest::newRow("missing texts") << plain << QByteArray("<item name=\"HFB:31:XYZ1:XYZ1\" help=\"H:999\" >\n")
                                   << "<item name=\"" + NotFound + "\" help=\"" + NotFound + "\" >\n";
    // No language binary has a text for these, not even the one of id 0.
    QTest::newRow("ids no binary holds") << plain
                                         << QByteArray(
                                                "<x a=\"H:4294967296\" b=\"H:99999999999999999999\" c=\"H:\xd9\xa3\" "
                                                "d=\"HFB:4294967296:XYZ1:XYZ1\" e=\"H:0\">\n")
                                         << "<x a=\"" + NotFound + "\" b=\"" + NotFound + "\" c=\"" + NotFound
            + "\" d=\"" + NotFound + "\" e=\"Zero\">\n";
    QTest::newRow("empty menu") << plain << QByteArray() << QByteArray();
    QTest::newRow("last line without line feed")
        << plain << QByteArray("</item>\n<x name=\"H:7\">") << QByteArray("</item>\n<x name=\"Start\">");
    QTest::newRow("CR LF lines") << plain << QByteArray("<item name=\"H:7\" >\r\n</item>\r\n")
                                 << QByteArray("<item name=\"Start\" >\r\n</item>\r\n");
    // Past the first block, which must be text for the file to be taken as a menu.
    const QByteArray firstBlock = QByteArray(4096, ' ') + '\n';
    // QByteArrayLiteral keeps the length of the literal; a QByteArray made from the plain pointer
    // would stop at the zero byte and lose the second key.
    QTest::newRow("other bytes kept, zero bytes too")
        << plain << firstBlock + QByteArrayLiteral("\xff<x name=\"H:7\"/>\0 \"H:9\"\n")
        << firstBlock + QByteArrayLiteral("\xff<x name=\"Start\"/>\0 \"Help text\"\n");

    const QByteArray blocks = "<item name=\"HFB:30:XYZ1:XYZ1\" help=\"H:9\" >\n<item name=\"HFB:32:ABC2:ABC2\" >\n";
    // With --naming the block name in the looked-up text is exchanged: id 30 gives "XYZ1 alarm",
    // the ANSI name of XYZ1 is Q9, so the value becomes "Q9 alarm". The text of H:9 holds no block
    // name and stays.
    QTest::newRow("--naming") << QStringList{"--naming", "ANSI", "BIN", "FBNAMES", "MENU"} << blocks
                              << QByteArray("<item name=\"Q9 alarm\" help=\"Help text\" >\n<item name=\"A2 trip\" >\n");
    QTest::newRow("--naming after the paths") << QStringList{"BIN", "FBNAMES", "MENU", "--naming", "IEC"} << blocks
                                              << QByteArray("<item name=\"XYZ1-IEC alarm\" help=\"Help text\" >\n"
                                                            "<item name=\"ABC2-IEC trip\" >\n");
    // The block id is a two-byte UTF-8 letter and a 1. It has to be found both in the fbnames
    // document and at the start of text 41 for "U-one alarm" to come out.
    QTest::newRow("block name outside ASCII") << QStringList{"--naming", "ANSI", "BIN", "FBNAMES", "MENU"}
                                              << QByteArray("<item name=\"HFB:41:\xc3\x9c"
                                                            "1:\xc3\x9c"
                                                            "1\" >\n")
                                              << QByteArray("<item name=\"U-one alarm\" >\n");
    QTest::newRow("--custom-names") << QStringList{"BIN", "--custom-names", "FBNAMES", "MENU"} << blocks
                                    << QByteArray("<item name=\"My XYZ alarm\" help=\"Help text\" >\n"
                                                  "<item name=\"ABC2 trip\" >\n");
    // CUSTOM wins where a block has it, as for XYZ1; ABC2 has none and takes the ANSI name A2
    // asked for by --naming.
    QTest::newRow("--custom-names over --naming")
        << QStringList{"--custom-names", "--naming", "ANSI", "BIN", "FBNAMES", "MENU"} << blocks
        << QByteArray("<item name=\"My XYZ alarm\" help=\"Help text\" >\n<item name=\"A2 trip\" >\n");
}

void tst_LabelFill::rewrite()
{
    QFETCH(QStringList, pattern);
    QFETCH(QByteArray, menu);
    QFETCH(QByteArray, output);
    QVERIFY(writeTestFile(fixture(QStringLiteral("menu.xml")), menu));
    const ProcessRun run = runLabelFill(arguments(pattern));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, output);
}

void tst_LabelFill::wellFormed_data()
{
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QByteArray>("output");

    // The same text must come out in three forms, depending on where in the markup its key stands.
    const QByteArray v = HostileInValue;
    const QByteArray a = HostileInApostrophes;
    const QByteArray t = HostileInText;
    QTest::newRow("double-quoted values") << QByteArray("<r>\n<item name=\"H:50\" help=\"HFB:50:XYZ1:XYZ1\"/>\n</r>\n")
                                          << "<r>\n<item name=\"" + v + "\" help=\"" + v + "\"/>\n</r>\n";
    // In a single-quoted value the double quotes around the block key belong to the value: they
    // stay, and the text between them is escaped for apostrophes.
    QTest::newRow("single-quoted values") << QByteArray("<r>\n<item name='H:50' help='\"HFB:50:XYZ1:XYZ1\"'/>\n</r>\n")
                                          << "<r>\n<item name='" + a + "' help='\"" + a + "\"'/>\n</r>\n";
    QTest::newRow("character data") << QByteArray("<r>H:50>\"HFB:50:XYZ1:XYZ1\"</r>\n")
                                    << "<r>" + t + ">\"" + t + "\"</r>\n";
    // Being inside a tag or a value has to carry over the line feed: H:50 at the start of a line
    // is once part of a single-quoted value and once character data.
    QTest::newRow("tag and value over lines") << QByteArray("<r\n a='x\nH:50'\n b=\"H:50\">\nH:50\n</r>\n")
                                              << "<r\n a='x\n" + a + "'\n b=\"" + v + "\">\n" + t + "\n</r>\n";
    const QByteArray comment = "<r><!-- H:50 -->\n<!--\nH:50 \"HFB:50:XYZ1:XYZ1\" -\n--><a b=\"H:50\"/></r>\n";
    QTest::newRow("comments") << comment
                              << "<r><!-- H:50 -->\n<!--\nH:50 \"HFB:50:XYZ1:XYZ1\" -\n--><a b=\"" + v + "\"/></r>\n";
    // The lone apostrophe in the second instruction opens no value, so the H:50 in the tag behind
    // it is still replaced.
    QTest::newRow("processing instructions")
        << QByteArray("<?pi H:50 ?>\n<?pi\nH:50 '\n?><r a=\"H:50\"><?pi H:50?></r>\n")
        << "<?pi H:50 ?>\n<?pi\nH:50 '\n?><r a=\"" + v + "\"><?pi H:50?></r>\n";
    // In ]]]> the last three characters close the section and the first ] is content; the H:50
    // right behind is character data again.
    QTest::newRow("CDATA sections") << QByteArray("<r><![CDATA[H:50]]>\n<![CDATA[\nH:50 ]]]>H:50</r>\n")
                                    << "<r><![CDATA[H:50]]>\n<![CDATA[\nH:50 ]]]>" + t + "</r>\n";
    // Inside the document type, > stands in a quoted entity value, ] and > and a lone quote in a
    // comment, and ] in an instruction. None of them ends it; the ]> on the last line does.
    const QByteArray doctype = "<!DOCTYPE r [\n<!ENTITY e 'H:50 >'>\n<!-- ] > \" H:50 -->\n<?pi ] H:50 ?>\n]>\n";
    QTest::newRow("document type and references") << doctype + "<r a=\"&e;H:50\">&e;&#72;H:50</r>\n"
                                                  << doctype + "<r a=\"&e;" + v + "\">&e;&#72;" + t + "</r>\n";
    // Taken as plain text, the two quotes and what lies between them would form a block key.
    // Replacing it would swallow the tags in between and break the nesting, so it stays.
    QTest::newRow("quoted key across markup")
        << QByteArray("<r><a>\"HFB:50:XYZ1</a><b>\"</b></r>\n") << QByteArray("<r><a>\"HFB:50:XYZ1</a><b>\"</b></r>\n");
}

// Keys in text and attribute values are replaced; keys anywhere else are
// markup, not menu texts, and stay: whatever the texts hold, a well-formed
// menu gives a well-formed output.
void tst_LabelFill::wellFormed()
{
    QFETCH(QByteArray, menu);
    QFETCH(QByteArray, output);
    // The menu itself is checked first, so an error found in the output below comes from the
    // rewriting.
    QCOMPARE(xmlError(menu), QString());
    QVERIFY(writeTestFile(fixture(QStringLiteral("menu.xml")), menu));
    const ProcessRun run = runLabelFill(arguments({"BIN", "FBNAMES", "MENU"}));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(xmlError(run.out), QString());
    QCOMPARE(run.out, output);
}

// A binary whose header is cut off gives no texts at all.
void tst_LabelFill::damagedLanguageBinary()
{
    // Cut inside the first entry of the index, behind the header.
    const QByteArray binary = languageBinary();
    // Finds the second zero byte. The two bytes behind it hold a big-endian number of bytes to
    // skip, with five more after those: were the zero byte at 20 and the number 6, the index would
    // start at 20 + 3 + 6 + 5 = 34 and the file be cut to 38 bytes.
    const int texts = binary.indexOf('\0', binary.indexOf('\0') + 1);
    const int indexStart = texts + 3 + qFromBigEndian<quint16>(binary.constData() + texts + 1) + 5;
    QVERIFY(writeTestFile(fixture(QStringLiteral("damaged.bin")), binary.left(indexStart + 4)));
    QVERIFY(writeTestFile(fixture(QStringLiteral("menu.xml")), "<x name=\"H:7\" a=\"HFB:30:XYZ1:XYZ1\"/>\n"));
    const ProcessRun run = runLabelFill(arguments({fixture(QStringLiteral("damaged.bin")), "FBNAMES", "MENU"}));
    // A damaged index does not stop the run: the keys turn into the not-found text and the cause
    // shows on standard error.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, "<x name=\"" + NotFound + "\" a=\"" + NotFound + "\"/>\n");
    QVERIFY2(run.err.contains("Unexpected end of file"), run.err.constData());
}

// The exit code tells what was wrong: 255 for the command line, 1 for the language binary, 2 for
// the fbnames document, 3 for the menu. writeFailure() adds 4 for the output. In these rows a
// file's code stays the same whether it is missing, unreadable or of the wrong kind.
void tst_LabelFill::failures_data()
{
    QTest::addColumn<QStringList>("pattern");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("messages");

    // A leading line feed ties a message to the start of a line; failures() puts one in front of
    // the whole error output so that its first line can match too. The expected records begin with
    // a colon instead, so they match behind whatever precedes it on the line.
    const QString usage
        = QStringLiteral("\nUsage: LabelFill [options] <en_US-IEC.bin> <fbnames> <menu.xml> (see LabelFill --help)\n");
    const QString usageRecord = QStringLiteral(": Usage: LabelFill <en_US-IEC.bin> <fbnames> <menu.xml>\n");
    const QString missing = fixture(QStringLiteral("missing"));
    const QString cannotRead = QStringLiteral("\nLabelFill: cannot read %1: No such file or directory\n").arg(missing);
    const QString failedRecord = QStringLiteral(": Failed to read: \"%1\"\n").arg(missing);

    QTest::newRow("no argument") << QStringList() << 255
                                 << QStringList{"\nLabelFill: missing <en_US-IEC.bin>\n", usage, usageRecord};
    QTest::newRow("two paths") << QStringList{"BIN", "FBNAMES"} << 255
                               << QStringList{"\nLabelFill: missing <menu.xml>\n", usage};
    QTest::newRow("a fourth path") << QStringList{"BIN", "FBNAMES", "MENU", "more"} << 255
                                   << QStringList{"\nLabelFill: too many operands: 'more'\n", usage};
    QTest::newRow("--naming without NAME") << QStringList{"BIN", "FBNAMES", "MENU", "--naming"} << 255
                                           << QStringList{"\nLabelFill: missing value after '--naming'\n", usage};
    QTest::newRow("unknown option") << QStringList{"BIN", "--nameing", "ANSI", "FBNAMES", "MENU"} << 255
                                    << QStringList{"\nLabelFill: unknown option '--nameing'\n", usage};
    // The names listed are the attributes the fbnames items have besides id. Although it takes the
    // document to know them, a wrong one counts as a command-line error: 255 and the usage, not 2.
    QTest::newRow("naming the document does not have")
        << QStringList{"--naming", "DIN", "BIN", "FBNAMES", "MENU"} << 255
        << QStringList{"\nLabelFill: unknown naming 'DIN': the fbnames document has ANSI, CUSTOM, IEC\n", usage};
    const QString bin = fixture(QStringLiteral("en-US-IEC.bin"));
    const QString fbNames = fixture(QStringLiteral("fbnames.xml"));
    const QString menu = fixture(QStringLiteral("menu.xml"));
    QTest::newRow("binary and fbnames swapped")
        << QStringList{"FBNAMES", "BIN", "MENU"} << 1
        << QStringList{
               QStringLiteral("\nLabelFill: %1 is not a language binary: its header does not fit").arg(fbNames)};
    QTest::newRow("arguments rotated") << QStringList{"MENU", "BIN", "FBNAMES"} << 1
                                       << QStringList{
                                              QStringLiteral("\nLabelFill: %1 is not a language binary").arg(menu)};
    QTest::newRow("binary as fbnames") << QStringList{"BIN", "BIN", "MENU"} << 2
                                       << QStringList{
                                              QStringLiteral("\nLabelFill: %1 is not an fbnames document: it is "
                                                             "not XML\n")
                                                  .arg(bin)};
    QTest::newRow("binary as menu") << QStringList{"BIN", "FBNAMES", "BIN"} << 3
                                    << QStringList{
                                           QStringLiteral("\nLabelFill: %1 is not a menu: it is not text").arg(bin)};
    QTest::newRow("language binary missing")
        << QStringList{"MISSING", "FBNAMES", "MENU"} << 1 << QStringList{cannotRead, failedRecord};
    QTest::newRow("fbnames missing") << QStringList{"BIN", "MISSING", "MENU"} << 2
                                     << QStringList{cannotRead, failedRecord};
    QTest::newRow("menu missing") << QStringList{"BIN", "FBNAMES", "MISSING"} << 3
                                  << QStringList{cannotRead, failedRecord};
    QTest::newRow("all missing: the first counts")
        << QStringList{"MISSING", "MISSING", "MISSING"} << 1 << QStringList{cannotRead};
    // %2 is the bound in bytes: 1 << 30 is 1073741824 for the language binary, 256 << 20 is
    // 268435456 for the fbnames document.
    const QString tooLarge = QStringLiteral("\nLabelFill: cannot read %1: larger than %2 bytes\n");
    const QString huge = fixture(QStringLiteral("huge"));
    QTest::newRow("language binary too large")
        << QStringList{huge, "FBNAMES", "MENU"} << 1 << QStringList{tooLarge.arg(huge).arg(1 << 30)};
    QTest::newRow("fbnames too large") << QStringList{"BIN", huge, "MENU"} << 2
                                       << QStringList{tooLarge.arg(huge).arg(256 << 20)};
    const QString nearlyGiB = fixture(QStringLiteral("nearly-1-GiB"));
    QTest::newRow("fbnames nearly 1 GiB")
        << QStringList{"BIN", nearlyGiB, "MENU"} << 2 << QStringList{tooLarge.arg(nearlyGiB).arg(256 << 20)};
    QTest::newRow("menu is a directory") << QStringList{"BIN", "FBNAMES", m_home.workPath()} << 3
                                         << QStringList{
                                                QStringLiteral("\nLabelFill: cannot read %1: ").arg(m_home.workPath())};
    if (QFileInfo::exists(QStringLiteral("/proc/self/mem"))) {
        // Opens, but reading at its start fails.
        const QString unreadable = QStringLiteral("/proc/self/mem");
        const QString readFailure = QStringLiteral("\nLabelFill: cannot read /proc/self/mem: Input/output error\n");
        QTest::newRow("language binary unreadable")
            << QStringList{unreadable, "FBNAMES", "MENU"} << 1 << QStringList{readFailure};
        QTest::newRow("menu unreadable") << QStringList{"BIN", "FBNAMES", unreadable} << 3 << QStringList{readFailure};
    }
}

void tst_LabelFill::failures()
{
    QFETCH(QStringList, pattern);
    QFETCH(int, exitCode);
    QFETCH(QStringList, messages);
    // MENU names a usable file, so a row fails for the reason it sets up and not for a menu left
    // by an earlier test.
    QVERIFY(writeTestFile(fixture(QStringLiteral("menu.xml")), "<x name=\"H:7\"/>\n"));
    const ProcessRun run = runLabelFill(arguments(pattern));
    QCOMPARE(run.exitCode, exitCode);
    // A failed run must leave standard output empty, so that a program reading it gets no partial
    // menu.
    QVERIFY(run.out.isEmpty());
    const QString err = QLatin1Char('\n') + QString::fromUtf8(run.err);
    for (const QString &message : messages)
        QVERIFY2(err.contains(message), qPrintable(err));
}

void tst_LabelFill::writeFailure()
{
    // Writing to /dev/full fails with "no space left" although opening it succeeds, so the failure
    // comes at the output and not before.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    QVERIFY(writeTestFile(fixture(QStringLiteral("menu.xml")), "<x name=\"H:7\"/>\n"));
    // runLabelFill() is not used because it adds -v, which would put records next to the one line
    // checked below.
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(LabelFillPath, arguments({"BIN", "FBNAMES", "MENU"}));
    const ProcessRun run = finishProcess(&process, ProcessTimeout);
    QCOMPARE(run.exitCode, 4);
    // Without -v the user's line is all that standard error holds.
    QCOMPARE(run.err, QByteArray("LabelFill: cannot write to standard output: No space left on device\n"));
}

// Some megabytes, so the program's own blocks end inside lines.
void tst_LabelFill::menuFromPipe()
{
    QByteArray menu;
    QByteArray expected;
    // i % 17 varies the line lengths, so the places where blocks end move through the lines. A
    // round adds about 130 bytes, some 5 MB in 40000 rounds.
    for (int i = 0; i < 40000; ++i) {
        const QByteArray indent(i % 17, ' ');
        const QByteArray number = QByteArray::number(i);
        menu += indent + "<item name=\"H:7\" url=\"content_parameter.html?pmenu=" + number + "\" help=\"H:9\" mnode=\""
            + number + "\" >\n" + indent + "<item name=\"HFB:30:XYZ1:XYZ1\" >\n";
        expected += indent + "<item name=\"Start\" url=\"content_parameter.html?pmenu=" + number
            + "\" help=\"Help text\" mnode=\"" + number + "\" >\n" + indent + "<item name=\"XYZ1 alarm\" >\n";
    }
    QVERIFY(menu.size() > 3 * 1024 * 1024);
    const ProcessRun run = runLabelFill(arguments({"BIN", "FBNAMES", "-"}), menu);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.size(), expected.size());
    QVERIFY(run.out == expected);
}

// No settings file, no screenshot folder: nothing in the home or the working directory.
void tst_LabelFill::touchesNoOtherFile()
{
    QVERIFY(writeTestFile(fixture(QStringLiteral("menu.xml")), "<x name=\"H:7\"/>\n"));
    QCOMPARE(runLabelFill(arguments({"--custom-names", "--naming", "ANSI", "BIN", "FBNAMES", "MENU"})).exitCode, 0);
    // Hidden and System are needed to see dot files, which a listing leaves out otherwise.
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(m_home.homePath()).entryList(everything), QStringList());
    // fixtures must stay the one entry, so a test that runs before this one may write nowhere else
    // in the working directory.
    QCOMPARE(QDir(m_home.workPath()).entryList(everything), QStringList{"fixtures"});
}

// readTree's menu through LabelFill, as in "readTree menu.bin | LabelFill ... -".
void tst_LabelFill::sampleChain()
{
    const QString sample = QStringLiteral(TAVI_SAMPLE_DIR);
    QString binary = sample + QStringLiteral("/device/en-US-IEC.bin");
    QString fbNames = sample + QStringLiteral("/device/cgi/fbnames");
    // This first run catches the tree: its ids fill a language binary if the sample has none, and
    // its items are counted at the end.
    QProcess readTree;
    readTree.start(QStringLiteral(TAVI_BIN_DIR "/readTree"), {sample + QStringLiteral("/menu.bin")});
    const ProcessRun tree = finishProcess(&readTree, ProcessTimeout);
    QCOMPARE(tree.exitCode, 0);
    if (!QFileInfo::exists(binary)) {
        LanguageBinaryWriter writer;
        // Matches both kinds of key, "H:7 and "HFB:30, and captures the number. One text for all
        // ids is enough, since the checks below ask whether a key got a text, not which one.
        const QRegularExpression key(QStringLiteral("\"HF?B?:(\\d+)"));
        for (auto it = key.globalMatch(QString::fromUtf8(tree.out)); it.hasNext();)
            writer.addText(it.next().captured(1).toUInt(), QStringLiteral("text"));
        binary = fixture(QStringLiteral("every-id.bin"));
        QVERIFY(writeTestFile(binary, writer.toBytes()));
    }
    if (!QFileInfo::exists(fbNames))
        fbNames = fixture(QStringLiteral("fbnames.xml"));

    QProcess producer;
    QProcess labelFill;
    // readTree runs a second time, now with its output joined to LabelFill's input. The pipe is
    // set up when the processes start, so they are joined before.
    producer.setStandardOutputProcess(&labelFill);
    producer.start(QStringLiteral(TAVI_BIN_DIR "/readTree"), {sample + QStringLiteral("/menu.bin")});
    labelFill.start(LabelFillPath, {binary, fbNames, QStringLiteral("-")});
    QVERIFY(producer.waitForFinished(ProcessTimeout));
    const ProcessRun run = finishProcess(&labelFill, ProcessTimeout);
    QCOMPARE(run.exitCode, 0);

    QXmlStreamReader xml(run.out);
    int items = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("item"))
            ++items;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // The parser's count must equal the number of opening tags in readTree's own output, so no
    // item was lost on the way or hidden by an inserted text.
    QCOMPARE(items, tree.out.count("<item "));
    // A key left over is one that was not recognised; the not-found text checked next stands for
    // one whose id had no text.
    QVERIFY(!QString::fromUtf8(run.out).contains(QRegularExpression(QStringLiteral("H:\\d|HFB:"))));
    QVERIFY(!run.out.contains(NotFound));
}

QTEST_GUILESS_MAIN(tst_LabelFill)
#include "tst_LabelFill.moc"
