#include "Models/LanguageBinaryReader.h"
#include "Models/TextIdTable.h"
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"
#include "TestLogRecorder.h"

#include <QtEndian>
#include <QtTest>

namespace {

using Texts = QMap<quint32, QString>;

// The id of a text that is in the table before the binary is read.
const quint32 EarlierId = 999;

QByteArray binary(const Texts &texts, const QByteArray &info = QByteArray())
{
    LanguageBinaryWriter writer;
    writer.setInfo(info);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        writer.addText(it.key(), it.value());
    return writer.toBytes();
}

// Position of the 16-bit entry count in a file of the writer.
int countPosition(const QByteArray &data)
{
    const int second = data.indexOf('\0', data.indexOf('\0') + 1);
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    return second + 3 + qFromBigEndian<quint16>(bytes + second + 1) + 3;
}

QByteArray withCount(QByteArray data, quint16 count)
{
    qToBigEndian(count, data.data() + countPosition(data));
    return data;
}

QByteArray withId(QByteArray data, int entry, quint32 id)
{
    qToBigEndian(id, data.data() + countPosition(data) + 2 + 8 * entry);
    return data;
}

// The offset stored in the index entry of the given position.
QByteArray withOffset(QByteArray data, int entry, quint32 offset)
{
    qToBigEndian(offset, data.data() + countPosition(data) + 2 + 8 * entry + 4);
    return data;
}

QByteArray headerOnly(const QByteArray &info, int extra)
{
    QByteArray data = QByteArray("first") + '\0' + "second" + '\0';
    data += char(info.size() >> 8);
    data += char(info.size() & 0xFF);
    return data + info + QByteArray(3 + 2 + extra, '\0');
}

Texts numbered(quint32 count)
{
    Texts texts;
    for (quint32 id = 1; id <= count; ++id)
        texts.insert(id, QString::number(id));
    return texts;
}

// What the table holds against what it should: the first difference.
QString mismatch(const TextIdTable &table, const Texts &expected)
{
    if (table.size() != expected.size())
        return QStringLiteral("%1 entries, expected %2").arg(table.size()).arg(expected.size());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString *text = table.find(it.key());
        if (!text || *text != it.value())
            return QStringLiteral("id %1: %2").arg(it.key()).arg(text ? *text : QStringLiteral("absent"));
    }
    return QString();
}

} // namespace

class tst_LanguageBinaryReader : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void failureRecords_data();
    void failureRecords();
    void sharedStringsAreDecodedOnce();
};

void tst_LanguageBinaryReader::read_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<Texts>("texts");
    QTest::addColumn<bool>("earlierKept");

    const Texts two{{12, "Start"}, {13, "Stop"}};
    const QByteArray good = binary(two);
    QTest::newRow("two texts") << good << true << two << false;
    QTest::newRow("empty text is a text") << binary({{4, ""}}) << true << Texts{{4, ""}} << false;
    QTest::newRow("no entries, one byte more") << headerOnly("", 1) << true << Texts() << false;
    QTest::newRow("ends right after the count") << headerOnly("", 0) << false << Texts() << true;
    QTest::newRow("last string ends the data") << good.left(good.size() - 1) << false << Texts{{12, "Start"}} << false;
    QTest::newRow("header text 2 without its zero") << QByteArray("first\0second", 12) << false << Texts() << true;
    QTest::newRow("truncated info") << QByteArray("a\0b\0\x00\x09info", 10) << false << Texts() << true;

    const Texts twelve = numbered(12);
    QTest::newRow("extension count on the info's first line")
        << withCount(binary(twelve, "ExtTransTableCnt=7\nbuilt today"), 5) << true << twelve << false;
    QTest::newRow("extension without digits adds nothing")
        << withCount(binary(twelve, "ExtTransTableCnt=\nx"), 5) << true << numbered(5) << false;
    QTest::newRow("negative total reads until the data ends")
        << withCount(binary(twelve, "ExtTransTableCnt=-9"), 5) << false << twelve << false;

    QTest::newRow("later duplicate replaces")
        << withId(binary({{1, "one"}, {2, "two"}}), 1, 1) << true << Texts{{1, "two"}} << false;
    QTest::newRow("offset near the top of 32 bits")
        << withOffset(good, 1, 0xFFFFFFFF) << false << Texts{{12, "Start"}} << false;
    QTest::newRow("offset whose length runs past the end")
        << withOffset(good, 1, quint32(good.size() - 3)) << false << Texts{{12, "Start"}} << false;
}

void tst_LanguageBinaryReader::read()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, complete);
    QFETCH(Texts, texts);
    QFETCH(bool, earlierKept);

    TextIdTable table;
    table.insert(EarlierId, QStringLiteral("earlier"));
    TestLogRecorder log;
    QCOMPARE(LanguageBinaryReader::read(data, 200, &table), complete);
    if (earlierKept)
        texts.insert(EarlierId, QStringLiteral("earlier"));
    QCOMPARE(mismatch(table, texts), QString());
    QCOMPARE(log.matching(QStringLiteral("Unexpected end of file")).size(), complete ? 0 : 1);
}

// The record names the numbers of the check that failed.
void tst_LanguageBinaryReader::failureRecords_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("record");

    const QByteArray good = binary({{1, "one"}, {2, "two"}});
    QTest::newRow("offset beyond the data: offset + 2, size and the entries read")
        << withOffset(good, 1, 0xFFFFFFF0u)
        << QStringLiteral("Unexpected end of file %1 %2 1").arg(0xFFFFFFF2ll).arg(good.size());
    QTest::newRow("header cut short: size and status")
        << QByteArray("a\0b", 3) << QStringLiteral("Unexpected end of file 3 404");
    const QByteArray shortIndex = withCount(headerOnly("", 3), 1);
    QTest::newRow("index cut short: size and status")
        << shortIndex << QStringLiteral("Unexpected end of file %1 404").arg(shortIndex.size());
}

void tst_LanguageBinaryReader::failureRecords()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, record);

    TextIdTable table;
    TestLogRecorder log;
    QVERIFY(!LanguageBinaryReader::read(data, 404, &table));
    QCOMPARE(log.messages(), QStringList{record});
}

// Thousands of entries pointing at one long string must not each hold a copy,
// in whatever order the index names the strings.
void tst_LanguageBinaryReader::sharedStringsAreDecodedOnce()
{
    const QString longText(60000, QLatin1Char('A'));
    const QByteArray written = binary({{1, longText}, {2, "two"}, {3, "three"}});
    const quint32 pool = quint32(countPosition(written) + 2 + 8 * 3);
    const quint32 three = pool + 2 + quint32(longText.size()) + 2 + 3;
    const struct
    {
        QVector<quint32> offsets;
        QString third;
    } orders[] = {{{pool, pool, three}, "three"}, {{three, pool, pool}, longText}};
    for (const auto &order : orders) {
        QByteArray data = written;
        for (int entry = 0; entry < 3; ++entry)
            data = withOffset(data, entry, order.offsets.at(entry));
        TextIdTable table;
        QVERIFY(LanguageBinaryReader::read(data, 200, &table));
        const QString *second = table.find(2);
        QVERIFY(second);
        QCOMPARE(*second, longText);
        QVERIFY(second->isSharedWith(*table.find(order.offsets.at(0) == pool ? 1 : 3)));
        QCOMPARE(*table.find(3), order.third);
    }
}

QTEST_GUILESS_MAIN(tst_LanguageBinaryReader)
#include "tst_LanguageBinaryReader.moc"
