/*
 * Checks KeyMatcher against QRegExp on lines both must read alike. KeyMatcher counts bytes while
 * QRegExp counts UTF-16 units, so the helpers walk a line with either one and bring the results to
 * one form, a list of character positions and decoded keys. Two further tests compare match(),
 * which returns both kinds of key together, with written-out keys, and check the number textId()
 * reads from a key.
 */
#include "Simulator/LabelFill/KeyMatcher.h"

#include <QRegExp>
#include <QtTest>

namespace {

using KeyList = QVector<QPair<int, QString>>;

const QString TextIdPattern = QStringLiteral(".*(H\\:\\d+).*");
// The quotes stand outside the capture, so a key comes without them and its closing quote is still
// there for the next search.
const QString FunctionBlockPattern = QStringLiteral(".*\"(HFB:\\d+:[^\"]+)\".*");

// The keys a pattern captures one after the other, each match taken on the
// rest of the line behind the last key: (character position, key).
KeyList regExpKeys(const QString &pattern, const QString &line)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QRegExp expression(pattern);
    KeyList keys;
    // pos(1) counts from the start of mid(offset), hence the added offset. A captured key has at
    // least three characters, as in H:5, so offset grows with each round and the loop ends.
    for (int offset = 0; expression.exactMatch(line.mid(offset));) {
        keys.append({offset + expression.pos(1), expression.cap(1)});
        offset += expression.pos(1) + expression.cap(1).size();
    }
    QT_WARNING_POP
    return keys;
}

// The whole line: QString::fromUtf8(QByteArray) would stop at a zero byte.
QString decoded(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

// Turns byte positions into character positions by decoding what stands before the key: with the
// two bytes D9 A3 in front of H:1, position 2 becomes 1. Cutting there splits no UTF-8 sequence,
// since a key begins with an ASCII H.
KeyList asKeyList(const QByteArray &line, const QVector<KeyMatcher::Key> &found)
{
    KeyList keys;
    for (const KeyMatcher::Key &key : found)
        keys.append({decoded(line.left(key.position)).size(), decoded(line.mid(key.position, key.length))});
    return keys;
}

// Walks the line as regExpKeys() does. first() reports a position in the rest it is given, so the
// position is moved to count from the line's start before end() gives the next offset. At the
// line's end substr() still gives an empty view; a larger offset would throw.
template<typename Find>
KeyList matcherKeys(Find first, const QByteArray &line)
{
    QVector<KeyMatcher::Key> found;
    const std::string_view text(line.constData(), size_t(line.size()));
    for (int offset = 0;;) {
        KeyMatcher::Key key = first(text.substr(size_t(offset)));
        if (!key.isValid())
            break;
        key.position += offset;
        found.append(key);
        offset = key.end();
    }
    return asKeyList(line, found);
}

// Percent signs are encoded too, so different lines keep different names, and a zero byte becomes
// %00 instead of ending the name early.
QString rowName(const QByteArray &line)
{
    return QString::fromLatin1(line.toPercentEncoding(" \"<>=:"));
}

} // namespace

class tst_KeyMatcher : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithQRegExp_data();
    void agreesWithQRegExp();
    void match_data();
    void match();
    void textId_data();
    void textId();
};

void tst_KeyMatcher::agreesWithQRegExp_data()
{
    QTest::addColumn<QByteArray>("line");

    // Near misses stand next to real keys: "HFB:1:" has nothing behind its last colon and "HFB::1"
    // has no digits, while "HFB:1:x:" is a key. In the last line, H:5 inside HH:5 is the one
    // text-id key.
    const QByteArrayList lines = {
        "    <item name=\"H:1000\" mnode=\"0\" >\n",
        "                <item name=\"H:55\" url=\"content_measurements.html?pmenu=9\" help=\"H:7\" mnode=\"9\" >\n",
        "            <item name=\"HFB:102:PHLPTOC1:PHLPTOC1\" url=\"content_parameter.html?pmenu=2\" mnode=\"2\" >\n",
        "        <item name=\"HFB:104:Slot A2 (%CARDTYPE%):Slot A2 (%CARDTYPE%)\" cardtype=\"COM\" mnode=\"4\" >\r\n",
        "<item name=\"H:12\" help=\"H:123\" >",
        "\"HFB:1:a \"HFB:2:b\"",
        "\"HFB:1:\" \"HFB::1\" \"HFB:1:x:\" \"HFB:12:\"",
        "HH:5 H::5 h:5 H:-5 H: 5",
    };
    for (const QByteArray &line : lines)
        QTest::newRow(qPrintable(rowName(line))) << line;

    // Every sequence of three pieces: keys that touch, quotes that close one
    // key and open the next, digits of other scripts, broken UTF-8, zero bytes.
    const QByteArrayList pieces = {
        "H:1",
        "H:12",
        "H:",
        ":",
        "5",
        "\"",
        "\"HFB:3:A:A\"",
        "HFB:4:",
        "\"HFB:x:A\"",
        "\xd9\xa3" /* Arabic-Indic 3 */,
        "\xef\xbc\x93" /* fullwidth 3 */,
        "\xf0\x9d\x9f\x8e" /* mathematical bold 0, outside the BMP */,
        "\xe0",
        "\r\n",
        QByteArray(1, '\0'),
    };
    // Fifteen pieces give 3375 sequences. The set starts with the lines above, so no line gets a
    // second row.
    QSet<QByteArray> seen(lines.cbegin(), lines.cend());
    for (const QByteArray &first : pieces) {
        for (const QByteArray &second : pieces) {
            for (const QByteArray &third : pieces) {
                const QByteArray line = first + second + third;
                if (!seen.contains(line)) {
                    seen.insert(line);
                    QTest::newRow(qPrintable(rowName(line))) << line;
                }
            }
        }
    }
}

void tst_KeyMatcher::agreesWithQRegExp()
{
    QFETCH(QByteArray, line);
    const QString text = decoded(line);
    QCOMPARE(matcherKeys(KeyMatcher::firstTextIdKey, line), regExpKeys(TextIdPattern, text));
    QCOMPARE(matcherKeys(KeyMatcher::firstFunctionBlockKey, line), regExpKeys(FunctionBlockPattern, text));
}

void tst_KeyMatcher::match_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("no key") << QByteArray("<menu>\n") << QStringList();
    QTest::newRow("both kinds in line order")
        << QByteArray("<item name=\"HFB:7:XYZ1:XYZ1\" help=\"H:9\" x=\"HFB:8:B:B\">")
        << QStringList{"HFB:7:XYZ1:XYZ1", "H:9", "HFB:8:B:B"};
    // In HFB:7:1H:1H the characters H:1 form a text-id key. It is taken and the block key around
    // it is not, so the two do not overlap in the result.
    QTest::newRow("text-id key inside a function-block key")
        << QByteArray("<item name=\"HFB:7:1H:1H\" help=\"H:9\">") << QStringList{"H:1", "H:9"};
    QTest::newRow("unquoted function-block key") << QByteArray("HFB:7:XYZ1:XYZ1") << QStringList();
}

void tst_KeyMatcher::match()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, keys);
    KeyMatcher matcher;
    QStringList found;
    for (const KeyMatcher::Key &key : matcher.match(std::string_view(line.constData(), size_t(line.size()))))
        found << QString::fromUtf8(line.mid(key.position, key.length));
    QCOMPARE(found, keys);
}

void tst_KeyMatcher::textId_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("hasId");
    QTest::addColumn<uint>("id");

    QTest::newRow("text-id key") << QByteArray("H:1225") << true << 1225u;
    QTest::newRow("id 0") << QByteArray("H:0") << true << 0u;
    QTest::newRow("largest id") << QByteArray("H:4294967295") << true << 4294967295u;
    QTest::newRow("leading zeros") << QByteArray("H:0000000000007") << true << 7u;
    // 4294967295 is the last id that fits quint32; one more gives no id rather than wrapping round
    // to 0.
    QTest::newRow("id beyond 32 bits") << QByteArray("H:4294967296") << false << 0u;
    QTest::newRow("id beyond 64 bits") << QByteArray("H:99999999999999999999") << false << 0u;
    // Digits of other scripts count when a key is looked for but give no id: textId() still
    // expects one key here.
    QTest::newRow("Arabic-Indic digit") << QByteArray("H:\xd9\xa3") << false << 0u;
    QTest::newRow("ASCII, then a fullwidth digit") << QByteArray("H:1\xef\xbc\x93") << false << 0u;
    QTest::newRow("function-block key") << QByteArray("\"HFB:102:PHLPTOC1:PHLPTOC1\"") << true << 102u;
    QTest::newRow("function-block id beyond 32 bits") << QByteArray("\"HFB:4294967296:A:A\"") << false << 0u;
    QTest::newRow("function-block id of another script") << QByteArray("\"HFB:\xd9\xa3:A:A\"") << false << 0u;
}

// The id is what the digits say, or none when no language binary can hold it.
void tst_KeyMatcher::textId()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, hasId);
    QFETCH(uint, id);
    KeyMatcher matcher;
    const QVector<KeyMatcher::Key> keys = matcher.match(std::string_view(line.constData(), size_t(line.size())));
    QCOMPARE(keys.size(), 1);
    QCOMPARE(keys.first().textId().has_value(), hasId);
    // Id 0 is a real id, so having none is told by the empty optional, which must not be
    // dereferenced.
    if (hasId)
        QCOMPARE(*keys.first().textId(), quint32(id));
}

QTEST_GUILESS_MAIN(tst_KeyMatcher)
#include "tst_KeyMatcher.moc"
