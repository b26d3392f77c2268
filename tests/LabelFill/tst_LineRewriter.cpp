#include "Simulator/LabelFill/BufferedWriter.h"
#include "Simulator/LabelFill/LineRewriter.h"
#include "TestLogRecorder.h"

#include <QBuffer>
#include <QTranslator>
#include <QtTest>

namespace {

// Markup in it, so that a comparison with the escaped form would show.
const QString NotFound = QStringLiteral("<missing>");
const QByteArray NotFoundWritten = "&lt;missing&gt;";
const QByteArray MissingKey = "H:404";
// Lines the rewriter holds before writing the oldest.
const int HeldLines = 8;

// "T" and the key, the texts set for some keys, NotFound for MissingKey;
// counts the requests per key.
class FakeTranslator : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "") != 0)
            return QString();
        const QByteArray key(sourceText);
        ++calls[key];
        ++callCount;
        if (key == MissingKey)
            return NotFound;
        return texts.value(key, QLatin1Char('T') + QString::fromUtf8(key));
    }
    bool isEmpty() const override { return false; }

    QHash<QByteArray, QString> texts;
    mutable QHash<QByteArray, int> calls;
    mutable int callCount = 0;
};

struct Output
{
    QByteArray beforeFinish;
    QByteArray all;
};

Output rewritten(const QTranslator &translator, const QByteArrayList &lines,
                 const LineRewriter::Prefetcher &prefetcher = {})
{
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    BufferedWriter out(&device);
    LineRewriter rewriter(&translator, NotFound, &out, prefetcher);
    for (const QByteArray &line : lines)
        rewriter.rewrite(std::string_view(line.constData(), size_t(line.size())));
    out.flush();
    Output output;
    output.beforeFinish = bytes;
    rewriter.finish();
    out.flush();
    output.all = bytes;
    return output;
}

QByteArrayList repeated(const QByteArray &line, int count)
{
    QByteArrayList lines;
    for (int i = 0; i < count; ++i)
        lines << line;
    return lines;
}

} // namespace

class tst_LineRewriter : public QObject
{
    Q_OBJECT

private slots:
    void heldLines_data();
    void heldLines();
    void longLine_data();
    void longLine();
    void longLineKeysInPieces();
    void translations_data();
    void translations();
    void escaping_data();
    void escaping();
    void places_data();
    void places();
    void prefetcher_data();
    void prefetcher();
};

void tst_LineRewriter::heldLines_data()
{
    QTest::addColumn<int>("count");

    for (const int count : {0, 1, 7, 8, 9, 20})
        QTest::addRow("%d lines", count) << count;
}

// Lines come out in their order, each with its own keys, only once they
// are no longer held.
void tst_LineRewriter::heldLines()
{
    QFETCH(int, count);

    QByteArrayList lines;
    QByteArrayList expected;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        lines << "<item name=\"H:" + n + "\" help=\"HFB:" + n + ":B:B\" n=\"" + n + "\">\n";
        expected << "<item name=\"TH:" + n + "\" help=\"THFB:" + n + ":B:B\" n=\"" + n + "\">\n";
    }
    // The last line of a file may lack its line feed.
    if (count > 0) {
        lines.last().chop(1);
        expected.last().chop(1);
    }

    FakeTranslator translator;
    const Output output = rewritten(translator, lines);
    QCOMPARE(output.beforeFinish, expected.mid(0, qMax(0, count - HeldLines)).join());
    QCOMPARE(output.all, expected.join());
}

void tst_LineRewriter::longLine_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("held");

    QTest::newRow("first, long") << 0 << 4097 << false;
    QTest::newRow("after three, long") << 3 << 100000 << false;
    QTest::newRow("after nine, long") << 9 << 4097 << false;
    QTest::newRow("after three, at the bound") << 3 << 4096 << true;
}

// A long line is not copied to be held: it goes out at once, after the
// lines held before it, so a menu of huge lines costs no more memory than
// one such line.
void tst_LineRewriter::longLine()
{
    QFETCH(int, before);
    QFETCH(int, length);
    QFETCH(bool, held);

    QByteArrayList lines;
    QByteArrayList expected;
    for (int i = 0; i < before; ++i) {
        lines << "<item name=\"H:" + QByteArray::number(i) + "\">\n";
        expected << "<item name=\"TH:" + QByteArray::number(i) + "\">\n";
    }
    const QByteArray head = "<item name=\"H:7\" help=\"";
    const QByteArray tail = "\" x=\"H:8\">\n";
    const QByteArray filler(length - head.size() - tail.size(), 'a');
    lines << head + filler + tail;
    expected << "<item name=\"TH:7\" help=\"" + filler + "\" x=\"TH:8\">\n";
    lines << "<item name=\"H:9\">\n";
    expected << "<item name=\"TH:9\">\n";
    QCOMPARE(lines.at(before).size(), length);

    FakeTranslator translator;
    const Output output = rewritten(translator, lines);
    const int written = held ? qMax(0, lines.size() - HeldLines) : before + 1;
    QCOMPARE(output.beforeFinish, expected.mid(0, written).join());
    QCOMPARE(output.all, expected.join());
}

// One line with more keys than a piece: the keys found ahead of the one
// being written stay few, however many the line holds.
void tst_LineRewriter::longLineKeysInPieces()
{
    const int keys = 20000;
    QByteArray line;
    QByteArray expected;
    for (int i = 0; i < keys; ++i) {
        const QByteArray id = QByteArray::number(1000 + i);
        line += "H:" + id + ' ';
        expected += "TH:" + id + ' ';
    }

    // Each id's text is asked for once, when its key is written; a hint
    // comes when its key is found.
    FakeTranslator translator;
    int hints = 0;
    int mostAhead = 0;
    const LineRewriter::Prefetcher prefetcher{
        [&](quint32) { mostAhead = qMax(mostAhead, ++hints - translator.callCount); }, {}};

    QCOMPARE(rewritten(translator, {line}, prefetcher).all, expected);
    QCOMPARE(hints, keys);
    QVERIFY2(mostAhead <= 1024, qPrintable(QString::number(mostAhead)));
}

void tst_LineRewriter::translations_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("records");

    // Each key stands twice on each of 12 lines.
    QTest::newRow("plain key") << QByteArray("H:5") << QByteArray("TH:5") << 1 << 0;
    QTest::newRow("largest plain id") << QByteArray("H:4294967295") << QByteArray("TH:4294967295") << 1 << 0;
    QTest::newRow("plain key with an empty text") << QByteArray("H:6") << QByteArray() << 1 << 0;
    QTest::newRow("key not found") << MissingKey << NotFoundWritten << 24 << 0;
    QTest::newRow("function-block key") << QByteArray("HFB:5:B:B") << QByteArray("THFB:5:B:B") << 24 << 0;
    // No binary has texts for these; the translator would read them as id 0.
    QTest::newRow("id beyond 32 bits") << QByteArray("H:4294967296") << NotFoundWritten << 0 << 24;
    QTest::newRow("id beyond 64 bits") << QByteArray("H:99999999999999999999") << NotFoundWritten << 0 << 24;
    QTest::newRow("digit of another script") << QByteArray("H:\xd9\xa3") << NotFoundWritten << 0 << 24;
    QTest::newRow("function-block id beyond 32 bits") << QByteArray("HFB:4294967296:B:B") << NotFoundWritten << 0 << 0;
}

// A plain key is translated once; any other key, and one the translator
// has no text for, on every occurrence; a key whose id no binary can hold,
// never.
void tst_LineRewriter::translations()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, written);
    QFETCH(int, calls);
    QFETCH(int, records);

    FakeTranslator translator;
    translator.texts.insert("H:6", QString());
    const QByteArray line = "<item name=\"" + key + "\" help=\"H:0\" x=\"" + key + "\">\n";
    const QByteArray expected = "<item name=\"" + written + "\" help=\"TH:0\" x=\"" + written + "\">\n";

    TestLogRecorder log;
    QCOMPARE(rewritten(translator, repeated(line, 12)).all, repeated(expected, 12).join());
    QCOMPARE(translator.calls.value(key), calls);
    QCOMPARE(translator.calls.value("H:0"), 1);
    QCOMPARE(log.matching(QStringLiteral("Key names no text id: \"") + QString::fromUtf8(key) + '"').size(), records);
}

void tst_LineRewriter::escaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");

    // One at a time: a text of printable ASCII may take a shorter way.
    QTest::newRow("ampersand") << QStringLiteral("a&b") << QByteArray("a&amp;b");
    QTest::newRow("less-than sign") << QStringLiteral("a<b") << QByteArray("a&lt;b");
    QTest::newRow("greater-than sign") << QStringLiteral("a>b") << QByteArray("a&gt;b");
    QTest::newRow("double quote") << QStringLiteral("say \"hi\"") << QByteArray("say &quot;hi&quot;");
    QTest::newRow("references only once") << QStringLiteral("&amp;") << QByteArray("&amp;amp;");
    QTest::newRow("apostrophe and printable ASCII kept") << QStringLiteral(" it's ~\x7f") << QByteArray(" it's ~\x7f");
    QTest::newRow("tab and line breaks") << QStringLiteral("a\tb\nc\rd") << QByteArray("a&#9;b&#10;c&#13;d");
    QTest::newRow("other control characters")
        << QString::fromUtf16(u"\x01x\x1f") << QByteArray("\xef\xbf\xbdx\xef\xbf\xbd");
    QTest::newRow("two-byte UTF-8") << QString::fromUtf16(u"Gr\u00f6\u00dfe")
                                    << QByteArray("Gr\xc3\xb6\xc3\x9f"
                                                  "e");
    QTest::newRow("three-byte UTF-8") << QString::fromUtf16(u"\u20ac 5") << QByteArray("\xe2\x82\xac 5");
    QTest::newRow("outside the BMP") << QString::fromUtf16(u"\U0001F600") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("non-ASCII beside markup")
        << QString::fromUtf16(u"\u00e4&\u00e4\t") << QByteArray("\xc3\xa4&amp;\xc3\xa4&#9;");
    QTest::newRow("non-characters") << QChar(0xfffe) + QStringLiteral("x") + QChar(0xffff) + QChar(0xfffd)
                                    << QByteArray("\xef\xbf\xbdx\xef\xbf\xbd\xef\xbf\xbd");
    const char16_t lowFirst[] = {0xdc00, u'x', 0xd800};
    QTest::newRow("surrogates without partner")
        << QString::fromUtf16(lowFirst, 3) << QByteArray("\xef\xbf\xbdx\xef\xbf\xbd");
    QTest::newRow("empty") << QString() << QByteArray();
}

// The text as it stands in an attribute, the same whether translated
// anew or taken from the cache; the bytes around the keys as they were.
void tst_LineRewriter::escaping()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, written);

    FakeTranslator translator;
    translator.texts.insert("H:1", text);
    translator.texts.insert("HFB:1:B:B", text);
    const QByteArrayList lines = {
        "<a b=\"H:1\" c=\"H:1\" d=\"HFB:1:B:B\" e=\"&amp; \xc3\xa4\">\n",
        "<a b=\"H:2\">\n",
        "<a b=\"H:1\">\n",
    };
    const QByteArray expected = "<a b=\"" + written + "\" c=\"" + written + "\" d=\"" + written
        + "\" e=\"&amp; \xc3\xa4\">\n<a b=\"TH:2\">\n<a b=\"" + written + "\">\n";
    QCOMPARE(rewritten(translator, lines).all, expected);
}

void tst_LineRewriter::places_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("written");

    // H:1 is "it's", H:2 is "x]]"; each stands twice, the second time
    // taken from the cache.
    QTest::newRow("double-quoted value") << QByteArray("<a b=\"H:1\" c=\"H:1\" d=\"H:2\"/>\n")
                                         << QByteArray("<a b=\"it's\" c=\"it's\" d=\"x]]\"/>\n");
    QTest::newRow("single-quoted value") << QByteArray("<a b='H:1' c='H:1' d='\"HFB:1:B:B\"' e='H:2'/>\n")
                                         << QByteArray("<a b='it&apos;s' c='it&apos;s' d='\"it&apos;s\"' e='x]]'/>\n");
    QTest::newRow("character data") << QByteArray("<a>H:1 H:1 H:2>H:2]>H:2</a>\n")
                                    << QByteArray("<a>it's it's x]&#93;>x]&#93;]>x]&#93;</a>\n");
    QTest::newRow("markup") << QByteArray("<!-- H:1 --><H:1 a=\"H:1\"><![CDATA[H:2]]><?p H:2?></H:1>\n")
                            << QByteArray("<!-- H:1 --><H:1 a=\"it's\"><![CDATA[H:2]]><?p H:2?></H:1>\n");
}

// The text fits where its key stood: nothing in it ends the value or the
// character data.
void tst_LineRewriter::places()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, written);

    FakeTranslator translator;
    translator.texts.insert("H:1", QStringLiteral("it's"));
    translator.texts.insert("HFB:1:B:B", QStringLiteral("it's"));
    translator.texts.insert("H:2", QStringLiteral("x]]"));
    QCOMPARE(rewritten(translator, {line}).all, written);
}

void tst_LineRewriter::prefetcher_data()
{
    QTest::addColumn<bool>("slot");
    QTest::addColumn<bool>("text");

    QTest::newRow("slot and text") << true << true;
    QTest::newRow("slot only") << true << false;
    QTest::newRow("text only") << false << true;
}

// Hints name the ids of the keys, plain and function-block, and change
// nothing in the output.
void tst_LineRewriter::prefetcher()
{
    QFETCH(bool, slot);
    QFETCH(bool, text);

    QByteArrayList lines;
    for (int i = 0; i < 20; ++i) {
        const QByteArray n = QByteArray::number(i % 5);
        lines << "<item name=\"H:" + n + "\" help=\"HFB:10" + n + ":B:B\" x=\"H:4294967296\">\n";
    }
    lines << "<item name=\"" + MissingKey + "\" help=\"HFB:\xd9\xa0:B:B\" x=\"H:\xd9\xa0\">\n";
    const QSet<quint32> ids = {0, 1, 2, 3, 4, 100, 101, 102, 103, 104, 404};

    FakeTranslator plainTranslator;
    const QByteArray expected = rewritten(plainTranslator, lines).all;

    QSet<quint32> slotIds;
    QSet<quint32> textIds;
    LineRewriter::Prefetcher prefetcher;
    if (slot)
        prefetcher.slot = [&slotIds](quint32 id) { slotIds.insert(id); };
    if (text)
        prefetcher.text = [&textIds](quint32 id) { textIds.insert(id); };
    FakeTranslator translator;
    QCOMPARE(rewritten(translator, lines, prefetcher).all, expected);
    QCOMPARE(translator.calls, plainTranslator.calls);

    if (slot)
        QCOMPARE(slotIds, ids);
    if (text) {
        QVERIFY(!textIds.isEmpty());
        QVERIFY2(ids.contains(textIds), "a text fetched for an id of no key");
    }
}

QTEST_GUILESS_MAIN(tst_LineRewriter)
#include "tst_LineRewriter.moc"
