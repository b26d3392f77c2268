/*
 * Checks that gzip data survives packing and unpacking in memory, and what happens when it does
 * not. Input is made by gzipCompress or by damaging its output, goes through gzipDecompress, and
 * both the returned bytes and the completeness flag are compared. The cases separate three ends: a
 * whole stream, a stream that stops early and keeps what was decoded, and an error or a crossed
 * size bound, which yields nothing.
 */
#include "DataAccess/Gzip.h"

#include "GzipFixtures.h"

#include <QtTest>

class tst_Gzip : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a _data slot before its namesake; each row it adds is one run of that test.
    void decompress_data();
    void decompress();
    void endsEarly();
    void bound_data();
    void bound();
    void compressRoundTrip_data();
    void compressRoundTrip();
};

void tst_Gzip::decompress_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("logRecord");

    const QByteArray text("Parameter page of the protection function, repeated. ");
    QTest::newRow("text") << gzipCompress(text) << text << true << QString();
    QTest::newRow("output of several pieces")
        << gzipCompress(text.repeated(3000)) << text.repeated(3000) << true << QString();
    QTest::newRow("input of several pieces")
        << gzipCompress(noisyText(200000)) << noisyText(200000) << true << QString();
    QTest::newRow("bytes after the stream") << gzipCompress(text) + "trailing" << text << true << QString();
    // The fixed gzip header takes 10 bytes, so this cut leaves a header without deflate data: no
    // output and no error record, yet not complete.
    QTest::newRow("10 bytes") << gzipCompress(text).left(10) << QByteArray() << false << QString();
    QTest::newRow("empty") << QByteArray() << QByteArray() << false << QString();
    QTest::newRow("corrupt") << corruptGzip(text) << QByteArray() << false << "Error decoding: -3";
    // Dropping those 10 header bytes leaves bare deflate data, which is refused rather than
    // decoded.
    QTest::newRow("raw deflate") << gzipCompress(text).mid(10) << QByteArray() << false << "Error decoding: -3";
}

void tst_Gzip::decompress()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(bool, complete);
    QFETCH(QString, logRecord);

    // An announced message that never comes fails the test, so this checks the record as well as
    // silencing it.
    if (!logRecord.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logRecord));
    // Starts as the opposite of the expected value, so a decoder that leaves the flag alone fails
    // the comparison.
    bool whole = !complete;
    QCOMPARE(gzipDecompress(input, &whole), expected);
    QCOMPARE(whole, complete);
}

void tst_Gzip::endsEarly()
{
    // What was decoded so far, without an error, and not reported complete.
    const QByteArray text = noisyText(100000);
    bool complete = true;
    const QByteArray decoded = gzipDecompress(gzipCompress(text).left(50000), &complete);
    QVERIFY(!decoded.isEmpty());
    QVERIFY(decoded.size() < text.size());
    QVERIFY(text.startsWith(decoded));
    QVERIFY(!complete);
}

void tst_Gzip::bound_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<bool>("complete");

    QTest::newRow("at the bound") << noisyText(1000) << 1000 << true;
    // 1000 decoded bytes against a bound of 999: the result is empty, not the first 999 bytes,
    // unlike a stream that merely ends early.
    QTest::newRow("one byte beyond") << noisyText(1000) << 999 << false;
    QTest::newRow("beyond after several pieces") << noisyText(200000) << 100000 << false;
}

void tst_Gzip::bound()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxSize);
    QFETCH(bool, complete);

    if (!complete) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Decoded beyond %1 bytes").arg(maxSize)));
        QTest::ignoreMessage(QtDebugMsg, "Error decoding: -4");
    }
    bool whole = !complete;
    QCOMPARE(gzipDecompress(gzipCompress(text), &whole, maxSize), complete ? text : QByteArray());
    QCOMPARE(whole, complete);
}

void tst_Gzip::compressRoundTrip_data()
{
    QTest::addColumn<QByteArray>("input");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("<menu><item name=\"H:1\"/></menu>");
    // The length is given because the literal would otherwise end at its first zero byte, after
    // LANG: 4 + 2 + 1 + 2 + 1 = 10 bytes.
    QTest::newRow("binary with zero bytes") << QByteArray("LANG\0\0\x01><\n", 10);
    QTest::newRow("larger than the decoder's pieces") << noisyText(100000);
}

void tst_Gzip::compressRoundTrip()
{
    QFETCH(QByteArray, input);

    const QByteArray compressed = gzipCompress(input);
    // A gzip member: magic bytes, then deflate as the method.
    QVERIFY(compressed.startsWith("\x1f\x8b\x08"));
    bool complete = false;
    QCOMPARE(gzipDecompress(compressed, &complete), input);
    QVERIFY(complete);
}

QTEST_GUILESS_MAIN(tst_Gzip)
#include "tst_Gzip.moc"
