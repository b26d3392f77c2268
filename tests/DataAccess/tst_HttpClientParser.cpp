/*
 * Drives the HTTP client engine through an in-memory stream, and once through real sockets, and
 * checks the bytes it writes and the signals it emits. A test writes requests, feeds response
 * bytes and runs the event loop; the parser matches responses to requests in order, by id, and
 * reports them with responseReceived, while readError ends the reading of a stream.
 * adjustTxRxIndexes then resets the parser for the next stream, reports unanswered requests with
 * error -2 and lets the ids go on. Recorder turns the signals into text lines, so that their order
 * is compared too.
 */
#include "DataAccess/HttpClientParser.h"

#include "DataAccess/Gzip.h"
#include "GzipFixtures.h"
#include "HttpResponses.h"
#include "MemoryStream.h"
#include "TestHome.h"
#include "TestLogRecorder.h"

#include <QtNetwork>
#include <QtTest>

namespace {

// Sent as it stands in the Host line, port included.
const QString Host = QStringLiteral("device:8443");

// Puts the status line before headLines and the empty line after them. Each head line has to bring
// its own CR LF, and no length is added, so the caller decides how the body is framed or leaves it
// unframed.
QByteArray response(const QByteArray &headLines, const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\n" + headLines + "\r\n" + body;
}

// The ids are not returned; on a fresh parser they are 1 to count, which the expected events rely
// on.
void writeGets(HttpClientParser &parser, int count)
{
    for (int i = 0; i < count; ++i)
        parser.get(QStringLiteral("/cgi/page"), Host);
}

QByteArray gzipLines()
{
    return "Content-Encoding: gzip\r\n";
}

// A response with body "x" whose head, status line to empty line, has that many lines and bytes.
QByteArray responseWithHead(int lines, int bytes)
{
    const QByteArray status("HTTP/1.1 200 OK\r\n");
    const QByteArray length("Content-Length: 1\r\n");
    const QByteArray filler("X: a\r\n");
    // Status line, length line and empty line are the three that are not fillers. One filler is
    // made below as the padded line, so lines must be at least 4.
    const int fillers = lines - 3;
    QByteArray head = status + filler.repeated(fillers - 1) + length + "\r\n";
    // The padded line takes up whatever is missing; 5 of its bytes are "X: " and CR LF. For 10
    // lines and 1000 bytes, head has 17 + 6 * 6 + 19 + 2 = 74 bytes, so 921 letters make a line of
    // 926 and a total of 1000.
    const QByteArray last = "X: " + QByteArray(bytes - head.size() - 5, 'a') + "\r\n";
    return head.insert(status.size(), last) + "x";
}

} // namespace

// Writes what the engine reports as one line per event, in order.
class Recorder : public QObject
{
    Q_OBJECT
public:
    // The recorder is the context of its connections, so they end with it. Create it before bytes
    // are fed, and before a test connects receivers of its own: receivers run in the order they
    // were connected, and that order shows in the events.
    explicit Recorder(HttpClientParser *parser)
    {
        connect(parser, &HttpClientParser::responseReceived, this,
                [this, parser](qulonglong id, const QByteArray &, const QByteArray &data, int error) {
                    // The data goes in last, so that a percent sign with a digit in a body is not
                    // taken for a placeholder. A lost response has no data and its line ends in a
                    // space, as in "response 5 -2 ".
                    events << QStringLiteral("response %1 %2 %3").arg(id).arg(error).arg(QString::fromLatin1(data));
                    // Read during the signal, since asking after it could not tell whether the
                    // flag was set before or after the delivery.
                    closingAtDelivery << parser->isClosing();
                });
        connect(parser, &HttpClientParser::chunkedDataSizeChanged, this,
                [this](int bytes) { events << QStringLiteral("progress %1").arg(bytes); });
        connect(parser, &HttpClientParser::readError, this, [this] { events << QStringLiteral("readError"); });
    }
    QStringList events;
    QList<bool> closingAtDelivery;
};

// A stream that keeps each write apart.
class WriteRecorder : public MemoryStream
{
public:
    QList<QByteArray> writes;

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        // A deep copy, as the bytes behind data belong to the caller and need not outlive this
        // call. The base class still gets them, so written() works as usual.
        writes << QByteArray(data, int(size));
        return MemoryStream::writeData(data, size);
    }
};

// What one request answered on the stream after a reset brings.
static QStringList nextStreamEvents(MemoryStream &stream, HttpClientParser &parser, Recorder &recorder)
{
    // Older events go first, so that what is returned belongs to the new request; leftovers of the
    // old stream would show up as extra lines or as a readError.
    recorder.events.clear();
    writeGets(parser, 1);
    stream.feed(responseWithLength("fresh"));
    stream.processUntilIdle();
    return recorder.events;
}

// Qt Test runs the private slots; one ending in _data fills the rows that QFETCH reads in its
// namesake. Tests that parse create a stream and a parser of their own, so ids, cookies and
// half-read input do not carry over from one row to the next.
class tst_HttpClientParser : public QObject
{
    Q_OBJECT

private slots:
    void getWireFormat_data();
    void getWireFormat();
    void refusedRequest_data();
    void refusedRequest();
    void postWithoutForm();
    void postWithForm_data();
    void postWithForm();
    void cookie_data();
    void cookie();
    void responses_data();
    void responses();
    void framingRecords_data();
    void framingRecords();
    void bodyBound_data();
    void bodyBound();
    void bodyTakenAsItComes_data();
    void bodyTakenAsItComes();
    void closingBeforeDelivery_data();
    void closingBeforeDelivery();
    void responsesPerEventLoopPass_data();
    void responsesPerEventLoopPass();
    void requestsOfOnePassInOneWrite_data();
    void requestsOfOnePassInOneWrite();
    void lostResponsesAtReset();
    void resetDeliversCompleteResponses();
    void resetFromReadErrorReceiver();
    void resetFromReceiverDuringReset();
    void responsesBeforeRemoteClose();
    void maskedUrl_data();
    void maskedUrl();
    void secretsNotLogged();

private:
    // A member, so it exists before the first test runs and until after the last.
    TestHome home;
};

void tst_HttpClientParser::getWireFormat_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("fresh engine") << QStringLiteral("/cgi/menu")
                                  << QByteArray("GET /cgi/menu HTTP/1.1\r\n"
                                                "Accept-Encoding: gzip\r\n"
                                                "Host: device:8443\r\n"
                                                "User-Agent: TAVI/1.0.0\r\n"
                                                "\r\n");
    // The url is not percent-encoded: blanks and quotes go out as they are, and U+00E9 becomes the
    // single Latin-1 byte E9, not the two bytes of UTF-8.
    QTest::newRow("spaces and raw characters stay") << QStringLiteral("/cgi/page?name=a b&x=\u00e9\"")
                                                    << QByteArray("GET /cgi/page?name=a b&x=\xe9\" HTTP/1.1\r\n"
                                                                  "Accept-Encoding: gzip\r\n"
                                                                  "Host: device:8443\r\n"
                                                                  "User-Agent: TAVI/1.0.0\r\n"
                                                                  "\r\n");
}

void tst_HttpClientParser::getWireFormat()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, expected);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    // The first id is 1, and the request is on the stream when get returns, without a turn of the
    // event loop. Requests made while responses are delivered are gathered instead; see
    // requestsOfOnePassInOneWrite.
    QCOMPARE(parser.get(url, Host), qulonglong(1));
    QCOMPARE(stream.written(), expected);
}

void tst_HttpClientParser::refusedRequest_data()
{
    QTest::addColumn<bool>("isPost");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("GET without leading slash") << false << QStringLiteral("cgi/menu") << QString() << QString();
    // Written out as it is, this url would end the request line early and add a header line "X:
    // y", so a url with control characters is refused as a whole.
    QTest::newRow("GET with CR LF") << false << QStringLiteral("/a HTTP/1.1\r\nX: y") << QString() << QString();
    QTest::newRow("GET with DEL") << false << QStringLiteral("/a\x7f") << QString() << QString();
    QTest::newRow("GET with tab") << false << QStringLiteral("/a\tb") << QString() << QString();
    QTest::newRow("POST with LF") << true << QStringLiteral("/cgi/x\n") << QString() << QString();
    QTest::newRow("POST name with CR") << true << QStringLiteral("/cgi/upload") << QStringLiteral("a\rb") << QString();
    QTest::newRow("POST file name with LF")
        << true << QStringLiteral("/cgi/upload") << QString() << QStringLiteral("f\n.bin");
}

void tst_HttpClientParser::refusedRequest()
{
    QFETCH(bool, isPost);
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(QString, fileName);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    // Uses up id 1, so that the last line can show that a refused request takes no id: the next
    // one sent gets 2.
    QCOMPARE(parser.get(QStringLiteral("/first"), Host), qulonglong(1));
    stream.clearWritten();

    const qulonglong id = isPost ? parser.post(url, Host, "payload", name, fileName) : parser.get(url, Host);
    QCOMPARE(id, HttpClientParser::NotSentId);
    // All bits set, 18446744073709551615, far away from ids that count up from 1.
    QCOMPARE(id, ~qulonglong(0));
    QVERIFY(stream.written().isEmpty());
    QCOMPARE(parser.get(QStringLiteral("/next"), Host), qulonglong(2));
}

// Without a payload there is no Content-Length or Content-Type line, and a POST does not ask for
// gzip as a GET does.
void tst_HttpClientParser::postWithoutForm()
{
    MemoryStream stream;
    HttpClientParser parser(&stream);
    QCOMPARE(parser.post(QStringLiteral("/cgi/logout"), Host), qulonglong(1));
    QCOMPARE(stream.written(),
             QByteArray("POST /cgi/logout HTTP/1.1\r\n"
                        "Host: device:8443\r\n"
                        "User-Agent: TAVI/1.0.0\r\n"
                        "\r\n"));
}

void tst_HttpClientParser::postWithForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("disposition");

    QTest::newRow("name and file name")
        << QStringLiteral("file") << QStringLiteral("menu.bin")
        << QByteArray("Content-Disposition: form-data; name=\"file\"; filename=\"menu.bin\"\r\n");
    QTest::newRow("empty names") << QString() << QString()
                                 << QByteArray("Content-Disposition: form-data; name=\"\"; filename=\"\"\r\n");
    // A raw quote would end the quoted value early, so it is written as %22.
    QTest::newRow("double quotes escaped")
        << QStringLiteral("a\"b") << QStringLiteral("x\".bin")
        << QByteArray("Content-Disposition: form-data; name=\"a%22b\"; filename=\"x%22.bin\"\r\n");
}

void tst_HttpClientParser::postWithForm()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, disposition);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    // Starts like a boundary line and holds a zero byte, so code that searched the payload or took
    // it for a C string would cut it. The 18 bytes are 2 + 8 + 1 + 7.
    const QByteArray payload("\r\n--binary\0payload", 18);
    QCOMPARE(parser.post(QStringLiteral("/cgi/upload"), Host, payload, name, fileName), qulonglong(1));

    const QByteArray written = stream.written();
    // The first empty line ends the head. The multipart body has an empty line of its own, so a
    // search from the end would cut in the wrong place.
    const int headEnd = written.indexOf("\r\n\r\n") + 4;
    const QByteArray head = written.left(headEnd);
    const QByteArray body = written.mid(headEnd);

    // The token is not known beforehand, so it is read out of the head and then put into the
    // expected texts.
    const QRegularExpression boundary(QStringLiteral("boundary=-{20}([0-9a-f]{32})\r\n"));
    const QRegularExpressionMatch match = boundary.match(QString::fromLatin1(head));
    QVERIFY2(match.hasMatch(), head.constData());
    const QByteArray token = match.captured(1).toLatin1();

    // The expected length is that of the body as written, not of the payload, because the
    // multipart lines count as well.
    QCOMPARE(head,
             "POST /cgi/upload HTTP/1.1\r\n"
             "Host: device:8443\r\n"
             "User-Agent: TAVI/1.0.0\r\n"
             "Content-Length: "
                 + QByteArray::number(body.size())
                 + "\r\n"
                   "Content-Type: multipart/form-data; boundary=--------------------"
                 + token
                 + "\r\n"
                   "\r\n");
    // Multipart lines put two dashes before the boundary that the head names, and the closing line
    // ends in two more.
    QCOMPARE(body,
             "----------------------" + token + "\r\n" + disposition + "Content-Type: application/octet-stream\r\n\r\n"
                 + payload + "\r\n----------------------" + token + "--\r\n");

    // Every POST has a token of its own.
    stream.clearWritten();
    parser.post(QStringLiteral("/cgi/upload"), Host, payload, name, fileName);
    QVERIFY(!stream.written().contains(token));
}

void tst_HttpClientParser::cookie_data()
{
    QTest::addColumn<QByteArray>("setCookie");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QByteArray>("cookieLine");

    // The value is kept and sent back whole, attributes included, and not just the name and its
    // value.
    QTest::newRow("C0 with attributes") << QByteArray("Set-Cookie: C0=abc123; Path=/\r\n") << false
                                        << QByteArray("Cookie: C0=abc123; Path=/\r\n");
    QTest::newRow("other cookie name") << QByteArray("Set-Cookie: SID=abc\r\n") << false << QByteArray();
    // C0 has to open the header value; further along it is not picked up and no Cookie line is
    // sent.
    QTest::newRow("C0 not first") << QByteArray("Set-Cookie: X=1; C0=abc\r\n") << false << QByteArray();
    QTest::newRow("cleared") << QByteArray("Set-Cookie: C0=abc\r\n") << true << QByteArray();
}

void tst_HttpClientParser::cookie()
{
    QFETCH(QByteArray, setCookie);
    QFETCH(bool, clear);
    QFETCH(QByteArray, cookieLine);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    QSignalSpy replies(&parser, &HttpClientParser::responseReceived);
    parser.get(QStringLiteral("/cgi/login"), Host);
    stream.feed(responseWithLength("ok", setCookie));
    // The cookie is taken from the response head while the event loop runs, so the next request
    // has to wait for the delivery.
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 5000);
    if (clear)
        parser.clearCookie();

    // Removes the login request, which leaves the next request alone for the comparison.
    stream.clearWritten();
    parser.get(QStringLiteral("/cgi/menu"), Host);
    QCOMPARE(stream.written(),
             "GET /cgi/menu HTTP/1.1\r\n"
             "Accept-Encoding: gzip\r\n"
             "Host: device:8443\r\n"
                 + cookieLine + "User-Agent: TAVI/1.0.0\r\n\r\n");
    stream.clearWritten();
    parser.post(QStringLiteral("/cgi/x"), Host);
    QCOMPARE(stream.written(),
             "POST /cgi/x HTTP/1.1\r\nHost: device:8443\r\n" + cookieLine + "User-Agent: TAVI/1.0.0\r\n\r\n");
}

void tst_HttpClientParser::responses_data()
{
    QTest::addColumn<int>("requests");
    QTest::addColumn<QByteArray>("input");
    // 0 feeds the input at once; another value is the number of bytes in each piece.
    QTest::addColumn<int>("pieceSize");
    // Compared as a whole list, so an event too many fails just as a missing one does.
    QTest::addColumn<QStringList>("expected");

    const QByteArray two = responseWithLength("first") + responseWithLength("second");
    const QByteArray chunks = chunkedResponse({"12345", "678"});
    const QByteArray text("The menu of the device, compressed.");
    const QByteArray after = responseWithLength("after");

    QTest::newRow("length-delimited body")
        << 1 << responseWithLength("hello") << 0 << QStringList{"response 1 200 hello"};
    QTest::newRow("length 0") << 1 << responseWithLength("") << 0 << QStringList{"response 1 200 "};
    // The literal is wrapped in QByteArray because Qt Test stores a bare one as QString, which
    // does not fit the column's type.
    QTest::newRow("status passed through") << 1 << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")
                                           << 0 << QStringList{"response 1 404 gone"};
    QTest::newRow("minor version of several digits")
        << 1 << QByteArray("HTTP/1.10 200 OK\r\nContent-Length: 1\r\n\r\nx") << 0 << QStringList{"response 1 200 x"};
    QTest::newRow("two responses in one read")
        << 2 << two << 0 << QStringList{"response 1 200 first", "response 2 200 second"};
    QTest::newRow("split byte by byte") << 2 << two << 1
                                        << QStringList{"response 1 200 first", "response 2 200 second"};
    // Progress gives the running total after a chunk, 5 and then 5 + 3 = 8. The closing chunk of
    // size 0 adds no progress line, and the next row shows that a chunk arriving in single bytes
    // is still reported once.
    QTest::newRow("chunks of 5, 3 and 0")
        << 1 << chunks << 0 << QStringList{"progress 5", "progress 8", "response 1 200 12345678"};
    QTest::newRow("chunked split byte by byte")
        << 1 << chunks << 1 << QStringList{"progress 5", "progress 8", "response 1 200 12345678"};
    // A is 10 in hexadecimal. Blanks around a chunk size are accepted, unlike those around a
    // Content-Length further down.
    QTest::newRow("chunk size in upper case hex with spaces")
        << 1 << response("Transfer-Encoding: chunked\r\n", " A \r\n0123456789\r\n0\r\n\r\n") << 0
        << QStringList{"progress 10", "response 1 200 0123456789"};
    QTest::newRow("line before the status line skipped")
        << 1 << "\r\n" + responseWithLength("x") << 0 << QStringList{"response 1 200 x"};
    QTest::newRow("gzip body decoded") << 1 << responseWithLength(gzipCompress(text), gzipLines()) << 0
                                       << QStringList{"response 1 200 " + text};
    QTest::newRow("gzip over several pieces decoded")
        << 1 << responseWithLength(gzipCompress(noisyText(100000)), gzipLines()) << 0
        << QStringList{"response 1 200 " + noisyText(100000)};
    // Progress counts bytes as received, so the number is the size of the compressed data and not
    // of the text.
    QTest::newRow("gzip chunked decoded")
        << 1 << chunkedResponse({gzipCompress(text)}, gzipLines()) << 0
        << QStringList{QStringLiteral("progress %1").arg(gzipCompress(text).size()), "response 1 200 " + text};
    QTest::newRow("gzip of 10 bytes or fewer")
        << 1 << responseWithLength(gzipCompress(text).left(10), gzipLines()) << 0 << QStringList{"response 1 -2 "};
    // The length was right, so the parser knows where the next response starts: request 1 is lost
    // with error -2, and request 2 is answered as usual.
    QTest::newRow("corrupt gzip") << 2 << responseWithLength(corruptGzip(text), gzipLines()) + after << 0
                                  << QStringList{"response 1 -2 ", "response 2 200 after"};
    // The last 8 bytes of a gzip stream are its checksum and length. Without them the stream is
    // not complete, and the response is reported lost instead of passing on text that could not be
    // verified.
    QTest::newRow("gzip ends before its stream")
        << 1 << responseWithLength(gzipCompress(text).chopped(8), gzipLines()) << 0 << QStringList{"response 1 -2 "};

    QTest::newRow("lower-case Content-Length")
        << 1 << response("content-length: 5\r\n", "hello") << 0 << QStringList{"readError"};
    // After a readError the rest of the stream is not read, so the good response that follows must
    // not show up. Giving it to request 2, or even to request 1, would pair an answer with the
    // wrong question.
    QTest::newRow("status line without reason text")
        << 2 << "HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nx" + after << 0 << QStringList{"readError"};
    QTest::newRow("status line of another protocol version")
        << 2 << "HTTP/2.0 200 OK\r\nContent-Length: 1\r\n\r\nx" + after << 0 << QStringList{"readError"};
    QTest::newRow("status code too large")
        << 1 << QByteArray("HTTP/1.1 99999999999 OK\r\nContent-Length: 1\r\n\r\nx") << 0 << QStringList{"readError"};
    QTest::newRow("HTTP after the start of the line")
        << 1 << " " + responseWithLength("x") << 0 << QStringList{"readError"};
    // No request is waiting, so there is no id under which the response could be reported.
    QTest::newRow("response without a request") << 0 << responseWithLength("x") << 0 << QStringList{"readError"};
    QTest::newRow("chunk extension") << 1
                                     << response("Transfer-Encoding: chunked\r\n", "5;name=value\r\nhello\r\n0\r\n\r\n")
                                     << 0 << QStringList{"readError"};

    // The body behind each size is "hello", 5 bytes, so careless parsing could seem to work: the
    // last value is too large for 64 bits, but its low bits are 5. 7ffffffe is 2147483646, which
    // fits an int and is still refused.
    const QStringList brokenChunkSizes{"-5", "0x5", "+5", "5 5", "", "7ffffffe", "100000000000000000005"};
    for (const QString &size : brokenChunkSizes) {
        QTest::newRow(qPrintable("broken chunk size '" + size + "'"))
            << 1 << response("Transfer-Encoding: chunked\r\n", size.toLatin1() + "\r\nhello\r\n0\r\n\r\n") << 0
            << QStringList{"readError"};
    }
    // 2147483647 is the largest 32-bit int, 2147483648 the first value beyond it. The head line
    // below already has one blank after the colon, so " 5" brings a second one, and that is
    // refused.
    const QStringList brokenLengths{"99999999999", "2147483648", "2147483647", "-1", "5x", "+5", "0x5", " 5", "5 "};
    for (const QString &length : brokenLengths) {
        QTest::newRow(qPrintable("broken Content-Length '" + length + "'"))
            << 1 << response("Content-Length: " + length.toLatin1() + "\r\n", "hello") << 0 << QStringList{"readError"};
    }

    // One byte above the bound is refused from the head; the parser does not wait for a body of
    // that size.
    QTest::newRow("Content-Length beyond the default bound")
        << 1
        << response("Content-Length: " + QByteArray::number(HttpClientParser::DefaultMaxBodySize + 1) + "\r\n", "hello")
        << 0 << QStringList{"readError"};

    const int maxHead = HttpClientParser::MaxHeadSize;
    const int maxLines = HttpClientParser::MaxHeadLines;
    // Both bounds are inclusive: a head of exactly maxLines lines and maxHead bytes passes, and
    // one more of either fails.
    QTest::newRow("head at both bounds") << 1 << responseWithHead(maxLines, maxHead) << 0
                                         << QStringList{"response 1 200 x"};
    QTest::newRow("head a byte beyond") << 1 << responseWithHead(maxLines, maxHead + 1) << 0
                                        << QStringList{"readError"};
    QTest::newRow("head a line beyond") << 1 << responseWithHead(maxLines + 1, 1000) << 0 << QStringList{"readError"};
    // The blank lines use up all but two of the allowed lines, and the head behind them needs at
    // least three: status line, length and empty line.
    QTest::newRow("lines before the status line count")
        << 1 << QByteArray("\r\n").repeated(maxLines - 2) + responseWithLength("x") << 0 << QStringList{"readError"};
    // This line never ends, so the bound has to be checked while the line is still growing;
    // waiting for its end would buffer without limit.
    QTest::newRow("status line without its end")
        << 1 << "HTTP/1.1 200 OK" + QByteArray(maxHead, 'a') << 1000 << QStringList{"readError"};
    // The value is 0 however many digits there are, so it is the length of the line that gets it
    // refused.
    QTest::newRow("chunk-size line beyond the bound")
        << 1 << response("Transfer-Encoding: chunked\r\n", QByteArray(maxHead + 1, '0') + "\r\n\r\n") << 0
        << QStringList{"readError"};

    // The response that announces the close is delivered first, then readError follows. Nothing
    // behind it is read, so request 2 gets no answer from this stream.
    QTest::newRow("Connection: close on a length-delimited body")
        << 2 << responseWithLength("last", "Connection: close\r\n") + after << 0
        << QStringList{"response 1 200 last", "readError"};
    QTest::newRow("Connection: close on length 0") << 2 << responseWithLength("", "Connection: close\r\n") + after << 0
                                                   << QStringList{"response 1 200 ", "readError"};
    QTest::newRow("Connection: close on a chunked body")
        << 2 << chunkedResponse({"abc"}, "Connection: close\r\n") + after << 0
        << QStringList{"progress 3", "response 1 200 abc", "readError"};

    // Framing cases that HTTP/1.1 parsers elsewhere are tested with; each is
    // fed whole and byte by byte, after the requests it answers.
    const auto bothWays = [](const char *name, int requests, const QByteArray &input, const QStringList &expected) {
        QTest::newRow(name) << requests << input << 0 << expected;
        // Single bytes stop the parser at each point of a half-read line, for example where a CR
        // has come without its LF. The events have to be the same as in one read.
        QTest::newRow(qPrintable(name + QStringLiteral(", byte by byte"))) << requests << input << 1 << expected;
    };
    const QByteArray first = responseWithLength("first");
    const QByteArray second = responseWithLength("second");
    // Without a length or chunks nothing but the close of the connection would mark the end of the
    // body, and such a response is refused.
    bothWays("body until the connection's end", 1, response("Content-Type: text/plain\r\n", "hello"), {"readError"});
    // Equal values agree on one end of the body. With 5 and 3, as in the next row, the following
    // response could start at either of two places, so nothing is delivered.
    bothWays("Content-Length twice, one value", 2,
             response("Content-Length: 5\r\nContent-Length: 5\r\n", "hello") + after,
             {"response 1 200 hello", "response 2 200 after"});
    bothWays("Content-Length twice, two values", 2,
             response("Content-Length: 5\r\nContent-Length: 3\r\n", "hello") + after, {"readError"});
    // By the length the body ends after 3 bytes, by the chunks it ends after the closing chunk.
    // The next row swaps the two lines, because the check must not depend on which comes first.
    bothWays("Content-Length and chunked", 2,
             response("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\n\r\n") + after,
             {"readError"});
    bothWays("chunked and Content-Length", 2,
             response("Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", "2\r\nab\r\n0\r\n\r\n") + after,
             {"readError"});
    bothWays("chunked twice in one word", 2,
             response("Transfer-Encoding: chunkedchunked\r\n", "2\r\nab\r\n0\r\n\r\n") + after, {"readError"});
    bothWays("chunked not the last coding", 2,
             response("Transfer-Encoding: chunked, deflate\r\n", "2\r\nab\r\n0\r\n\r\n") + after, {"readError"});
    bothWays("chunked, then a coding on a later line", 2,
             response("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "2\r\nab\r\n0\r\n\r\n") + after,
             {"readError"});
    bothWays("chunked only in the value of another line", 2,
             response("X-Note: Transfer-Encoding: chunked\r\n", "2\r\nab\r\n0\r\n\r\n") + after, {"readError"});
    // The chunks give a clear end, so the next response is still found. The gzip layer below them
    // is not undone, so the answer is lost with -2 after its progress was reported.
    bothWays("a coding before chunked: framed, but not decodable", 2,
             response("Transfer-Encoding: gzip, chunked\r\n", "2\r\nab\r\n0\r\n\r\n") + after,
             {"progress 2", "response 1 -2 ", "response 2 200 after"});
    // Blanks and empty list elements are passed over when the last coding is looked for, which
    // leaves chunked.
    bothWays("chunked among blanks and empty list elements", 1,
             response("Transfer-Encoding: , chunked \r\n", "2\r\nab\r\n0\r\n\r\n"),
             {"progress 2", "response 1 200 ab"});
    // Taken for a line end, the bare CR would put a length of 3 in front of the length of 1. As
    // the end of the body would depend on that reading, the response is refused.
    bothWays("bare CR in the status line", 2,
             "HTTP/1.1 200 OK\rContent-Length: 3\r\nContent-Length: 1\r\n\r\nx" + after, {"readError"});
    bothWays("bare CR in a header line", 2, response("X: y\rContent-Length: 3\r\nContent-Length: 1\r\n", "x") + after,
             {"readError"});
    bothWays("status code of four digits", 2, "HTTP/1.1 2000 OK\r\nContent-Length: 1\r\n\r\nx" + after, {"readError"});
    bothWays("status code of two digits", 2, "HTTP/1.1 20 OK\r\nContent-Length: 1\r\n\r\nx" + after, {"readError"});
    // An interim head has no body and uses up no request: id 1 goes to the final answer behind it.
    bothWays("interim 100 before the answer", 1, "HTTP/1.1 100 Continue\r\n\r\n" + first, {"response 1 200 first"});
    bothWays("interim 100 with a length of 0", 2, "HTTP/1.1 100 Continue\r\nContent-Length: 0\r\n\r\n" + first + second,
             {"response 1 200 first", "response 2 200 second"});
    bothWays("two interim heads in a row", 2,
             "HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n" + first
                 + second,
             {"response 1 200 first", "response 2 200 second"});
    // 101 is a 1xx status too, but it cannot be skipped like the others: after it the connection
    // would speak another protocol.
    bothWays("101 never asked for", 2,
             "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n\r\n" + first, {"readError"});
    // Each interim head has two lines, so maxLines / 2 of them use up the line bound before the
    // real head is complete. The count runs on across them, or a server could send interim heads
    // without end.
    bothWays("interim heads count to the head bounds", 1,
             QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(maxLines / 2) + first, {"readError"});
    // A 204 response has no body by definition, so it is complete at its empty line even without a
    // length. The rows below announce a body all the same and are refused.
    bothWays("204 without a length", 2, "HTTP/1.1 204 No Content\r\n\r\n" + after,
             {"response 1 204 ", "response 2 200 after"});
    bothWays("204 announcing a body", 2, "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello" + after,
             {"readError"});
    bothWays("204 announcing a chunked body", 2,
             "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + after, {"readError"});
}

void tst_HttpClientParser::responses()
{
    QFETCH(int, requests);
    QFETCH(QByteArray, input);
    QFETCH(int, pieceSize);
    QFETCH(QStringList, expected);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    Recorder recorder(&parser);
    writeGets(parser, requests);

    if (pieceSize == 0) {
        stream.feed(input);
    } else {
        for (int i = 0; i < input.size(); i += pieceSize) {
            stream.feed(input.mid(i, pieceSize));
            // Gives the parser a turn for this piece before the next one is fed, so that pieces do
            // not pile up into one read.
            QCoreApplication::processEvents();
        }
    }
    stream.processUntilIdle();
    QCOMPARE(recorder.events, expected);
}

void tst_HttpClientParser::framingRecords_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("record");

    QTest::newRow("two lengths") << response("Content-Length: 5\r\nContent-Length: 3\r\n", "hello")
                                 << "1 Content-Length values differ: 5 3";
    QTest::newRow("length and chunked") << response("Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", "abc")
                                        << "1 Content-Length together with Transfer-Encoding:";
    QTest::newRow("bare CR in the status line")
        << QByteArray("HTTP/1.1 200 OK\rX: y\r\nContent-Length: 1\r\n\r\nx") << "1 Bare CR in the status line:";
    QTest::newRow("bare CR in a header line")
        << response("X: y\rZ: z\r\nContent-Length: 1\r\n", "x") << "1 Bare CR in a header line:";
    QTest::newRow("status code of four digits")
        << QByteArray("HTTP/1.1 2000 OK\r\nContent-Length: 1\r\n\r\nx") << "1 Status code not of three digits:";
    QTest::newRow("101") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n")
                         << "1 Switching protocols, never asked for:";
    QTest::newRow("204 with a length") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 1\r\n\r\nx")
                                       << "1 Status 204 announcing a body:";
    QTest::newRow("interim head") << "HTTP/1.1 100 Continue\r\n\r\n" + responseWithLength("x")
                                  << "1 Interim response skipped: 100";
    // The gzip line and the chunked line of chunkedResponse are read as one list, in the order
    // received, and the record quotes that list.
    QTest::newRow("coding before chunked") << chunkedResponse({"x"}, "Transfer-Encoding: gzip\r\n")
                                           << "1 Transfer coding not decodable, response lost: \"gzip, chunked\"";
}

void tst_HttpClientParser::framingRecords()
{
    // Each record says in one line why the answer was not taken as it came.
    QFETCH(QByteArray, input);
    QFETCH(QString, record);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    QSignalSpy replies(&parser, &HttpClientParser::responseReceived);
    QSignalSpy errors(&parser, &HttpClientParser::readError);
    // Has to exist before the input is fed, or it would miss the record.
    TestLogRecorder log;
    writeGets(parser, 1);
    stream.feed(input);
    // Each input ends in one signal, a response or a readError, so the sum fits accepted and
    // refused rows alike.
    QTRY_COMPARE_WITH_TIMEOUT(replies.count() + errors.count(), 1, 5000);
    QVERIFY2(!log.matching(record).isEmpty(), qPrintable(log.messages().join(QLatin1Char('\n'))));
}

void tst_HttpClientParser::bodyBound_data()
{
    QTest::addColumn<qint64>("maxBodySize");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");

    const QByteArray body(100, 'b');
    const QByteArray after = responseWithLength("after");
    QTest::newRow("length at the bound") << qint64(100) << responseWithLength(body)
                                         << QStringList{"response 1 200 " + body};
    QTest::newRow("length beyond the bound")
        << qint64(99) << responseWithLength(body) + after << QStringList{"readError"};
    QTest::newRow("chunks up to the bound") << qint64(100) << chunkedResponse({body.left(60), body.mid(60)})
                                            << QStringList{"progress 60", "progress 100", "response 1 200 " + body};
    // The bound holds for the sum of the chunks: 60 is within 99 and gets reported, then 40 more
    // would make 100.
    QTest::newRow("chunks growing beyond the bound")
        << qint64(99) << chunkedResponse({body.left(60), body.mid(60)}) + after
        << QStringList{"progress 60", "readError"};
    const QByteArray gzip = responseWithLength(gzipCompress(body), gzipLines());
    QTest::newRow("gzip decoding to the bound") << qint64(100) << gzip << QStringList{"response 1 200 " + body};
    // The bound holds for the decoded size as well. The compressed body is within it, so the
    // framing stands and just this one answer is lost, not the stream.
    QTest::newRow("gzip decoding beyond the bound: that answer lost")
        << qint64(99) << gzip + after << QStringList{"response 1 -2 ", "response 2 200 after"};
    // With -1 a body of one byte is too large, but a length of 0 still has to pass.
    QTest::newRow("negative bound: empty bodies only") << qint64(-1) << responseWithLength("") + responseWithLength("x")
                                                       << QStringList{"response 1 200 ", "readError"};
}

void tst_HttpClientParser::bodyBound()
{
    QFETCH(qint64, maxBodySize);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    parser.setMaxBodySize(maxBodySize);
    Recorder recorder(&parser);
    // Two requests, as some rows hold two responses; a request left unanswered brings no event
    // until a reset.
    writeGets(parser, 2);
    stream.feed(input);
    stream.processUntilIdle();
    QCOMPARE(recorder.events, expected);
}

void tst_HttpClientParser::bodyTakenAsItComes_data()
{
    QTest::addColumn<QByteArray>("input");

    const QByteArray body(1000, 'b');
    QTest::newRow("length-delimited") << responseWithLength(body);
    QTest::newRow("chunked") << chunkedResponse({body});
}

void tst_HttpClientParser::bodyTakenAsItComes()
{
    // Held in the stream's buffer and in the engine at once, a large body would take twice its size.
    QFETCH(QByteArray, input);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    QSignalSpy replies(&parser, &HttpClientParser::responseReceived);
    parser.get(QStringLiteral("/cgi/page"), Host);
    // Stops 500 bytes into a body of 1000. The search finds where the body starts, as its first
    // match is the run of that letter.
    stream.feed(input.left(input.indexOf("bbb") + 500));
    stream.processUntilIdle();
    // Half of the body, in the second row half of a chunk, has left the stream although no
    // response is complete yet.
    QCOMPARE(stream.bytesAvailable(), qint64(0));
    stream.feed(input.mid(input.indexOf("bbb") + 500));
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 5000);
    // Argument 2 is the data, after the id and the header.
    QCOMPARE(replies.at(0).at(2).toByteArray(), QByteArray(1000, 'b'));
}

void tst_HttpClientParser::closingBeforeDelivery_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("closing");

    QTest::newRow("keep-alive") << responseWithLength("a") << false;
    QTest::newRow("Connection: close, length") << responseWithLength("a", "Connection: close\r\n") << true;
    QTest::newRow("Connection: close, chunked") << chunkedResponse({"a"}, "Connection: close\r\n") << true;
}

void tst_HttpClientParser::closingBeforeDelivery()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, closing);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    Recorder recorder(&parser);
    parser.get(QStringLiteral("/cgi/page"), Host);
    QVERIFY(!parser.isClosing());
    stream.feed(input);
    stream.processUntilIdle();
    // The flag is already set when the receiver runs, so a receiver that wants to send again can
    // see that this stream is about to end.
    QCOMPARE(recorder.closingAtDelivery, QList<bool>{closing});
    QCOMPARE(parser.isClosing(), closing);

    // The reset clears the flag; the delivery of the response did not.
    parser.adjustTxRxIndexes();
    QVERIFY(!parser.isClosing());
}

void tst_HttpClientParser::responsesPerEventLoopPass_data()
{
    QTest::addColumn<QByteArray>("input");
    // Turns of the event loop that deliver nothing are left out of this list.
    QTest::addColumn<QList<int>>("expected"); // responses delivered by each pass that delivers

    const int maxResponses = HttpClientParser::MaxResponsesPerPass;
    const QByteArray small = responseWithLength("a");
    const QByteArray half = responseWithLength(QByteArray(HttpClientParser::MaxBytesPerPass / 2, 'h'));
    QTest::newRow("five") << small.repeated(5) << QList<int>{5};
    // Two full passes and a last one with the remaining 3.
    QTest::newRow("beyond the count bound")
        << small.repeated(2 * maxResponses + 3) << QList<int>{maxResponses, maxResponses, 3};
    // Each body is half of the byte bound and its head comes on top. After one response the pass
    // is still below the bound, after two it is beyond it, so it stops at 2 and leaves 1 for the
    // next pass.
    QTest::newRow("beyond the byte bound") << half.repeated(3) << QList<int>{2, 1};
    // Three chunks make one response, so one pass delivers two responses here: the chunked one and
    // the small one.
    QTest::newRow("chunked") << chunkedResponse({"aaa", "bbb", "ccc"}) + small << QList<int>{2};
}

void tst_HttpClientParser::responsesPerEventLoopPass()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<int>, expected);

    MemoryStream stream;
    HttpClientParser parser(&stream);
    QSignalSpy replies(&parser, &HttpClientParser::responseReceived);
    int total = 0;
    for (const int count : qAsConst(expected))
        total += count;
    // One request for each expected response, as a response without a request would bring a
    // readError.
    writeGets(parser, total);

    // The first pass is the one that the stream's readyRead runs.
    stream.feed(input);
    QList<int> passes;
    // Compares the number of replies between turns of the event loop. The limit of 1000 turns
    // makes missing responses end in a failed comparison and not in an endless loop.
    for (int delivered = 0, pass = 0; pass < 1000 && delivered < total; ++pass) {
        if (replies.count() > delivered)
            passes << replies.count() - delivered;
        delivered = replies.count();
        QCoreApplication::processEvents();
    }
    QCOMPARE(passes, expected);
}

void tst_HttpClientParser::requestsOfOnePassInOneWrite_data()
{
    QTest::addColumn<qulonglong>("resetInAnswer");
    QTest::addColumn<bool>("refillOnLoss");
    QTest::addColumn<QList<int>>("expected"); // requests in each write

    // Ids start at 1, so a resetInAnswer of 0 matches none and the stream is not reset. Each of
    // the five answers causes one request, and all five go out together.
    QTest::newRow("one for each answer") << qulonglong(0) << false << QList<int>{5};
    // Requests gathered while responses are delivered belong to the old stream. The reset gives
    // them up as lost, so nothing at all is written.
    QTest::newRow("stream reset in an answer: none onto the next") << qulonglong(3) << false << QList<int>{};
    // Here the receiver replaces each lost request from within the reset. Those replacements
    // belong to the new stream and go out as five in one write.
    QTest::newRow("requests made while losses are reported") << qulonglong(3) << true << QList<int>{5};
}

void tst_HttpClientParser::requestsOfOnePassInOneWrite()
{
    QFETCH(qulonglong, resetInAnswer);
    QFETCH(bool, refillOnLoss);
    QFETCH(QList<int>, expected);

    WriteRecorder stream;
    HttpClientParser parser(&stream);
    writeGets(parser, 5);
    // Removes the opening requests, so that the writes left were caused by the receiver below.
    stream.writes.clear();
    connect(&parser, &HttpClientParser::responseReceived, &parser, [&](qulonglong id, const QByteArray &header) {
        // A lost response has an empty header, which tells it from a real answer. Unless
        // refillOnLoss is set, the receiver sends nothing for a loss.
        if (!header.isEmpty() || refillOnLoss)
            writeGets(parser, 1);
        if (id == resetInAnswer)
            parser.adjustTxRxIndexes();
    });
    stream.feed(responseWithLength("a").repeated(5));
    stream.processUntilIdle();

    QList<int> writes;
    // Each request holds "GET " once, so the count tells how many requests shared a write.
    for (const QByteArray &written : qAsConst(stream.writes))
        writes << written.count("GET ");
    QCOMPARE(writes, expected);
}

void tst_HttpClientParser::lostResponsesAtReset()
{
    MemoryStream stream;
    HttpClientParser parser(&stream);
    Recorder recorder(&parser);
    // Four of the seven get an answer, which leaves ids 5 to 7 for the reset.
    writeGets(parser, 7);
    for (int i = 1; i <= 4; ++i)
        stream.feed(responseWithLength(QByteArray::number(i)));
    stream.processUntilIdle();
    QCOMPARE(recorder.events.size(), 4);

    recorder.events.clear();
    parser.adjustTxRxIndexes();
    // Compared without a turn of the event loop: adjustTxRxIndexes reports the losses before it
    // returns, in the order of their ids.
    QCOMPARE(recorder.events, QStringList({"response 5 -2 ", "response 6 -2 ", "response 7 -2 "}));

    // The ids go on, and the new stream is parsed from its start.
    QCOMPARE(nextStreamEvents(stream, parser, recorder), QStringList{"response 8 200 fresh"});
}

void tst_HttpClientParser::resetDeliversCompleteResponses()
{
    MemoryStream stream;
    HttpClientParser parser(&stream);
    Recorder recorder(&parser);
    writeGets(parser, 4);
    // The cut at 25 bytes leaves a response that cannot be completed, so request 3 has part of an
    // answer and request 4 has none. Both count as lost.
    stream.feed(responseWithLength("one") + chunkedResponse({"two"}) + responseWithLength("three").left(25));

    // The test has not run the event loop, so the reset has to work through what is still buffered
    // before it gives up the rest.
    parser.adjustTxRxIndexes();
    QCOMPARE(
        recorder.events,
        QStringList({"response 1 200 one", "progress 3", "response 2 200 two", "response 3 -2 ", "response 4 -2 "}));
    // The cut response must be taken off the stream too, or its bytes would be parsed as the start
    // of the next answer.
    QCOMPARE(stream.bytesAvailable(), qint64(0));

    // Steps still queued find nothing of the old stream.
    QCOMPARE(nextStreamEvents(stream, parser, recorder), QStringList{"response 5 200 fresh"});
}

void tst_HttpClientParser::resetFromReadErrorReceiver()
{
    // The owner drops the stream while the engine is still emitting.
    MemoryStream stream;
    HttpClientParser parser(&stream);
    Recorder recorder(&parser);
    // Connected after the recorder, so "readError" is noted before the losses, which the reset
    // reports from inside that same signal.
    connect(&parser, &HttpClientParser::readError, &parser, &HttpClientParser::adjustTxRxIndexes);
    writeGets(parser, 3);
    stream.feed(responseWithLength("last", "Connection: close\r\n") + responseWithLength("stray"));
    stream.processUntilIdle();
    // "stray" came after the announced close and is not given to request 2, which counts as lost.
    QCOMPARE(recorder.events, QStringList({"response 1 200 last", "readError", "response 2 -2 ", "response 3 -2 "}));
    QVERIFY(!parser.isClosing());
}

void tst_HttpClientParser::resetFromReceiverDuringReset()
{
    // A receiver of a buffered response drops the stream again: the reset
    // under way still delivers the rest in order.
    MemoryStream stream;
    HttpClientParser parser(&stream);
    Recorder recorder(&parser);
    // The connection is direct, so this reset runs inside each delivery, the loss of request 3
    // included. Each response still has to appear once and in order.
    connect(&parser, &HttpClientParser::responseReceived, &parser, &HttpClientParser::adjustTxRxIndexes);
    writeGets(parser, 3);
    stream.feed(responseWithLength("one") + responseWithLength("two"));
    parser.adjustTxRxIndexes();
    QCOMPARE(recorder.events, QStringList({"response 1 200 one", "response 2 200 two", "response 3 -2 "}));
}

void tst_HttpClientParser::responsesBeforeRemoteClose()
{
    // The device answers two of three requests and closes: the answers that
    // arrived are delivered, the third is lost, as the owner resets on the drop.
    QTcpServer server;
    // Without a port the system picks a free one, which serverPort gives back below.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket socket;
    HttpClientParser parser(&socket);
    Recorder recorder(&parser);
    // The parser is the context and is destroyed before the socket, so a state change during the
    // socket's destruction no longer reaches it. Bytes that arrived before the drop are still in
    // the socket's buffer, where the reset can read them.
    connect(&socket, &QAbstractSocket::stateChanged, &parser, [&parser](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            parser.adjustTxRxIndexes();
    });
    connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket *peer = server.nextPendingConnection();
        connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            if (peer->readAll().count("\r\n\r\n") < 3)
                return;
            // disconnectFromHost closes after the written data has been sent, so the two whole
            // answers and the cut one go out ahead of the close.
            peer->write(responseWithLength("one") + chunkedResponse({"two"}) + responseWithLength("three").left(25));
            peer->disconnectFromHost();
        });
    });
    socket.connectToHost(server.serverAddress(), server.serverPort());
    // The parser writes straight to the socket, so the connection has to stand before the requests
    // are made.
    QVERIFY(socket.waitForConnected(5000));
    writeGets(parser, 3);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 4, 5000);
    QCOMPARE(recorder.events,
             QStringList({"response 1 200 one", "progress 3", "response 2 200 two", "response 3 -2 "}));
}

void tst_HttpClientParser::maskedUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no query") << "/cgi/menu"
                              << "/cgi/menu";
    QTest::newRow("password") << "/cgi/login?username=admin&password=s3cret"
                              << "/cgi/login?username=admin&password=***";
    // Names are compared as a whole: password and newPassword are masked, while mypassword and
    // passwords in the next row are not.
    QTest::newRow("newPassword and password") << "/cgi/passwd?password=old&newPassword=new&x=1"
                                              << "/cgi/passwd?password=***&newPassword=***&x=1";
    QTest::newRow("similar names stay") << "/cgi/x?mypassword=a&passwords=b"
                                        << "/cgi/x?mypassword=a&passwords=b";
    // This value may hold a raw ampersand, so the mask runs on to "&username=". Stopping at the
    // first ampersand would leave the 34 of "12&34" readable.
    QTest::newRow("otp value with ampersand") << "/cgi/otp?cmd=clear&value=12&34&username=admin&password=p"
                                              << "/cgi/otp?cmd=clear&value=***&username=admin&password=***";
    QTest::newRow("otp value at the end") << "/cgi/otp?cmd=clear&value=1234"
                                          << "/cgi/otp?cmd=clear&value=***";
    // The parameter called value is masked in the otp url; in other requests it is ordinary data
    // that stays readable in the log.
    QTest::newRow("value of another request stays") << "/cgi/param?value=5"
                                                    << "/cgi/param?value=5";
}

void tst_HttpClientParser::maskedUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(HttpClientParser::maskedUrl(url), expected);
}

void tst_HttpClientParser::secretsNotLogged()
{
    // Set around the constructor alone, so a setting read there takes effect while the variable is
    // gone again for later code.
    qputenv("DEBUG_OUT_DATA", "1");
    MemoryStream stream;
    HttpClientParser parser(&stream);
    qunsetenv("DEBUG_OUT_DATA");
    QSignalSpy errors(&parser, &HttpClientParser::readError);
    TestLogRecorder log;

    parser.get(QStringLiteral("/cgi/login?username=admin&password=getsecret"), Host);
    parser.post(QStringLiteral("/cgi/otp?cmd=clear&value=postsecret&username=admin"), Host);
    // Refused for its missing slash, but the password in its url must stay out of the records just
    // the same.
    parser.get(QStringLiteral("refused?password=refusedsecret"), Host);
    stream.feed(responseWithLength("", "Set-Cookie: C0=cookiesecret; Path=/\r\n"));
    // Its Connection: close leads to the readError that the test waits for; by then both responses
    // have been handled and logged.
    stream.feed(responseWithLength("bodysecret", "Cookie: C0=echosecret\r\nConnection: close\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);

    const QString records = log.messages().join(QLatin1Char('\n'));
    for (const char *secret : {"getsecret", "postsecret", "refusedsecret", "cookiesecret", "echosecret", "bodysecret"})
        QVERIFY2(!records.contains(QLatin1String(secret)), qPrintable(records));
    QVERIFY2(records.contains(QLatin1String("GET( 1 ): /cgi/login?username=admin&password=***")), qPrintable(records));
    // A POST is recorded under the word PUT, with its id in the parentheses.
    QVERIFY2(records.contains(QLatin1String("PUT( 2 ): /cgi/otp?cmd=clear&value=***&username=admin")),
             qPrintable(records));
    // The value is replaced, while the cookie's name and attributes stay readable.
    QVERIFY2(records.contains(QLatin1String("Set-Cookie: C0=***; Path=/")), qPrintable(records));
    // The bytes on the wire keep the secrets.
    parser.get(QStringLiteral("/cgi/menu"), Host);
    QVERIFY(stream.written().contains("password=getsecret"));
    QVERIFY(stream.written().contains("Cookie: C0=cookiesecret; Path=/"));
}

// Creates a QCoreApplication without a GUI; the passes of the parser and the sockets need its
// event loop.
QTEST_GUILESS_MAIN(tst_HttpClientParser)
#include "tst_HttpClientParser.moc"
