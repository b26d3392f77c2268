/*
 * Checks that LineReader cuts a device's bytes into the same lines wherever the block borders
 * fall, and that it reports an overlong line or a device error through hasFailed() and
 * errorString(). The tests drain a reader with readLines(), then look at the collected lines and
 * the failure state. Ordinary input comes from a QBuffer, failing input from FailingDevice.
 */
#include "Simulator/LabelFill/LineReader.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Hands out its data, then fails.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(const QByteArray &data)
        : m_data(data)
    {
        // QIODevice refuses reads while closed, so the device opens itself and tests can pass it
        // straight to a reader.
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_data.isEmpty()) {
            setErrorString(QStringLiteral("Input/output error"));
            return -1;
        }
        const QByteArray piece = m_data.left(int(maxSize));
        // piece keeps its own bytes when m_data is cut, so the copy below stays valid.
        m_data.remove(0, piece.size());
        memcpy(data, piece.constData(), size_t(piece.size()));
        return piece.size();
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
};

// Stops at the first false, which stands for the end of input as well as for a failure; callers
// tell them apart with hasFailed(). Each view is copied before the next call.
QByteArrayList readLines(LineReader *reader)
{
    QByteArrayList lines;
    std::string_view line;
    while (reader->readLine(&line))
        lines << QByteArray(line.data(), int(line.size()));
    return lines;
}

} // namespace

class tst_LineReader : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void lineTooLong();
    void readFailure();
};

void tst_LineReader::lines_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("empty input") << 4 << QByteArrayList();
    QTest::newRow("one line without line feed") << 4 << QByteArrayList{"abc"};
    QTest::newRow("empty lines") << 4 << QByteArrayList{"\n", "\n", "x\n"};
    QTest::newRow("line feed at the end of a block") << 4 << QByteArrayList{"abc\n", "def\n", "g"};
    QTest::newRow("lines longer than a block") << 4 << QByteArrayList{"0123456789abcdefghij\n", "k\n", "0123456789"};
    // The blocks are "a\nbc\n", "d\nefg" and "\n\n": one block holds several lines, and "efg" is
    // parted from its line feed.
    QTest::newRow("short lines across blocks") << 5 << QByteArrayList{"a\n", "bc\n", "d\n", "efg\n", "\n"};
    QTest::newRow("carriage returns and zero bytes kept")
        << 4 << QByteArrayList{"a\r\n", QByteArray("b\0c\r\n", 5), QByteArray("\0", 1)};
}

void tst_LineReader::lines()
{
    QFETCH(int, blockSize);
    QFETCH(QByteArrayList, lines);
    // The expected lines keep their line feeds, so joined they are exactly the input.
    QByteArray data = lines.join();
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader reader(&buffer, blockSize);
    QCOMPARE(readLines(&reader), lines);
    QVERIFY(!reader.hasFailed());
}

void tst_LineReader::lineTooLong()
{
    QByteArray data = "short\n0123456789a\nnever read\n";
    QBuffer buffer(&data);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader reader(&buffer, 4, 10);
    QCOMPARE(readLines(&reader), QByteArrayList{"short\n"});
    QVERIFY(reader.hasFailed());
    QCOMPARE(reader.errorString(), QStringLiteral("a line is longer than 10 bytes"));

    // The line feed does not count.
    QByteArray fitting = "0123456789\n0123456789";
    QBuffer fittingBuffer(&fitting);
    QVERIFY(fittingBuffer.open(QIODevice::ReadOnly));
    LineReader fittingReader(&fittingBuffer, 4, 10);
    QCOMPARE(readLines(&fittingReader), (QByteArrayList{"0123456789\n", "0123456789"}));
}

void tst_LineReader::readFailure()
{
    FailingDevice device("one\ntwo\nthr");
    LineReader reader(&device, 4);
    // The unfinished "thr" is dropped, because the input broke off; at a regular end such a rest
    // counts as a line.
    QCOMPARE(readLines(&reader), (QByteArrayList{"one\n", "two\n"}));
    QVERIFY(reader.hasFailed());
    QCOMPARE(reader.errorString(), QStringLiteral("Input/output error"));
}

QTEST_GUILESS_MAIN(tst_LineReader)
#include "tst_LineReader.moc"
