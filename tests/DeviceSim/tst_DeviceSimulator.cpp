/*
 * Runs a DeviceSimulator on a local port and talks to it through real TLS sockets, checking the
 * bytes that come back. A Client gathers whatever arrives, and parseAnswers cuts that stream into
 * complete answers, so a test writes requests, waits for a number of answers or a disconnect, then
 * compares. The served directory and server identity are made once in initTestCase; each test
 * starts a simulator with its own copy of the settings, often with one limit lowered. The last
 * test runs the separate devicesim program.
 */
#include "Capture/Thumbprint.h"
#include "DataAccess/Gzip.h"
#include "Simulator/DeviceSim/DeviceSimulator.h"
#include "Simulator/DeviceSim/HttpAnswer.h"
#include "Simulator/DeviceSim/ServerIdentity.h"

#include "TestFileWriter.h"
#include "TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Upper bound for one wait. The QTRY macros return as soon as their condition holds, so a generous
// value only lengthens failing runs.
const int WaitMs = 10000;

// One answer as read back from the wire.
struct Answer
{
    int status = 0;
    QByteArray head;
    QByteArray encoded; // the body as sent
    QByteArray body; // decoded
    QList<int> chunkSizes; // of the data chunks of a chunked body
};

// Reads complete answers off the front of the stream; stops at an incomplete one.
QList<Answer> parseAnswers(const QByteArray &stream)
{
    QList<Answer> answers;
    // Moves on only past a complete answer, so a half-received one is left out and appears once
    // the rest has arrived.
    int at = 0;
    while (true) {
        const int headEnd = stream.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return answers;
        Answer answer;
        answer.head = stream.mid(at, headEnd + 4 - at);
        // In "HTTP/1.1 200 OK" the status code is the three characters from index 9.
        answer.status = answer.head.mid(9, 3).toInt();
        int rest = headEnd + 4;
        // A head without this line is taken to announce a chunked body, so the branch below relies
        // on the simulator sending one or the other.
        const QRegularExpression length(QStringLiteral("Content-Length: (\\d+)\r\n"));
        const QRegularExpressionMatch match = length.match(QString::fromLatin1(answer.head));
        if (match.hasMatch()) {
            const int size = match.captured(1).toInt();
            if (stream.size() - rest < size)
                return answers;
            answer.encoded = stream.mid(rest, size);
            at = rest + size;
        } else {
            while (true) {
                const int lineEnd = stream.indexOf("\r\n", rest);
                if (lineEnd < 0)
                    return answers;
                // Chunk sizes are hexadecimal: a line "4000" announces 16384 bytes.
                const int size = stream.mid(rest, lineEnd - rest).toInt(nullptr, 16);
                // The two bytes added last are the line break after the chunk's data. For the
                // closing chunk of size 0 the same sum covers the empty line that ends the body.
                if (stream.size() < lineEnd + 2 + size + 2)
                    return answers;
                answer.encoded += stream.mid(lineEnd + 2, size);
                rest = lineEnd + 2 + size + 2;
                if (size == 0)
                    break;
                answer.chunkSizes.append(size);
            }
            at = rest;
        }
        const bool gzip = answer.head.contains("Content-Encoding: gzip\r\n");
        // Decoded only after all chunks are joined, since the gzip stream runs across chunk
        // borders.
        answer.body = gzip ? gzipDecompress(answer.encoded) : answer.encoded;
        answers.append(answer);
    }
}

QByteArray get(const QByteArray &target, const QByteArray &extra = QByteArray())
{
    // The blank line that ends the head follows extra directly, so extra must be empty or whole
    // header lines, each with its own line break.
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

QByteArray cookieOf(const Answer &answer)
{
    // Without a match the captured text is empty, which the callers use as the sign that no new
    // cookie was set.
    const QRegularExpression pattern(QStringLiteral("Set-Cookie: C0=([0-9a-f]+); path=/\r\n"));
    return pattern.match(QString::fromLatin1(answer.head)).captured(1).toLatin1();
}

// A TLS client that collects everything the simulator sends.
class Client
{
public:
    explicit Client(quint16 port, const ServerIdentity *identity = nullptr)
    {
        // With verification off the handshake does not depend on who issued the simulator's
        // certificate.
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (identity) {
            socket.setLocalCertificate(identity->certificate());
            socket.setPrivateKey(identity->key());
        }
        // Connected before the connection is opened, so no arriving data can be missed. This
        // handler and setReading are the only places that fill received.
        QObject::connect(&socket, &QIODevice::readyRead, [this] {
            if (reading)
                received += socket.readAll();
        });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }

    // A client that stops reading leaves the answers to the buffers on the way.
    void setReading(bool on)
    {
        reading = on;
        // A limit of 0 means no limit. With 16 KB the socket stops taking data from the system
        // once its buffer is full, and the pressure then reaches back to the simulator.
        socket.setReadBufferSize(on ? 0 : 16 * 1024);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        // Data that is already buffered need not raise another readyRead, so it has to be fetched
        // here.
        if (on)
            received += socket.readAll();
    }

    bool waitEncrypted()
    {
        // If the handshake is already done the signal will not come again, and waiting for it
        // would run into the timeout; hence the check of isEncrypted first.
        QSignalSpy encrypted(&socket, &QSslSocket::encrypted);
        return socket.isEncrypted() || encrypted.wait(WaitMs);
    }

    // Parses the whole stream again on each call. That is fine for small answers, but the tests
    // with megabytes of data poll the raw bytes instead.
    QList<Answer> answers() const { return parseAnswers(received); }

    QSslSocket socket;
    QByteArray received;
    bool reading = true;
};

// The simulator's open connections.
int connectionsOf(const DeviceSimulator &simulator)
{
    // Counts socket objects below the simulator, so a connection stops counting when its socket is
    // deleted, not already when it disconnects.
    return simulator.findChildren<QSslSocket *>().size();
}

// What its connections hold of their answers, not yet taken by the system.
qint64 unsentBytesOf(const DeviceSimulator &simulator)
{
    qint64 bytes = 0;
    // An encrypted socket buffers twice: plain bytes not yet encrypted and encrypted bytes not yet
    // handed to the system. Either figure alone would miss part of the backlog.
    for (const QSslSocket *socket : simulator.findChildren<QSslSocket *>())
        bytes += socket->bytesToWrite() + socket->encryptedBytesToWrite();
    return bytes;
}

} // namespace

// timeouts_data uses this type as a test data column, which needs it as a meta type.
Q_DECLARE_METATYPE(QList<int>)

class tst_DeviceSimulator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void pipelinedInOrder();
    void manyPipelinedRequests();
    void cookieOncePerSession();
    void connectionAfterAnswer_data();
    void connectionAfterAnswer();
    void capPerConnection_data();
    void capPerConnection();
    void capNoticeLeavesTheCloseToTheClient();
    void bodyFraming_data();
    void bodyFraming();
    void delay();
    void answersWaitForAClientThatDoesNotRead();
    void largeAnswerWaitsForTheClient_data();
    void largeAnswerWaitsForTheClient();
    void handshakeTimeout();
    void timeouts_data();
    void timeouts();
    void connectionCap();
    void requireClientCert();
    void programPrintsPortAndThumbprint();

private:
    SimulatorSettings baseSettings() const;
    std::unique_ptr<DeviceSimulator> startSimulator(const SimulatorSettings &settings);
    std::unique_ptr<DeviceSimulator> startSimulator();

    // This and the next three members are set up by initTestCase and shared by all tests. Later
    // tests add their own files below m_served but leave the first ones alone.
    TestHome m_home;
    ServerIdentity m_identity;
    QString m_served;
    QByteArray m_largePage;
};

void tst_DeviceSimulator::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(m_identity.loadOrCreate(m_home.homePath() + QStringLiteral("/server")),
             qPrintable(m_identity.errorString()));
    m_served = m_home.workPath() + QStringLiteral("/device");
    // About 68 KB in total. The numbers vary so that the page still fills more than one chunk
    // after gzip, which the gzip row in answers_data expects.
    for (int i = 0; i < 2000; ++i)
        m_largePage += "<param id=\"" + QByteArray::number(i * 7919 % 100003) + "\" value=\""
            + QByteArray::number(i * i) + "\"/>";
    QVERIFY(writeTestFile(m_served + QStringLiteral("/cgi/menu"), "<menu><item/></menu>"));
    QVERIFY(writeTestFile(m_served + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_1"), m_largePage));
    // The explicit length of 10 keeps the zero bytes, at which a plain C string would end.
    QVERIFY(writeTestFile(m_served + QStringLiteral("/en-US-IEC.bin"), QByteArray("LANG\0\0\x01><\n", 10)));
    // The file does exist, so the 400 expected for it must come from the check of the name and not
    // from a missing document.
    QVERIFY(writeTestFile(m_served + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_73..2"), "<unsafe/>"));
}

SimulatorSettings tst_DeviceSimulator::baseSettings() const
{
    SimulatorSettings settings;
    settings.directory = m_served;
    settings.certificate = m_identity.certificate();
    settings.key = m_identity.key();
    return settings;
}

std::unique_ptr<DeviceSimulator> tst_DeviceSimulator::startSimulator(const SimulatorSettings &settings)
{
    auto simulator = std::make_unique<DeviceSimulator>(settings);
    // A failed start is only logged and the simulator is returned anyway; the test then fails at
    // its first handshake, with the reason in the log above.
    if (!simulator->start())
        qWarning() << simulator->errorText();
    return simulator;
}

std::unique_ptr<DeviceSimulator> tst_DeviceSimulator::startSimulator()
{
    return startSimulator(baseSettings());
}

void tst_DeviceSimulator::answers_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    // An empty body stands for m_largePage, which keeps that page out of the rows.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("gzip");

    const QByteArray gzip = "Accept-Encoding: gzip\r\n";
    QTest::newRow("small document by length")
        << get("/cgi/menu") << 200 << QByteArray("<menu><item/></menu>") << false << false;
    QTest::newRow("large document chunked")
        << get("/cgi/parameterex?cmd=read&pmenu=1") << 200 << QByteArray() << true << false;
    QTest::newRow("gzip when accepted") << get("/cgi/parameterex?cmd=read&pmenu=1", gzip) << 200 << QByteArray() << true
                                        << true;
    // Sent gzip-encoded but by length, because the encoded bytes fit in one chunk; after decoding,
    // the zero bytes must still be there.
    QTest::newRow("binary unchanged") << get("/en-US-IEC.bin", gzip) << 200 << QByteArray("LANG\0\0\x01><\n", 10)
                                      << false << true;
    QTest::newRow("missing document") << get("/cgi/parameterex?cmd=read&pmenu=404") << 404
                                      << QByteArray("Cannot open document for: /cgi/parameterex?cmd=read&pmenu=404")
                                      << false << false;
    // Served from no capture: no crawl saves a name with "..".
    QTest::newRow("unsafe document name")
        << get("/cgi/parameterex?cmd=read&pmenu=73..2") << 400
        << QByteArray("Bad request: /cgi/parameterex?cmd=read&pmenu=73..2") << false << false;
    // The three body bytes have to be read and dropped, or they would be taken for the start of
    // the next request.
    QTest::newRow("post read like get") << QByteArray("POST /cgi/menu HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc") << 200
                                        << QByteArray("<menu><item/></menu>") << false << false;
    QTest::newRow("other method") << QByteArray("DELETE /cgi/menu HTTP/1.1\r\n\r\n") << 405
                                  << QByteArray("Method not allowed: DELETE") << false << false;
}

void tst_DeviceSimulator::answers()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, chunked);
    QFETCH(bool, gzip);

    const auto simulator = startSimulator();
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    client.socket.write(request);
    // The macro keeps the event loop running, which the client's readyRead handler needs to
    // collect anything at all.
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), 1, WaitMs);
    const Answer answer = client.answers().first();
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.body, body.isEmpty() ? m_largePage : body);
    QCOMPARE(answer.chunkSizes.size() > 1, chunked);
    QCOMPARE(answer.head.contains("Transfer-Encoding: chunked\r\n"), chunked);
    QCOMPARE(answer.head.contains("Content-Encoding: gzip\r\n"), gzip);
    QVERIFY(answer.head.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '));
    // Holds for the 400, 404 and 405 rows too: an error about one request does not end the
    // connection.
    QVERIFY(!answer.head.contains("Connection: close"));
}

void tst_DeviceSimulator::pipelinedInOrder()
{
    const auto simulator = startSimulator();
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    // Mixes chunked, fixed-length and missing documents, so a slip in the framing of one answer
    // would spoil those after it.
    const QList<QByteArray> targets = {"/cgi/parameterex?cmd=read&pmenu=1", "/cgi/menu", "/cgi/none", "/en-US-IEC.bin",
                                       "/cgi/parameterex?cmd=read&pmenu=1", "/cgi/menu"};
    QByteArray requests;
    for (const QByteArray &target : targets)
        requests += get(target, "Accept-Encoding: gzip\r\n");
    // Split mid-request: the reader must pick up where the bytes stop.
    client.socket.write(requests.left(100));
    // Both buffers have to be empty before the rest is written, or the two parts could travel
    // together and the split would test nothing. The first request is 90 bytes long, so the cut
    // falls after "GET /cgi/m" of the second.
    QTRY_VERIFY_WITH_TIMEOUT(client.socket.bytesToWrite() == 0 && client.socket.encryptedBytesToWrite() == 0, WaitMs);
    client.socket.write(requests.mid(100));
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), targets.size(), WaitMs);
    const QList<Answer> answers = client.answers();
    const QList<int> statuses = {200, 200, 404, 200, 200, 200};
    for (int i = 0; i < targets.size(); ++i)
        QCOMPARE(answers.at(i).status, statuses.at(i));
    QCOMPARE(answers.at(0).body, m_largePage);
    QCOMPARE(answers.at(1).body, QByteArray("<menu><item/></menu>"));
    QCOMPARE(answers.at(2).body, QByteArray("Cannot open document for: /cgi/none"));
    QCOMPARE(answers.at(3).body, QByteArray("LANG\0\0\x01><\n", 10));
    QCOMPARE(answers.at(4).body, m_largePage);
}

void tst_DeviceSimulator::manyPipelinedRequests()
{
    // More than the simulator reads ahead: the rest waits in the socket and must still be answered.
    const int count = 300;
    const auto simulator = startSimulator();
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    QByteArray requests;
    for (int i = 0; i < count; ++i)
        requests += get(i % 3 ? "/cgi/menu" : "/cgi/missing-" + QByteArray::number(i));
    client.socket.write(requests);
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), count, WaitMs);
    const QList<Answer> answers = client.answers();
    for (int i = 0; i < count; ++i) {
        const QByteArray expected = i % 3 ? QByteArray("<menu><item/></menu>")
                                          : "Cannot open document for: /cgi/missing-" + QByteArray::number(i);
        QCOMPARE(answers.at(i).body, expected);
    }
}

void tst_DeviceSimulator::cookieOncePerSession()
{
    const auto simulator = startSimulator();
    Client first(simulator->serverPort());
    QVERIFY(first.waitEncrypted());
    // Both requests leave together and neither carries a cookie. That the second answer sets none
    // shows that the session is remembered for the connection.
    first.socket.write(get("/cgi/menu") + get("/cgi/menu"));
    QTRY_COMPARE_WITH_TIMEOUT(first.answers().size(), 2, WaitMs);
    const QByteArray cookie = cookieOf(first.answers().at(0));
    QVERIFY(!cookie.isEmpty());
    QVERIFY(!first.answers().at(1).head.contains("Set-Cookie"));

    // A reconnecting client that sends its cookie stays in its session.
    Client again(simulator->serverPort());
    QVERIFY(again.waitEncrypted());
    again.socket.write(get("/cgi/menu", "Cookie: C0=" + cookie + "\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(again.answers().size(), 1, WaitMs);
    QVERIFY(!again.answers().at(0).head.contains("Set-Cookie"));

    Client stranger(simulator->serverPort());
    QVERIFY(stranger.waitEncrypted());
    // A cookie value the simulator never issued does not open a session under that value; the
    // client gets a new one, different from the first client's.
    stranger.socket.write(get("/cgi/menu", "Cookie: C0=unknown\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(stranger.answers().size(), 1, WaitMs);
    const QByteArray other = cookieOf(stranger.answers().at(0));
    QVERIFY(!other.isEmpty());
    QVERIFY(other != cookie);
}

void tst_DeviceSimulator::connectionAfterAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");

    QTest::newRow("HTTP/1.1 stays open") << get("/cgi/menu") << 200 << false;
    QTest::newRow("client asks to close") << get("/cgi/menu", "Connection: close\r\n") << 200 << true;
    QTest::newRow("HTTP/1.0 closes") << QByteArray("GET /cgi/menu HTTP/1.0\r\n\r\n") << 200 << true;
    QTest::newRow("HTTP/1.0 keep-alive") << QByteArray("GET /cgi/menu HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
                                         << 200 << false;
    // Bad requests: 400; a stream out of step is closed, a bad target alone is not.
    QTest::newRow("parent segment") << get("/../../etc/passwd") << 400 << false;
    QTest::newRow("parent segment in query") << get("/cgi/x?a=/../../../etc/passwd") << 400 << false;
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01 hello there\r\n\r\n") << 400 << true;
    QTest::newRow("absolute target") << QByteArray("GET http://other/cgi/menu HTTP/1.1\r\n\r\n") << 400 << true;
    QTest::newRow("header without colon") << QByteArray("GET /cgi/menu HTTP/1.1\r\nbroken\r\n\r\n") << 400 << true;
    QTest::newRow("request line too long") << get("/" + QByteArray(20000, 'a')) << 400 << true;
    // The line only ends with the request that connectionAfterAnswer appends, 200000 bytes later.
    QTest::newRow("endless request line") << QByteArray(200000, 'a') << 400 << true;
    QByteArray manyHeaders;
    // Many short lines, none of them long by itself.
    for (int i = 0; i < 1000; ++i)
        manyHeaders += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(40, 'x') + "\r\n";
    QTest::newRow("too many header lines") << get("/cgi/menu", manyHeaders) << 400 << true;
    QByteArray longHeaders;
    // The counterpart of the row above: only eight lines, but some 40 KB together.
    for (int i = 0; i < 8; ++i)
        longHeaders += "X-Long-" + QByteArray::number(i) + ": " + QByteArray(5000, 'x') + "\r\n";
    QTest::newRow("head too long") << get("/cgi/menu", longHeaders) << 400 << true;
    // Chunked request bodies are not accepted. The connection has to close because the end of such
    // a body is then unknown.
    QTest::newRow("chunked request body") << get("/cgi/menu", "Transfer-Encoding: chunked\r\n") << 400 << true;
    // Read by the first length, the body would be answered as a request of its own.
    const QByteArray body = get("/cgi/none");
    QTest::newRow("conflicting body lengths") << "POST /cgi/menu HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n"
            + body << 400 << true;
}

void tst_DeviceSimulator::connectionAfterAnswer()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);

    const auto simulator = startSimulator();
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    QSignalSpy disconnected(&client.socket, &QSslSocket::disconnected);
    // The extra menu request is the probe: on a connection that stays open it must be answered
    // with 200, on one that closes it must remain unanswered.
    client.socket.write(request + get("/cgi/menu"));
    QTRY_VERIFY_WITH_TIMEOUT(!client.answers().isEmpty(), WaitMs);
    QCOMPARE(client.answers().first().status, status);
    QCOMPARE(client.answers().first().head.contains("Connection: close\r\n"), closes);
    if (closes) {
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, WaitMs);
        // Counted only after the disconnect, when no second answer can still be on its way.
        QCOMPARE(client.answers().size(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), 2, WaitMs);
        QCOMPARE(client.answers().at(1).status, 200);
    }
}

void tst_DeviceSimulator::capPerConnection_data()
{
    QTest::addColumn<int>("closeAfter");
    QTest::addColumn<int>("dropAfter");
    QTest::addColumn<bool>("announced");

    // Each row sets one cap to 3 and the other to 0, which turns it off.
    QTest::newRow("closed with notice") << 3 << 0 << true;
    QTest::newRow("dropped") << 0 << 3 << false;
}

void tst_DeviceSimulator::capPerConnection()
{
    QFETCH(int, closeAfter);
    QFETCH(int, dropAfter);
    QFETCH(bool, announced);

    SimulatorSettings settings = baseSettings();
    settings.closeAfter = closeAfter;
    settings.dropAfter = dropAfter;
    // After the notice the simulator leaves the client time to close. This client never does, so
    // the short linger lets the simulator end the connection soon.
    settings.lingerMs = 100;
    const auto simulator = startSimulator(settings);
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    QSignalSpy disconnected(&client.socket, &QSslSocket::disconnected);
    client.socket.write(get("/cgi/menu").repeated(5));
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, WaitMs);
    const QList<Answer> answers = client.answers();
    QCOMPARE(answers.size(), 3);
    for (int i = 0; i < answers.size(); ++i) {
        QCOMPARE(answers.at(i).status, 200);
        // Of five requests three are answered. Only the third answer, index 2, may carry the
        // notice, and only under closeAfter; dropAfter ends the connection without a word.
        QCOMPARE(answers.at(i).head.contains("Connection: close\r\n"), announced && i == 2);
    }
}

void tst_DeviceSimulator::capNoticeLeavesTheCloseToTheClient()
{
    SimulatorSettings settings = baseSettings();
    settings.closeAfter = 3;
    // 100 seconds, longer than any wait in this test, so a disconnect seen here cannot come from
    // the linger time running out.
    settings.lingerMs = 10 * WaitMs;
    settings.headTimeoutMs = 100; // a head cut off behind the cap is not waited for
    const auto simulator = startSimulator(settings);
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    QSignalSpy disconnected(&client.socket, &QSslSocket::disconnected);
    client.socket.write(get("/cgi/menu").repeated(5) + "GET /cgi/menu HTTP/1.1\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), 3, WaitMs);
    // Requests sent before the notice was read are dropped, unanswered, and
    // do not reset the line under the answers.
    client.socket.write(get("/cgi/menu"));
    // Waits three times the head timeout of 100 ms, so a timer wrongly running for the cut-off
    // head would show as a disconnect.
    QVERIFY(!disconnected.wait(300));
    QCOMPARE(client.answers().size(), 3);
    // The client closes first, and the simulator must then release its side long before the linger
    // time is over.
    client.socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(connectionsOf(*simulator), 0, WaitMs);
}

void tst_DeviceSimulator::bodyFraming_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("gzip");

    QByteArray text;
    // Just over 1 MiB. The multiplication needs quint64 because the product outgrows 32 bits after
    // the first few values; the scattered results keep the gzip output large as well.
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += "<param id=\"" + QByteArray::number(i * 7919 % 100003) + "\" value=\""
            + QByteArray::number(quint64(i) * 2654435761U % 4294967291U) + "\"/>\n";
    const int chunk = HttpAnswer::ChunkSize;
    QTest::newRow("empty document") << QByteArray() << false;
    QTest::newRow("empty document encoded") << QByteArray() << true;
    // Exactly ChunkSize bytes still go out by length; the next row, one byte longer, becomes two
    // chunks of ChunkSize and 1.
    QTest::newRow("one chunk's worth") << QByteArray(chunk, 'a') << false;
    QTest::newRow("a byte over a chunk") << QByteArray(chunk + 1, 'a') << false;
    QTest::newRow("whole chunks") << text.left(3 * chunk) << false;
    // 160000 bytes that shrink to very little: the framing must follow the encoded size, not the
    // size of the file.
    QTest::newRow("large, under a chunk encoded") << QByteArray("<param/>").repeated(20000) << true;
    QTest::newRow("read in many pieces") << text << false;
    QTest::newRow("encoded in many pieces") << text << true;
}

// Bodies read and encoded piece by piece go out as framed whole: by length up
// to a chunk's worth of encoded bytes, else in chunks of that size.
void tst_DeviceSimulator::bodyFraming()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, gzip);

    // Each row overwrites the same file, so the simulator started afterwards serves the content of
    // that row.
    QVERIFY(writeTestFile(m_served + QStringLiteral("/cgi/framed"), content));
    const auto simulator = startSimulator();
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    // Twice: the second answer is made with what the connection kept from the first.
    client.socket.write(get("/cgi/framed", gzip ? "Accept-Encoding: gzip\r\n" : "").repeated(2));
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), 2, WaitMs);
    // Compressing the content in one go gives the reference. The piecewise encoder must produce
    // the very same bytes, not merely something that decodes to the same text.
    const QByteArray encoded = gzip ? gzipCompress(content) : content;
    QList<int> chunkSizes;
    // The size test sits in the loop condition, so a body of at most one chunk leaves the list
    // empty, which below means framed by length. Three whole chunks give three equal entries and
    // no empty one.
    for (int at = 0; encoded.size() > HttpAnswer::ChunkSize && at < encoded.size(); at += HttpAnswer::ChunkSize)
        chunkSizes.append(qMin(HttpAnswer::ChunkSize, encoded.size() - at));
    for (const Answer &answer : client.answers()) {
        QCOMPARE(answer.encoded, encoded);
        QCOMPARE(answer.body, content);
        QCOMPARE(answer.chunkSizes, chunkSizes);
        // Content-Length must appear exactly when the body is not chunked.
        QCOMPARE(answer.head.contains("Content-Length: " + QByteArray::number(encoded.size()) + "\r\n"),
                 chunkSizes.isEmpty());
    }
}

void tst_DeviceSimulator::delay()
{
    const int delayMs = 300;
    SimulatorSettings settings = baseSettings();
    settings.delayMs = delayMs;
    const auto simulator = startSimulator(settings);
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    QElapsedTimer timer;
    // Started before the write, so the measured time includes the whole delay and the lower bound
    // cannot fail through a late start.
    timer.start();
    client.socket.write(get("/cgi/menu") + get("/cgi/none"));
    QTRY_VERIFY_WITH_TIMEOUT(!client.answers().isEmpty(), WaitMs);
    QVERIFY(timer.elapsed() >= delayMs);
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), 2, WaitMs);
    QCOMPARE(client.answers().at(0).status, 200);
    QCOMPARE(client.answers().at(1).status, 404);

    // A later request waits from its own arrival.
    timer.restart();
    client.socket.write(get("/cgi/menu"));
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), 3, WaitMs);
    QVERIFY(timer.elapsed() >= delayMs);
}

void tst_DeviceSimulator::answersWaitForAClientThatDoesNotRead()
{
    SimulatorSettings settings = baseSettings();
    // Less than one large page of about 68 KB, so a single waiting answer can already pass the
    // bound.
    settings.maxUnsentBytes = 64 * 1024;
    const auto simulator = startSimulator(settings);
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    // Reading has to stop before the requests go out, or the first answers would be taken at once.
    client.setReading(false);
    // Far more than the system's buffers on the way take.
    const int count = 400;
    // 400 pages come to roughly 27 MB.
    client.socket.write(get("/cgi/parameterex?cmd=read&pmenu=1").repeated(count));
    // Waiting for the bound to be passed comes first: checked too early, the upper limit below
    // would hold simply because nothing had been written yet.
    QTRY_VERIFY_WITH_TIMEOUT(unsentBytesOf(*simulator) > settings.maxUnsentBytes, WaitMs);
    // The bound may be passed by the one answer written last.
    QVERIFY2(unsentBytesOf(*simulator) <= settings.maxUnsentBytes + 2 * m_largePage.size(),
             qPrintable(QString::number(unsentBytesOf(*simulator))));

    client.setReading(true);
    // Counts the closing chunks in the raw stream, as parsing some 27 MB again at each poll would
    // be slow. The page has no line breaks, so the pattern cannot occur inside it.
    QTRY_COMPARE_WITH_TIMEOUT(client.received.count("\r\n0\r\n\r\n"), count, WaitMs);
}

void tst_DeviceSimulator::largeAnswerWaitsForTheClient_data()
{
    QTest::addColumn<bool>("gzip");

    QTest::newRow("as stored") << false;
    QTest::newRow("gzip-encoded") << true;
}

// A document far larger than the bound is read as the client takes it,
// never held whole for the client.
void tst_DeviceSimulator::largeAnswerWaitsForTheClient()
{
    QFETCH(bool, gzip);

    // Random bytes: gzip keeps them as large, well beyond the system's buffers on the way.
    QByteArray content(8 << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run. fillRange counts 32-bit words, hence the
    // size divided by 4, which leaves no rest for 8 MiB.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
    QVERIFY(writeTestFile(m_served + QStringLiteral("/cgi/large"), content));
    SimulatorSettings settings = baseSettings();
    // One thirty-second of the document, so a simulator that loaded it whole for the client would
    // be far over the limit checked below.
    settings.maxUnsentBytes = 256 * 1024;
    const auto simulator = startSimulator(settings);
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    client.setReading(false);
    client.socket.write(get("/cgi/large", gzip ? "Accept-Encoding: gzip\r\n" : ""));
    QTRY_VERIFY_WITH_TIMEOUT(unsentBytesOf(*simulator) > settings.maxUnsentBytes, WaitMs);
    // The bound may be passed by the one piece written last.
    QVERIFY2(unsentBytesOf(*simulator) <= settings.maxUnsentBytes + 2 * HttpAnswer::PieceSize,
             qPrintable(QString::number(unsentBytesOf(*simulator))));

    client.setReading(true);
    QTRY_VERIFY_WITH_TIMEOUT(client.received.endsWith("\r\n0\r\n\r\n"), WaitMs);
    // Parsed once, after the end has arrived, and kept for both checks.
    const QList<Answer> answers = client.answers();
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().encoded, gzip ? gzipCompress(content) : content);
}

void tst_DeviceSimulator::handshakeTimeout()
{
    SimulatorSettings settings = baseSettings();
    settings.handshakeTimeoutMs = 200;
    const auto simulator = startSimulator(settings);
    // A plain TCP socket that connects but never starts TLS, so only the handshake timeout can end
    // the connection.
    QTcpSocket silent;
    QSignalSpy disconnected(&silent, &QTcpSocket::disconnected);
    silent.connectToHost(QHostAddress::LocalHost, simulator->serverPort());
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(connectionsOf(*simulator), 0, WaitMs);
}

void tst_DeviceSimulator::timeouts_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("headMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("trickle"); // a header line every 100 ms after what was sent
    QTest::addColumn<QList<int>>("statuses");

    // Rows take the default for the bound they do not test, so a disconnect within WaitMs points
    // to the lowered one.
    const int defaultIdle = SimulatorSettings().idleTimeoutMs;
    const int defaultHead = SimulatorSettings().headTimeoutMs;
    const QByteArray head = "GET /cgi/menu HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::newRow("idle after an answer") << 200 << defaultHead << 0 << get("/cgi/menu") << false << QList<int>{200};
    // The answer comes after 600 ms against an idle time of 200 ms, and must still arrive: a
    // connection that owes an answer is not idle.
    QTest::newRow("answer delayed past the idle time")
        << 200 << defaultHead << 600 << get("/cgi/menu") << false << QList<int>{200};
    // The head is complete here, so the missing seven body bytes fall under the idle time and not
    // the head timeout.
    QTest::newRow("body cut off") << 200 << defaultHead << 0
                                  << QByteArray("POST /cgi/menu HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc") << false
                                  << QList<int>();
    QTest::newRow("request line cut off")
        << defaultIdle << 200 << 0 << QByteArray("GET /cgi/me") << false << QList<int>();
    QTest::newRow("head cut off") << defaultIdle << 200 << 0 << head << false << QList<int>();
    // A line each 100 ms against a limit of 300 ms: the limit covers the head as a whole, and a
    // new line must not start it afresh.
    QTest::newRow("head trickling in") << defaultIdle << 300 << 0 << head << true << QList<int>();
    QTest::newRow("answered before a head cut off")
        << defaultIdle << 200 << 0 << get("/cgi/menu") + head << false << QList<int>{200};
}

// Each connection is closed by the bound lowered for it; the others keep their defaults.
void tst_DeviceSimulator::timeouts()
{
    QFETCH(int, idleMs);
    QFETCH(int, headMs);
    QFETCH(int, delayMs);
    QFETCH(QByteArray, sent);
    QFETCH(bool, trickle);
    QFETCH(QList<int>, statuses);

    SimulatorSettings settings = baseSettings();
    settings.idleTimeoutMs = idleMs;
    settings.headTimeoutMs = headMs;
    settings.delayMs = delayMs;
    const auto simulator = startSimulator(settings);
    Client client(simulator->serverPort());
    QVERIFY(client.waitEncrypted());
    QSignalSpy disconnected(&client.socket, &QSslSocket::disconnected);
    QTimer trickling;
    connect(&trickling, &QTimer::timeout, [&client] { client.socket.write("X-Slow: 1\r\n"); });
    // Stops the timer so that nothing is written to a closed socket while the test finishes.
    connect(&client.socket, &QSslSocket::disconnected, &trickling, &QTimer::stop);
    client.socket.write(sent);
    if (trickle)
        trickling.start(100);
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, WaitMs);
    QList<int> received;
    for (const Answer &answer : client.answers())
        received << answer.status;
    // An empty list means that the connection was closed without any answer, not even an error.
    QCOMPARE(received, statuses);
}

void tst_DeviceSimulator::connectionCap()
{
    SimulatorSettings settings = baseSettings();
    settings.maxConnections = 2;
    const auto simulator = startSimulator(settings);
    // Held by pointer so that this one connection can be closed in mid-test while the second stays
    // open.
    auto first = std::make_unique<Client>(simulator->serverPort());
    Client second(simulator->serverPort());
    QVERIFY(first->waitEncrypted());
    QVERIFY(second.waitEncrypted());

    Client refused(simulator->serverPort());
    QSignalSpy dropped(&refused.socket, &QSslSocket::disconnected);
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, WaitMs);
    // The connection is accepted by the system and then dropped before any handshake, so the
    // refused client sees a disconnect and never an encrypted line.
    QVERIFY(!refused.socket.isEncrypted());

    // A place given up is taken again.
    first.reset();
    // The simulator has to notice the close first; connecting earlier could find both places still
    // taken.
    QTRY_COMPARE_WITH_TIMEOUT(connectionsOf(*simulator), 1, WaitMs);
    Client later(simulator->serverPort());
    QVERIFY(later.waitEncrypted());
    later.socket.write(get("/cgi/menu"));
    QTRY_COMPARE_WITH_TIMEOUT(later.answers().size(), 1, WaitMs);
}

void tst_DeviceSimulator::requireClientCert()
{
    ServerIdentity clientIdentity;
    // Made in its own directory, so the client has a different key and certificate from the
    // server.
    QVERIFY(clientIdentity.loadOrCreate(m_home.homePath() + QStringLiteral("/client")));
    SimulatorSettings settings = baseSettings();
    settings.requireClientCert = true;
    const auto simulator = startSimulator(settings);

    Client anonymous(simulator->serverPort());
    QSignalSpy dropped(&anonymous.socket, &QSslSocket::disconnected);
    // Written before the handshake is over; the socket holds the request back until the line is
    // encrypted.
    anonymous.socket.write(get("/cgi/menu"));
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, WaitMs);
    // Checks the disconnect and the missing answer, not the encrypted state: under TLS 1.3 a
    // client can finish its side of the handshake before the server turns it away.
    QVERIFY(anonymous.answers().isEmpty());

    Client known(simulator->serverPort(), &clientIdentity);
    QVERIFY(known.waitEncrypted());
    known.socket.write(get("/cgi/menu"));
    QTRY_COMPARE_WITH_TIMEOUT(known.answers().size(), 1, WaitMs);
    QCOMPARE(known.answers().first().status, 200);
}

void tst_DeviceSimulator::programPrintsPortAndThumbprint()
{
    QProcess program;
    // Error output goes straight to the test log, which leaves standard output for the two lines
    // read below.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TAVI_BIN_DIR "/devicesim"), {m_served});
    QVERIFY(program.waitForStarted(WaitMs));
    // Waits until both lines are there. peek leaves the bytes in place, so the two readLine calls
    // still find them.
    QTRY_VERIFY_WITH_TIMEOUT(
        program.canReadLine() && program.bytesAvailable() > 0 && program.peek(4096).count('\n') >= 2, WaitMs);
    const QByteArray portLine = program.readLine().trimmed();
    const QByteArray thumbprintLine = program.readLine().trimmed();
    QVERIFY2(portLine.startsWith("port "), portLine);
    QVERIFY2(thumbprintLine.startsWith("thumbprint "), thumbprintLine);
    // The number follows the five characters of "port ". Text that is no number converts to 0 and
    // fails the next check.
    const quint16 port = quint16(portLine.mid(5).toUInt());
    QVERIFY(port != 0);

    Client client(port);
    QVERIFY(client.waitEncrypted());
    // The printed thumbprint has to be that of the certificate really presented in the handshake.
    // It starts after the 11 characters of "thumbprint ".
    QCOMPARE(Thumbprint::of(client.socket.peerCertificate()), QString::fromLatin1(thumbprintLine.mid(11)));
    QCOMPARE(QString::fromLatin1(thumbprintLine.mid(11)), QString::fromLatin1(thumbprintLine.mid(11)).toUpper());
    // 40 hexadecimal digits are 20 bytes, the length of a SHA-1 digest.
    QCOMPARE(thumbprintLine.mid(11).size(), 40);
    client.socket.write(get("/cgi/menu"));
    QTRY_COMPARE_WITH_TIMEOUT(client.answers().size(), 1, WaitMs);
    QCOMPARE(client.answers().first().body, QByteArray("<menu><item/></menu>"));

    program.kill();
    // The process must have ended before the QProcess object goes out of scope, since destroying
    // it with the program still running would only kill it there.
    QVERIFY(program.waitForFinished(WaitMs));
    // Its own pair lives in the per-user directory, never in the served one.
    QVERIFY(QFile::exists(m_home.homePath() + QStringLiteral("/.tavi/devicesim/server.key")));
    QVERIFY(!QDir(m_served).entryList().contains(QStringLiteral("server.key")));
}

QTEST_GUILESS_MAIN(tst_DeviceSimulator)
#include "tst_DeviceSimulator.moc"
