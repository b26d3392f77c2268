/*
 * Checks how HttpRequestReader turns a byte stream into requests, using an in-memory stream in
 * place of a socket. A table gives the mode, the raw input and the expected outcome, and one test
 * feeds each input a byte at a time until the reader reports something other than NeedMore.
 * Another test feeds two requests at once and takes them one after the other. In both,
 * takeRequest() follows a read() that returned Complete.
 */
#include "Simulator/DeviceSim/HttpRequestReader.h"

#include "MemoryStream.h"

#include <QtTest>

// QVariant has to know both enums before addColumn and QFETCH can carry them in the test table.
Q_DECLARE_METATYPE(HttpRequestReader::Mode)
Q_DECLARE_METATYPE(HttpRequestReader::Result)

class tst_HttpRequestReader : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void pipelined();
};

void tst_HttpRequestReader::read_data()
{
    QTest::addColumn<HttpRequestReader::Mode>("mode");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<HttpRequestReader::Result>("result");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    const auto serving = HttpRequestReader::Serving;
    const auto recording = HttpRequestReader::Recording;
    const auto complete = HttpRequestReader::Complete;
    const auto malformed = HttpRequestReader::Malformed;
    const QByteArray get = "GET /cgi/menu HTTP/1.1\r\nHost: device\r\n\r\n";
    // The body holds a zero byte. QByteArrayLiteral takes its size from the array, so all five
    // bytes "pay\0d" are kept and match Content-Length: 5; building from a plain char pointer
    // would stop after "pay".
    const QByteArray post = QByteArrayLiteral("POST /cgi/upload HTTP/1.1\r\nContent-Length: 5\r\n\r\npay\0d");
    const QByteArray spaced = "POST /cgi/otp?cmd=get&username=an user HTTP/1.1\r\n\r\n";
    const QByteArray latin1 = "GET /cgi/page?x=\xe9 HTTP/1.1\r\n\r\n";
    const QByteArray tab = "GET /cgi/a\tb HTTP/1.1\r\n\r\n";

    QTest::newRow("get, serving") << serving << get << complete << QByteArray("/cgi/menu") << QByteArray();
    QTest::newRow("get, recording") << recording << get << complete << QByteArray("/cgi/menu") << QByteArray();
    // Serving still reads past the body and reports Complete, but hands over an empty one.
    QTest::newRow("post body dropped") << serving << post << complete << QByteArray("/cgi/upload") << QByteArray();
    QTest::newRow("post body kept") << recording << post << complete << QByteArray("/cgi/upload")
                                    << QByteArray("pay\0d", 5);
    // The same bytes give different results by mode: Serving refuses a target with a space, while
    // Recording takes everything up to the version as the target.
    QTest::newRow("space in the target refused") << serving << spaced << malformed << QByteArray() << QByteArray();
    QTest::newRow("space in the target recorded")
        << recording << spaced << complete << QByteArray("/cgi/otp?cmd=get&username=an user") << QByteArray();
    QTest::newRow("raw Latin-1 byte refused") << serving << latin1 << malformed << QByteArray() << QByteArray();
    QTest::newRow("raw Latin-1 byte recorded")
        << recording << latin1 << complete << QByteArray("/cgi/page?x=\xe9") << QByteArray();
    // Recording is lenient about spaces and raw high bytes only as far as the rows above go; a tab
    // is refused in both modes.
    QTest::newRow("tab in the target, serving") << serving << tab << malformed << QByteArray() << QByteArray();
    QTest::newRow("tab in the target, recording") << recording << tab << malformed << QByteArray() << QByteArray();
    QTest::newRow("version missing, recording")
        << recording << QByteArray("GET /cgi/menu\r\n\r\n") << malformed << QByteArray() << QByteArray();

    // Framing: a body whose end two peers could place differently puts the stream out of step.
    const QByteArray postHead = "POST /cgi/upload HTTP/1.1\r\n";
    // The header names differ in case but are the same field. Going by 0 would leave "abc" to be
    // read as the start of the next request, going by 3 would not.
    QTest::newRow("conflicting lengths") << recording << postHead + "Content-Length: 0\r\ncontent-length: 3\r\n\r\nabc"
                                         << malformed << QByteArray() << QByteArray();
    // Three statements of the length, two of them in one comma-separated value, all say 3, so
    // there is nothing to dispute.
    QTest::newRow("repeated equal lengths")
        << recording << postHead + "Content-Length: 3, 3\r\nContent-Length: 3\r\n\r\nabc" << complete
        << QByteArray("/cgi/upload") << QByteArray("abc");
    // QByteArray::toInt() would take "+3" as 3, so a reader relying on it alone would fail this
    // row.
    QTest::newRow("signed length") << recording << postHead + "Content-Length: +3\r\n\r\nabc" << malformed
                                   << QByteArray() << QByteArray();
    QTest::newRow("empty length") << recording << postHead + "Content-Length:\r\n\r\n"
                                  << malformed << QByteArray() << QByteArray();
    QTest::newRow("empty transfer coding before chunked")
        << recording << postHead + "Transfer-Encoding:\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"
        << malformed << QByteArray() << QByteArray();
}

// Fed byte by byte: the reader picks up wherever the bytes stop.
void tst_HttpRequestReader::read()
{
    QFETCH(HttpRequestReader::Mode, mode);
    QFETCH(QByteArray, input);
    QFETCH(HttpRequestReader::Result, result);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);

    MemoryStream stream;
    HttpRequestReader reader(&stream, mode);
    HttpRequestReader::Result read = HttpRequestReader::NeedMore;
    // A malformed input may be refused before its last byte, so the loop ends at the first answer
    // that is not NeedMore.
    for (int i = 0; i < input.size() && read == HttpRequestReader::NeedMore; ++i) {
        stream.feed(input.mid(i, 1));
        read = reader.read();
    }
    QCOMPARE(read, result);
    if (result != HttpRequestReader::Complete)
        return;
    const HttpRequest request = reader.takeRequest();
    QCOMPARE(request.target, target);
    QCOMPARE(request.body, body);
}

void tst_HttpRequestReader::pipelined()
{
    MemoryStream stream;
    HttpRequestReader reader(&stream, HttpRequestReader::Recording);
    // Both requests arrive in one piece, so the reader must stop after the three bytes "one" and
    // keep the rest for the next read().
    stream.feed("POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nonePOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\ntwo");
    QCOMPARE(reader.read(), HttpRequestReader::Complete);
    QCOMPARE(reader.takeRequest().body, QByteArray("one"));
    QCOMPARE(reader.read(), HttpRequestReader::Complete);
    const HttpRequest second = reader.takeRequest();
    QCOMPARE(second.target, QByteArray("/b"));
    QCOMPARE(second.body, QByteArray("two"));
    // With both requests taken, an empty stream means waiting, not an error or another request.
    QCOMPARE(reader.read(), HttpRequestReader::NeedMore);
}

QTEST_GUILESS_MAIN(tst_HttpRequestReader)
#include "tst_HttpRequestReader.moc"
