/*
 * Reads back the binary language data made by LanguageBinaryWriter with a separate decoder and
 * compares it with what went in. decode() walks two header strings, an info block and a table of
 * ids and offsets, then follows each entry to its text. It sets ok at the very end, once the whole
 * table has been read. One test sends small sets of texts through the round trip, the other goes
 * past the limit of the plain count.
 */
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"

#include <QHash>
#include <QtEndian>
#include <QtTest>

namespace {

// An independent reader of the format, strict on every bound.
struct Decoded
{
    // Stays false on each early return, when the other fields may be half filled, so the tests
    // check it first.
    bool ok = false;
    QByteArray first;
    QByteArray second;
    QByteArray info;
    int plainCount = 0;
    QHash<quint32, QString> texts;
};

Decoded decode(const QByteArray &data)
{
    Decoded result;
    const int firstEnd = data.indexOf('\0');
    const int secondEnd = data.indexOf('\0', firstEnd + 1);
    if (firstEnd < 0 || secondEnd < 0 || secondEnd + 3 >= data.size())
        return result;
    result.first = data.left(firstEnd);
    result.second = data.mid(firstEnd + 1, secondEnd - firstEnd - 1);
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const int infoLength = qFromBigEndian<quint16>(bytes + secondEnd + 1);
    result.info = data.mid(secondEnd + 3, infoLength);
    // Three bytes between the info block and the count are skipped unchecked. The bounds use >=,
    // so at least one byte must follow the count, even with an empty table.
    const int countAt = secondEnd + 3 + infoLength + 3;
    if (countAt + 2 >= data.size())
        return result;
    result.plainCount = qFromBigEndian<quint16>(bytes + countAt);
    int total = result.plainCount;
    // The prefix has 17 characters, so "ExtTransTableCnt=10\n" gives 10, added to the plain count.
    // The extra entries follow the plain ones in the same table.
    if (result.info.startsWith("ExtTransTableCnt="))
        total += result.info.mid(17).split('\n').first().toInt();
    for (int entry = 0; entry < total; ++entry) {
        const qint64 at = countAt + 2 + 8 * qint64(entry);
        if (at + 8 >= data.size())
            return result;
        const quint32 id = qFromBigEndian<quint32>(bytes + at);
        // Held in 64 bits, as an offset may exceed an int. It is narrowed only after the check has
        // put it below the data size.
        const qint64 offset = qFromBigEndian<quint32>(bytes + at + 4);
        if (offset + 2 >= data.size())
            return result;
        const int length = qFromBigEndian<quint16>(bytes + offset);
        if (offset + 2 + length >= data.size())
            return result;
        result.texts.insert(id, QString::fromUtf8(data.mid(int(offset) + 2, length)));
    }
    result.ok = true;
    return result;
}

using Texts = QHash<quint32, QString>;

} // namespace

class tst_LanguageBinaryWriter : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void extensionCountBeyondSixteenBits();
};

void tst_LanguageBinaryWriter::roundTrip_data()
{
    QTest::addColumn<Texts>("texts");

    QTest::newRow("no texts") << Texts();
    QTest::newRow("one text") << Texts{{100, QStringLiteral("Protection")}};
    QTest::newRow("markup and line feeds kept")
        << Texts{{7, QStringLiteral("Curve <IEC><ANSI>")}, {8, QStringLiteral("Operation\nOn")}};
    // A null QString equals the empty one that decode() builds, so the entry must exist but its
    // kind of emptiness does not matter.
    QTest::newRow("empty text stays a text") << Texts{{5, QString()}, {6, QStringLiteral("x")}};
    QTest::newRow("shared strings") << Texts{{1, QStringLiteral("Same")}, {2, QStringLiteral("Same")}};
    // The length prefix counts UTF-8 bytes: these 19 characters take 23. The id is the largest a
    // quint32 holds.
    QTest::newRow("non-ASCII") << Texts{{4294967295u, QStringLiteral("Überstrom 50 Hz – Ω")}};
}

void tst_LanguageBinaryWriter::roundTrip()
{
    // The alias matters here: the comma in QHash<quint32, QString> would split the macro's
    // arguments.
    QFETCH(Texts, texts);

    LanguageBinaryWriter writer;
    // The length is given because the literal holds a zero byte. Unreplaced, it would end the
    // field early, so a space is expected in its place.
    writer.setHeaderTexts(QByteArray("head\0er", 7), "en-US-IEC");
    writer.setInfo("info");
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        writer.addText(it.key(), it.value());
    const QByteArray bytes = writer.toBytes();
    const Decoded decoded = decode(bytes);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.first, QByteArray("head er"));
    QCOMPARE(decoded.second, QByteArray("en-US-IEC"));
    QCOMPARE(decoded.info, QByteArray("info"));
    QCOMPARE(decoded.plainCount, texts.size());
    QCOMPARE(decoded.texts, texts);
}

void tst_LanguageBinaryWriter::extensionCountBeyondSixteenBits()
{
    LanguageBinaryWriter writer;
    const quint32 total = LanguageBinaryWriter::MaxPlainCount + 10;
    for (quint32 id = 0; id < total; ++id)
        writer.addText(id, QStringLiteral("Text %1").arg(id));
    const Decoded decoded = decode(writer.toBytes());
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.plainCount, LanguageBinaryWriter::MaxPlainCount);
    QVERIFY(decoded.info.startsWith("ExtTransTableCnt=10\n"));
    // Ids are the hash keys, so an entry written twice in place of another would show here as a
    // smaller size.
    QCOMPARE(decoded.texts.size(), int(total));
    QCOMPARE(decoded.texts.value(total - 1), QStringLiteral("Text %1").arg(total - 1));
}

QTEST_GUILESS_MAIN(tst_LanguageBinaryWriter)
#include "tst_LanguageBinaryWriter.moc"
