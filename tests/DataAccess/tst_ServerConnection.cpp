/*
 * Drives the one ServerConnection instance against a local TLS server and checks what requesters
 * get back, in which order and over which connection. Requests go from a Client through the
 * connection to m_server, which records them and answers as told; the answers return through
 * replyData into the Client's list. The connection outlives the single test, so cleanup() returns
 * it to the host "demo" and its default limits before the next one starts. Most tests begin with
 * connectReady(), which accepts the server's certificate, and many make the server hold its
 * answers so that requests stay in flight until released or dropped.
 */
#include "DataAccess/DataRequester.h"
#include "DataAccess/ServerConnection.h"
#include "DataAccess/ServerConnectionPrivate.h"

#include "TestDeviceServer.h"
#include "TestHome.h"
#include "TestLogRecorder.h"
#include "TestSelfSignedPair.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <memory>

using Answer = TestDeviceServer::Answer;

// One answer seen by a requester.
struct Reply
{
    QString url;
    int error;
    QByteArray data;
};

// Goes through QVector because its constructor fills a list with count copies of one value, as in
// repeated(3, e) giving {e, e, e}.
QList<int> repeated(int count, int error)
{
    return QVector<int>(count, error).toList();
}

// A requester that records its answers.
class Client : public DataRequester
{
public:
    // The recording slot is connected in the constructor, so it runs before slots a test adds
    // later to the same signal. Such a slot already finds the current answer in replies.
    Client()
    {
        connect(this, &DataRequester::replyData, this,
                [this](const QByteArray &data, const QByteArray &, const QString &url, int error) {
                    // Kept in order of arrival, refusals included, so tests can compare whole
                    // lists. The second byte array of the signal is dropped.
                    replies.append({url, error, data});
                });
    }

    QList<int> errors() const
    {
        QList<int> list;
        for (const Reply &reply : replies)
            list.append(reply.error);
        return list;
    }

    QStringList urls() const
    {
        QStringList list;
        for (const Reply &reply : replies)
            list.append(reply.url);
        return list;
    }

    QList<Reply> replies;
};

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test. A slot ending in _data supplies the rows for the test of the same name.
class tst_ServerConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void directories();
    void handshakeSignalsAndClientCertificate();
    void sixRequestsWhileReady();
    void inFlightBound_data();
    void inFlightBound();
    void requestWaitsForCertificate_data();
    void requestWaitsForCertificate();
    void duplicateRefusedOnlyWhileQueued();
    void demoMakesNoConnection();
    void hostStrings_data();
    void hostStrings();
    void invalidPortMakesNoConnection();
    void droppedConnectionLosesRequestsInFlight();
    void answersBeforeDropAreDelivered();
    void setHostAnswersQueuedRequests();
    void requestWithoutRequesterIgnored();
    void resendFromLostAnswerWaitsForNewConnection();
    void reconnectBackOff();
    void reconnectDelays_data();
    void reconnectDelays();
    void sessionResumedOnlyWithTrustedDevice_data();
    void sessionResumedOnlyWithTrustedDevice();
    void noSessionOfferedWhereNeverResumed();
    void answerSizeBound_data();
    void answerSizeBound();
    void destroyedRequesterIsForgotten();
    void refusedUrlHoldsNoPlace();
    void nothingWrittenAfterConnectionClose_data();
    void nothingWrittenAfterConnectionClose();
    void progressRelayed();
    void lastSocketErrorKept();
    void slowReplyIsLogged();

private:
    QSslSocket *socket() const;
    QTimer *reconnectTimer() const;
    void connectReady();
    void answerOne();
    void recordReconnectDelays(QList<int> *delays);
    quint16 closedPort() const;

    TestHome m_home;
    TestDeviceServer m_server;
    std::unique_ptr<TestSelfSignedPair> m_clientPair;
    // Shared by all tests and not owned here. A setting changed by a test stays in force until
    // cleanup() or the test itself puts it back.
    ServerConnection *m_connection = nullptr;
    // Receiver of the lambdas connected to the long-lived connection and socket. Destroying it
    // disconnects them, so none can fire in a later test.
    std::unique_ptr<QObject> m_context;
};

void tst_ServerConnection::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(m_server.start(), qPrintable(m_server.startError()));
    m_clientPair.reset(new TestSelfSignedPair(QStringLiteral("tavi-test-client")));
    QVERIFY2(m_clientPair->isValid(), qPrintable(m_clientPair->errorString()));
    m_connection = ServerConnection::instance();
    // A second call must hand out the same object, since requesters and tests have to share one
    // connection.
    QCOMPARE(ServerConnection::instance(), m_connection);
    // Set once, before the first real host, so that the handshakes of the tests can present it.
    // cleanup() leaves it in place.
    m_connection->setClientCert(m_clientPair->certificate(), m_clientPair->key());
}

void tst_ServerConnection::init()
{
    m_context.reset(new QObject);
}

void tst_ServerConnection::cleanup()
{
    // Goes first: the lambdas hold references and pointers to locals of the test that has just
    // returned, and the setHost() below changes the socket state, which would call them.
    m_context.reset();
    m_connection->setMaxInFlight(ServerConnection::MaxInFlight);
    m_connection->setReconnectWait(0);
    // Ends the connection to the test server by naming a host for which none is made. The wait
    // below lets the socket finish closing before the timer is stopped and the server's records
    // are cleared.
    m_connection->setHost(QStringLiteral("demo"));
    QTRY_COMPARE(socket()->state(), QAbstractSocket::UnconnectedState);
    // A reconnection still armed from the finished test would otherwise run into the next one.
    reconnectTimer()->stop();
    m_server.dropConnections();
    m_server.clearAnswers();
    m_server.clearReceived();
}

QSslSocket *tst_ServerConnection::socket() const
{
    // Reaches into the private part, because the tests need the raw socket state and its TLS
    // signals, which they watch directly.
    return m_connection->d_func()->socket;
}

QTimer *tst_ServerConnection::reconnectTimer() const
{
    // Gives tests the delay that was armed and lets them cut it short with start(0).
    return m_connection->d_func()->reconnectTimer;
}

// Connects to the test server and accepts its certificate, as the crawler does.
void tst_ServerConnection::connectReady()
{
    // The certificate is accepted from within the signal. Without this isConnected() would stay
    // false even after a completed handshake, as requestWaitsForCertificate() shows.
    connect(m_connection, &ServerConnection::untrustedCert, m_context.get(),
            [this](const QSslCertificate &cert) { m_connection->trustCertificate(cert); });
    m_connection->setHost(m_server.hostAndPort());
    QTRY_VERIFY_WITH_TIMEOUT(m_connection->isConnected(), 10000);
}

// Makes the current connection one that has delivered an answer. The reconnection tests rely on
// this, since only after such a connection is the next delay free of back-off.
void tst_ServerConnection::answerOne()
{
    Client client;
    client.requestMenu();
    QTRY_COMPARE_WITH_TIMEOUT(client.replies.size(), 1, 10000);
    QCOMPARE(client.replies.at(0).error, int(ServerConnection::ALL_OK));
}

// The delay the reconnection is armed with, each time the socket is unconnected.
void tst_ServerConnection::recordReconnectDelays(QList<int> *delays)
{
    // Reads the interval and not the remaining time, so the figure does not depend on how far the
    // timer has run. The list is a local of the caller and has to live until m_context is reset or
    // the test returns.
    connect(socket(), &QSslSocket::stateChanged, m_context.get(), [this, delays](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            *delays << reconnectTimer()->interval();
    });
}

quint16 tst_ServerConnection::closedPort() const
{
    // Listening without a port number makes the system pick a free one. The probe closes on
    // return, so the number names a port where nothing listens, good for a refused connection or
    // for a server started right after.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

void tst_ServerConnection::directories()
{
    QCOMPARE(m_connection->appHomeDir(), m_home.homePath() + QStringLiteral("/.tavi"));
    QSignalSpy homeChanged(m_connection, &ServerConnection::appHomeDirChanged);
    m_connection->setProperty("appHomeDir", m_home.workPath());
    // The same value again must not emit a second signal, hence the count of one below.
    m_connection->setProperty("appHomeDir", m_home.workPath());
    QCOMPARE(homeChanged.count(), 1);
    QCOMPARE(m_connection->property("appHomeDir").toString(), m_home.workPath());
    m_connection->setAppHomeDir(QString());

    // The path is cleaned because the directory is found by going up from the executable, and the
    // uncleaned string would still hold "/../".
    QCOMPARE(m_connection->appDataDir(),
             QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tavi")));
    // The variable takes effect on the next read, although the directory was already asked for
    // above, so the value is not fixed at first use. It is unset again to keep later tests on the
    // default.
    qputenv("TAVI_DATA_DIR", m_home.workPath().toLocal8Bit());
    QCOMPARE(m_connection->property("appDataDir").toString(), m_home.workPath());
    qunsetenv("TAVI_DATA_DIR");
    QCOMPARE(m_connection->tempDir(), QDir::tempPath());
    QCOMPARE(m_connection->property("localOnly").toBool(), false);
}

void tst_ServerConnection::handshakeSignalsAndClientCertificate()
{
    // The spies have to exist before connectReady(), as the signals they count are emitted during
    // the handshake.
    QSignalSpy certChanged(m_connection, &ServerConnection::serverCertChanged);
    QSignalSpy addressChanged(m_connection, &ServerConnection::localAddressChanged);
    QSignalSpy untrusted(m_connection, &ServerConnection::untrustedCert);
    connectReady();
    QCOMPARE(untrusted.count(), 1);
    QCOMPARE(untrusted.at(0).at(0).value<QSslCertificate>(), m_server.certificate());
    QCOMPARE(certChanged.count(), 1);
    QCOMPARE(certChanged.at(0).at(0).value<QSslCertificate>(), m_server.certificate());
    QCOMPARE(addressChanged.count(), 1);
    QCOMPARE(addressChanged.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_connection->localAddress(), QStringLiteral("127.0.0.1"));

    // The server notes the client certificate with each request it receives, so one request must
    // go through before it can be compared.
    Client client;
    client.requestMenu();
    QTRY_COMPARE(client.replies.size(), 1);
    QCOMPARE(client.replies.at(0).error, int(ServerConnection::ALL_OK));
    QCOMPARE(m_server.received().at(0).clientCertificate, m_clientPair->certificate());
}

void tst_ServerConnection::sixRequestsWhileReady()
{
    connectReady();
    // The third field holds the answer back until releaseHeld(), which keeps the requests in
    // flight for as long as the test needs.
    m_server.setDefaultAnswer({TestDeviceServer::response(200, "x"), 0, true, false});
    Client client;
    const QStringList urls{"/1", "/2", "/3", "/4", "/5", "/6"};
    for (const QString &url : urls)
        client.requestURL(url);
    // Of six requests five are written at once and "/6" stays queued. None of the five had an
    // answer before it, which shows that they were sent without waiting for one another.
    QTRY_COMPARE(m_server.received().size(), 5);
    for (const TestDeviceServer::Request &request : m_server.received())
        QCOMPARE(request.answeredBefore, 0);

    // One answer frees one place, so "/6" arrives with exactly one answer given before it, while
    // the client has heard only about "/1".
    m_server.releaseHeld(1);
    QTRY_COMPARE(m_server.received().size(), 6);
    QCOMPARE(m_server.received().at(5).target, QByteArray("/6"));
    QCOMPARE(m_server.received().at(5).answeredBefore, 1);
    QCOMPARE(client.urls(), QStringList{"/1"});

    m_server.releaseHeld();
    QTRY_COMPARE(client.replies.size(), 6);
    // The answers must reach the requester in the order of the requests, including the one that
    // waited.
    QCOMPARE(client.urls(), urls);
    QCOMPARE(client.errors(), repeated(6, ServerConnection::ALL_OK));
}

void tst_ServerConnection::inFlightBound_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("inFlight");
    QTest::newRow("one at a time") << 1 << 1;
    QTest::newRow("three") << 3 << 3;
    // A bound above the limit is cut down to it: 9 is asked for, and maxInFlight() then returns
    // MaxInFlight.
    QTest::newRow("above the most, the most") << 9 << int(ServerConnection::MaxInFlight);
}

void tst_ServerConnection::inFlightBound()
{
    QFETCH(int, bound);
    QFETCH(int, inFlight);
    m_connection->setMaxInFlight(bound);
    QCOMPARE(m_connection->maxInFlight(), inFlight);
    connectReady();
    m_server.setDefaultAnswer({TestDeviceServer::response(200, "x"), 0, true, false});
    Client client;
    // Sends one more than the bound, hence the <=. With a bound of 3 the requests are /0 to /3;
    // three arrive and /3 waits for the first release.
    for (int i = 0; i <= inFlight; ++i)
        client.requestURL(QStringLiteral("/%1").arg(i));
    QTRY_COMPARE(m_server.received().size(), inFlight);
    // With the places used up the connection reports that it cannot be written to, though it is
    // still connected.
    QVERIFY(!m_connection->isWritable());
    m_server.releaseHeld(1);
    QTRY_COMPARE(m_server.received().size(), inFlight + 1);
    QCOMPARE(m_server.received().last().answeredBefore, 1);
    m_server.releaseHeld();
    QTRY_COMPARE(client.replies.size(), inFlight + 1);
}

void tst_ServerConnection::requestWaitsForCertificate_data()
{
    QTest::addColumn<bool>("duringHandshake");
    QTest::newRow("accepted during the handshake") << true;
    QTest::newRow("accepted after the handshake") << false;
}

void tst_ServerConnection::requestWaitsForCertificate()
{
    QFETCH(bool, duringHandshake);
    QSslCertificate offered;
    // Keeps the certificate for a later decision and accepts it here only in the first row, so
    // both moments of acceptance run through the same code.
    connect(m_connection, &ServerConnection::untrustedCert, m_context.get(), [&](const QSslCertificate &cert) {
        offered = cert;
        if (duringHandshake)
            m_connection->trustCertificate(cert);
    });
    QSignalSpy encrypted(socket(), &QSslSocket::encrypted);
    m_connection->setHost(m_server.hostAndPort());
    Client client;
    // Requested before the handshake has finished, so it has to be queued and survive until the
    // certificate is accepted.
    client.requestMenu();
    QVERIFY(encrypted.wait(10000));

    if (!duringHandshake) {
        QSignalSpy received(&m_server, &TestDeviceServer::requestReceived);
        // An encrypted socket is not enough: for 300 ms nothing may reach the server while the
        // certificate is undecided.
        QVERIFY(!received.wait(300));
        QVERIFY(!m_connection->isConnected());
        // Accepting a certificate other than the offered one, here a null one, must not open the
        // connection.
        m_connection->trustCertificate(QSslCertificate());
        QVERIFY(!m_connection->isConnected());
        QSignalSpy stateChanged(m_connection, &ServerConnection::connectionStateChanged);
        m_connection->trustCertificate(offered);
        // Checked without waiting, so the state must change within the trustCertificate() call
        // itself, and once only.
        QCOMPARE(stateChanged.count(), 1);
    }
    QVERIFY(m_connection->isConnected());
    QTRY_COMPARE(client.replies.size(), 1);
    QCOMPARE(client.replies.at(0).error, int(ServerConnection::ALL_OK));
    // A single target shows that the waiting request was sent once, not repeated when the
    // certificate was accepted.
    QCOMPARE(m_server.receivedTargets(), QByteArrayList{"/cgi/menu"});
}

void tst_ServerConnection::duplicateRefusedOnlyWhileQueued()
{
    connectReady();
    m_server.setDefaultAnswer({TestDeviceServer::response(200), 0, true, false});
    Client client;
    // Five equal requests go in flight and the sixth is queued. None is refused, because a request
    // already sent does not count as a duplicate.
    for (int i = 0; i < 6; ++i)
        client.requestMenu();
    QCOMPARE(client.replies.size(), 0);
    QTest::ignoreMessage(QtDebugMsg, "request already queued /cgi/menu");
    // The seventh meets its equal in the queue and is refused at once, within the call, with an
    // error and no data.
    client.requestMenu();
    QCOMPARE(client.replies.size(), 1);
    QCOMPARE(client.replies.at(0).error, int(ServerConnection::ErrorAlreadyQueued));
    QVERIFY(client.replies.at(0).data.isEmpty());

    // The same URL from another requester is accepted, so duplicates are judged per requester and
    // not by URL alone.
    Client other;
    other.requestMenu();
    QCOMPARE(other.replies.size(), 0);

    QTRY_COMPARE(m_server.received().size(), 5);
    // Changed before the release, so the two requests still queued are answered on arrival and not
    // held as well.
    m_server.setDefaultAnswer({TestDeviceServer::response(200)});
    m_server.releaseHeld();
    // Seven replies are one refusal and six answers. The server also counts seven, but those are
    // the six of this client and one of the other.
    QTRY_COMPARE(client.replies.size(), 7);
    QTRY_COMPARE(other.replies.size(), 1);
    QCOMPARE(m_server.received().size(), 7);
}

void tst_ServerConnection::demoMakesNoConnection()
{
    connectReady();
    // Taken as a baseline, since the server's count runs on across tests.
    const int connections = m_server.connectionCount();
    QSignalSpy serverChanged(m_connection, &ServerConnection::serverChanged);
    QVERIFY(m_connection->setProperty("host", QStringLiteral("demo")));
    QCOMPARE(serverChanged.count(), 1);
    QCOMPARE(m_connection->host(), QStringLiteral("demo"));
    QCOMPARE(m_connection->localOnly(), false);
    QCOMPARE(socket()->state(), QAbstractSocket::UnconnectedState);
    // The disconnect may have armed the timer. Waiting until it is no longer active gives a
    // reconnection its chance, so the checks that follow would notice one.
    QTRY_VERIFY(!reconnectTimer()->isActive());
    QCOMPARE(socket()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_server.connectionCount(), connections);
    QVERIFY(!m_connection->isConnected());
}

void tst_ServerConnection::hostStrings_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("record");
    QTest::newRow("address and port") << QString() << QString();
    QTest::newRow("https scheme") << QStringLiteral("https://") << QString();
    QTest::newRow("http scheme still uses TLS")
        << QStringLiteral("http://") << QStringLiteral("Only Https is supported!!");
}

void tst_ServerConnection::hostStrings()
{
    QFETCH(QString, prefix);
    QFETCH(QString, record);
    // Besides silencing the record, ignoreMessage() fails the test if the message does not appear.
    if (!record.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(record));
    connect(m_connection, &ServerConnection::untrustedCert, m_context.get(),
            [this](const QSslCertificate &cert) { m_connection->trustCertificate(cert); });
    m_connection->setHost(prefix + m_server.hostAndPort());
    QCOMPARE(m_connection->host(), QStringLiteral("https://") + m_server.hostAndPort());

    Client client;
    client.requestMenu();
    QTRY_COMPARE_WITH_TIMEOUT(client.replies.size(), 1, 10000);
    QCOMPARE(client.replies.at(0).error, int(ServerConnection::ALL_OK));
    // The server is shown address and port without the scheme.
    QCOMPARE(m_server.received().at(0).host, m_server.hostAndPort().toLatin1());
}

void tst_ServerConnection::invalidPortMakesNoConnection()
{
    QTest::ignoreMessage(QtDebugMsg, "Invalid port, not connecting to 127.0.0.1:99999");
    QSignalSpy stateChanged(m_connection, &ServerConnection::connectionStateChanged);
    // 99999 lies above 65535, the highest TCP port. The host is turned down before the socket is
    // touched, so there is neither a state change nor an armed timer.
    m_connection->setHost(QStringLiteral("127.0.0.1:99999"));
    QCOMPARE(socket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!reconnectTimer()->isActive());
    QCOMPARE(stateChanged.count(), 0);
}

void tst_ServerConnection::droppedConnectionLosesRequestsInFlight()
{
    connectReady();
    m_server.setDefaultAnswer({TestDeviceServer::response(200), 0, true, false});
    Client client;
    client.requestURL(QStringLiteral("/a"));
    client.requestURL(QStringLiteral("/b"));
    client.requestURL(QStringLiteral("/c"));
    // All three must have reached the server before the drop, or the test would be about queued
    // requests and not about those in flight.
    QTRY_COMPARE(m_server.received().size(), 3);

    // Set before the drop, so the requests made after it are answered at once on the new
    // connection.
    m_server.setDefaultAnswer({TestDeviceServer::response(200), 0, false, false});
    m_server.dropConnections();
    QTRY_COMPARE(client.replies.size(), 3);
    QCOMPARE(client.urls(), (QStringList{"/a", "/b", "/c"}));
    QCOMPARE(client.errors(), repeated(3, ServerConnection::ErrorLostResponse));

    client.requestURL(QStringLiteral("/d"));
    client.requestURL(QStringLiteral("/e"));
    QTRY_COMPARE_WITH_TIMEOUT(client.replies.size(), 5, 10000);
    QCOMPARE(client.urls().mid(3), (QStringList{"/d", "/e"}));
    QCOMPARE(client.errors().mid(3), repeated(2, ServerConnection::ALL_OK));
    // Index 3 is "/d", the first request after the drop. A connection number just one higher shows
    // that a single reconnection was enough.
    QCOMPARE(m_server.received().at(3).connection, m_server.received().at(0).connection + 1);
}

void tst_ServerConnection::answersBeforeDropAreDelivered()
{
    connectReady();
    // The fourth field makes the server drop the connection when "/b" comes. "/a" has been
    // answered by then and must still be delivered, while "/b" and "/c" are reported lost.
    m_server.setAnswer("/b", {QByteArray(), 0, false, true});
    Client client;
    client.requestURL(QStringLiteral("/a"));
    client.requestURL(QStringLiteral("/b"));
    client.requestURL(QStringLiteral("/c"));
    QTRY_COMPARE(client.replies.size(), 3);
    QCOMPARE(client.urls(), (QStringList{"/a", "/b", "/c"}));
    QCOMPARE(client.errors(),
             (QList<int>{ServerConnection::ALL_OK, ServerConnection::ErrorLostResponse,
                         ServerConnection::ErrorLostResponse}));
}

void tst_ServerConnection::setHostAnswersQueuedRequests()
{
    // No server is connected at this point, so the three requests stay in the queue.
    Client client;
    client.requestStatus(true);
    // Differs from the status request above by its missing query, so it is no duplicate.
    client.requestURL(QStringLiteral("/cgi/status"));
    client.requestLogin(QStringLiteral("u"), QStringLiteral("secret"));
    QCOMPARE(client.replies.size(), 0);

    // Created after the requests, so it records only what setHost() logs.
    TestLogRecorder log;
    m_connection->setHost(QStringLiteral("demo"));
    QCOMPARE(
        client.urls(),
        (QStringList{"/cgi/status?isActive=true", "/cgi/status", "/cgi/rbac/hmilogin?username=u&password=secret"}));
    // Checked right after setHost(), which therefore answers the queue before it returns and in
    // the order of the requests.
    QCOMPARE(client.errors(), repeated(3, ServerConnection::ErrorLostResponse));
    // Three requests are answered but two are logged: the plain /cgi/status leaves no record. The
    // password is masked in the log, while the requester gets its URL back unchanged.
    QCOMPARE(
        log.matching(QStringLiteral("removing")),
        (QStringList{"removing /cgi/status?isActive=true", "removing /cgi/rbac/hmilogin?username=u&password=***"}));
}

void tst_ServerConnection::requestWithoutRequesterIgnored()
{
    connectReady();
    QTest::ignoreMessage(QtDebugMsg, "Nowhere to sent the response -> no request /cgi/menu");
    m_connection->get(nullptr, QStringLiteral("/cgi/menu"));
    QTest::ignoreMessage(QtDebugMsg, "Nowhere to sent the response -> no request /cgi/upload");
    m_connection->post(nullptr, QStringLiteral("/cgi/upload"), "data");
    Client client;
    // Serves as a marker: it is made last, so once it is answered the two requests without a
    // requester would have shown up in the server's list too.
    client.requestFbNames();
    QTRY_COMPARE(client.replies.size(), 1);
    QCOMPARE(m_server.receivedTargets(), QByteArrayList{"/cgi/fbnames"});
}

void tst_ServerConnection::resendFromLostAnswerWaitsForNewConnection()
{
    connectReady();
    m_server.setDefaultAnswer({TestDeviceServer::response(200), 0, true, false});
    Client blocker;
    // Takes the five places, so the client's request below remains queued when the host is set.
    for (int i = 0; i < 5; ++i)
        blocker.requestURL(QStringLiteral("/busy%1").arg(i));
    Client client;
    // Re-send every lost answer, as the crawler does; bounded so a fault cannot hang the test.
    connect(&client, &DataRequester::replyData, &client,
            [&client](const QByteArray &, const QByteArray &, const QString &url, int error) {
                if (error == ServerConnection::ErrorLostResponse && client.replies.size() < 10)
                    client.requestURL(url);
            });
    client.requestMenu();
    QTRY_COMPARE(m_server.received().size(), 5);

    m_server.setDefaultAnswer({TestDeviceServer::response(200), 0, false, false});
    // Naming the same host again still ends the connection and reports the waiting requests as
    // lost, which runs the re-sending slot inside this call.
    m_connection->setHost(m_server.hostAndPort());
    // Exactly one loss: the request re-sent from the slot must not be swept away by the same
    // clearing. If it were, the list would grow until the limit of 10 stops it.
    QCOMPARE(client.errors(), QList<int>{ServerConnection::ErrorLostResponse});
    QTRY_COMPARE_WITH_TIMEOUT(client.replies.size(), 2, 10000);
    QCOMPARE(client.errors(), (QList<int>{ServerConnection::ErrorLostResponse, ServerConnection::ALL_OK}));
    QCOMPARE(m_server.receivedTargets().last(), QByteArray("/cgi/menu"));
}

void tst_ServerConnection::reconnectBackOff()
{
    connectReady();
    // Delivers an answer first, so the delay after leaving this server is 0 and the back-off
    // starts fresh.
    answerOne();
    QList<int> delays;
    recordReconnectDelays(&delays);
    m_connection->setHost(QStringLiteral("127.0.0.1:%1").arg(closedPort()));
    // From 500 on each delay is one and a half times the last, with fractions cut off: 750, 1125,
    // 1687. The next would be 2530 and is held at 2000, which the repeated last value confirms.
    const QList<int> expected{0, 500, 750, 1125, 1687, 2000, 2000};
    // Each pass waits for one more failed attempt. Restarting the timer with 0 also overwrites its
    // interval, so the growth checked below cannot come from reading the interval back.
    while (delays.size() < expected.size()) {
        const int seen = delays.size();
        QTRY_VERIFY_WITH_TIMEOUT(delays.size() > seen, 10000);
        QVERIFY(reconnectTimer()->isSingleShot());
        // Not waited for: only the delay each attempt is armed with counts here.
        if (reconnectTimer()->isActive())
            reconnectTimer()->start(0);
    }
    QCOMPARE(delays, expected);
}

void tst_ServerConnection::reconnectDelays_data()
{
    QTest::addColumn<int>("wait");
    QTest::addColumn<QList<bool>>("answered");
    QTest::addColumn<QList<int>>("delays");

    // After a connection that delivered answers the next is made at once; one
    // that delivered none is a failed attempt, however it ended.
    QTest::newRow("answers, then none") << 0 << QList<bool>{true, false, false, true} << QList<int>{0, 500, 750, 0};
    // After a connection that answered, the next waits as asked; failed
    // attempts keep their back-off.
    QTest::newRow("a wait asked for") << 300 << QList<bool>{true, false} << QList<int>{300, 500};
}

void tst_ServerConnection::reconnectDelays()
{
    QFETCH(int, wait);
    QFETCH(QList<bool>, answered);
    QFETCH(QList<int>, delays);

    // Set before connecting, so it already applies when the first connection is dropped. cleanup()
    // sets it back to 0.
    m_connection->setReconnectWait(wait);
    connectReady();
    QList<int> seenDelays;
    recordReconnectDelays(&seenDelays);
    // One pass per connection. In the first row the answered one gives 0, the two silent ones 500
    // and 750, and the last, having answered, brings the delay back to 0.
    for (bool answer : answered) {
        if (answer)
            answerOne();
        // Noted before the drop, so that the wait below cannot miss a delay recorded early.
        const int seen = seenDelays.size();
        m_server.dropConnections();
        QTRY_VERIFY_WITH_TIMEOUT(seenDelays.size() > seen, 10000);
        // The next pass needs a live connection, either to get an answer over it or to have one to
        // drop.
        QTRY_VERIFY_WITH_TIMEOUT(m_connection->isConnected(), 10000);
    }
    QCOMPARE(seenDelays, delays);
}

void tst_ServerConnection::sessionResumedOnlyWithTrustedDevice_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("trusted device: resumed") << true;
    QTest::newRow("device not trusted: full handshake") << false;
}

void tst_ServerConnection::sessionResumedOnlyWithTrustedDevice()
{
    QFETCH(bool, trusted);
    const quint16 port = closedPort();
    TestSelfSignedPair pair(QStringLiteral("127.0.0.1"));
    QVERIFY2(pair.isValid(), qPrintable(pair.errorString()));
    // openssl's own server keeps its sessions across connections, as devices do.
    QProcess server;
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("-cert"), pair.certificatePath(), QStringLiteral("-key"), pair.keyPath()});
    QByteArray output;
    connect(&server, &QProcess::readyReadStandardOutput, m_context.get(),
            [&] { output += server.readAllStandardOutput(); });
    // openssl prints ACCEPT once it is listening. Connecting earlier could be refused and would
    // bring the back-off into the test.
    QTRY_VERIFY_WITH_TIMEOUT(output.contains("ACCEPT"), 10000);

    QSignalSpy untrusted(m_connection, &ServerConnection::untrustedCert);
    // In the other row nobody accepts the certificate, so the handshake completes but
    // isConnected() stays false.
    if (trusted) {
        connect(m_connection, &ServerConnection::untrustedCert, m_context.get(),
                [this](const QSslCertificate &cert) { m_connection->trustCertificate(cert); });
    }
    QSignalSpy encrypted(socket(), &QSslSocket::encrypted);
    QSignalSpy ticket(socket(), &QSslSocket::newSessionTicketReceived);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(port);
    m_connection->setHost(host);
    // Waits for a session ticket as well as for encryption, because in TLS 1.3 tickets follow the
    // handshake and there would be nothing to resume with otherwise.
    QTRY_VERIFY_WITH_TIMEOUT(encrypted.count() == 1 && ticket.count() > 0, 10000);
    QCOMPARE(m_connection->isConnected(), trusted);

    // Past the count of refused offers after which a server gets none.
    const int connections = 2 + ServerConnection::Private::MaxRefusedTickets;
    for (int connection = 2; connection <= connections; ++connection) {
        // Setting the same host closes the connection, and starting the timer with 0 makes the
        // next attempt without its delay. Encryption must complete once more per pass, in either
        // row.
        m_connection->setHost(host);
        reconnectTimer()->start(0);
        QTRY_COMPARE_WITH_TIMEOUT(encrypted.count(), connection, 10000);
        QCOMPARE(m_connection->isConnected(), trusted);
    }
    // A resumed session shows no certificate to decide on.
    QCOMPARE(untrusted.count(), trusted ? 1 : connections);
    // Ends the last connection too, so that openssl writes its closing lines for it. The output is
    // judged only when every connection has been reported as ended.
    m_connection->setHost(QStringLiteral("demo"));
    QTRY_VERIFY_WITH_TIMEOUT(output.count("CONNECTION CLOSED") + output.count("ERROR") >= connections, 10000);
    server.kill();
    server.waitForFinished(5000);
    // The server's own output settles whether a session was resumed, independently of what the
    // client side reports.
    QCOMPARE(output.contains("Reused session-id"), trusted);
}

// The test server, as the simulator, makes a new context per connection:
// it takes no session back. Two offers, then full handshakes without one.
void tst_ServerConnection::noSessionOfferedWhereNeverResumed()
{
    QList<bool> offered;
    // Looks at the TLS configuration as the socket starts to connect, when a ticket to be offered
    // must already be in place.
    connect(socket(), &QSslSocket::stateChanged, m_context.get(), [this, &offered](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ConnectingState)
            offered << !socket()->sslConfiguration().sessionTicket().isEmpty();
    });
    QSignalSpy ticket(socket(), &QSslSocket::newSessionTicketReceived);
    QSignalSpy untrusted(m_connection, &ServerConnection::untrustedCert);
    connectReady();
    for (int connection = 2; connection <= 4; ++connection) {
        // A ticket from the present connection must have arrived before it is replaced. Otherwise
        // a missing offer could just mean that there was nothing to offer.
        QTRY_VERIFY_WITH_TIMEOUT(ticket.count() > 0, 10000);
        ticket.clear();
        m_connection->setHost(m_server.hostAndPort());
        reconnectTimer()->start(0);
        // The certificate is shown again on every connection, which a resumed session would not
        // do.
        QTRY_COMPARE_WITH_TIMEOUT(untrusted.count(), connection, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_connection->isConnected(), 10000);
    }
    // The first connection has no ticket yet, the second and third offer one in vain, and the
    // fourth offers none although a ticket was received again.
    QCOMPARE(offered, (QList<bool>{false, true, true, false}));
}

void tst_ServerConnection::answerSizeBound_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("error");
    // Has to match the bound of 1000 set in answerSizeBound(). One more byte, 1001 in all, must
    // turn the answer into a lost one.
    const QByteArray atBound(1000, 'x');
    QTest::newRow("body at the bound") << TestDeviceServer::response(200, atBound) << int(ServerConnection::ALL_OK);
    QTest::newRow("body beyond the bound")
        << TestDeviceServer::response(200, atBound + 'x') << int(ServerConnection::ErrorLostResponse);
    // The pieces of 1000 and 1 each keep within the bound, so it is their sum that has to be
    // checked.
    QTest::newRow("chunks beyond the bound")
        << TestDeviceServer::chunked(200, {atBound, "x"}) << int(ServerConnection::ErrorLostResponse);
}

void tst_ServerConnection::answerSizeBound()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, error);
    // cleanup() does not reset this bound, so the test remembers the old value and puts it back
    // itself.
    const qint64 bound = m_connection->maxAnswerSize();
    m_connection->setMaxAnswerSize(1000);
    connectReady();
    m_server.setAnswer("/cgi/menu", {answer});
    Client client;
    client.requestMenu();
    QTRY_COMPARE_WITH_TIMEOUT(client.replies.size(), 1, 10000);
    m_connection->setMaxAnswerSize(bound);
    QCOMPARE(client.replies.at(0).error, error);
}

void tst_ServerConnection::destroyedRequesterIsForgotten()
{
    connectReady();
    m_server.setDefaultAnswer({TestDeviceServer::response(200), 0, true, false});
    // Held by pointer so that it can be destroyed in the middle of the test, with five requests in
    // flight and /doomed5 still queued.
    auto doomed = std::make_unique<Client>();
    for (int i = 0; i < 6; ++i)
        doomed->requestURL(QStringLiteral("/doomed%1").arg(i));
    QTRY_COMPARE(m_server.received().size(), 5);

    TestLogRecorder log;
    doomed.reset();
    // Six records cover the sent requests as well as the queued one.
    QCOMPARE(log.matching(QStringLiteral("Removing deleted requester")).size(), 6);
    QCOMPARE(log.matching(QStringLiteral("Removing deleted requester /doomed5")).size(), 1);

    m_server.setDefaultAnswer({TestDeviceServer::response(200)});
    Client survivor;
    survivor.requestMenu();
    // Arrives before any held answer is released, so destroying the requester has freed its places
    // at once.
    QTRY_COMPARE(m_server.received().size(), 6);
    m_server.releaseHeld();
    QTRY_COMPARE(survivor.replies.size(), 1);
    // The five answers still owed to the destroyed requester come in first and are discarded one
    // by one. The survivor must nevertheless get its own, the sixth.
    QTRY_COMPARE(log.matching(QStringLiteral("Unknown response id")).size(), 5);
    QCOMPARE(log.matching(QStringLiteral("requester not valid")).size(), 0);
    QCOMPARE(m_server.receivedTargets().last(), QByteArray("/cgi/menu"));
    QVERIFY(!m_server.receivedTargets().contains("/doomed5"));
}

void tst_ServerConnection::refusedUrlHoldsNoPlace()
{
    connectReady();
    m_server.setDefaultAnswer({TestDeviceServer::response(200), 0, true, false});
    Client refused;
    TestLogRecorder log;
    // The URL lacks its leading slash and is refused. The error is there when the call returns,
    // without any waiting.
    refused.requestURL(QStringLiteral("cgi/menu"));
    QCOMPARE(refused.urls(), QStringList{"cgi/menu"});
    QCOMPARE(refused.errors(), QList<int>{ServerConnection::ErrorLostResponse});
    QCOMPARE(log.matching(QStringLiteral("Request refused, reported as lost: cgi/menu")).size(), 1);

    Client client;
    // If the refused request had kept a place, only four of these five would reach the server.
    for (int i = 0; i < 5; ++i)
        client.requestURL(QStringLiteral("/%1").arg(i));
    QTRY_COMPARE(m_server.received().size(), 5);

    m_server.dropConnections();
    QTRY_COMPARE(client.replies.size(), 5);
    // The drop reports the five sent requests as lost, but the refused one must not be answered a
    // second time.
    QCOMPARE(refused.replies.size(), 1);
}

void tst_ServerConnection::nothingWrittenAfterConnectionClose_data()
{
    // The two rows end their body in different ways, by a last chunk or by a given length, and
    // both announce that the connection will close.
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("chunked body") << TestDeviceServer::chunked(200, {"bye"}, {"Connection: close"});
    QTest::newRow("length-delimited body") << TestDeviceServer::response(200, "bye", {"Connection: close"});
}

void tst_ServerConnection::nothingWrittenAfterConnectionClose()
{
    QFETCH(QByteArray, answer);
    connectReady();
    m_server.setAnswer("/closing", {answer});
    Client client;
    // Asks for the next URL from within the reply, while the connection that announced its end may
    // still be open.
    connect(&client, &DataRequester::replyData, &client,
            [&client](const QByteArray &, const QByteArray &, const QString &url, int) {
                if (url == QLatin1String("/closing"))
                    client.requestURL(QStringLiteral("/next"));
            });
    client.requestURL(QStringLiteral("/closing"));
    QTRY_COMPARE_WITH_TIMEOUT(client.replies.size(), 2, 10000);
    QCOMPARE(client.urls(), (QStringList{"/closing", "/next"}));
    QCOMPARE(client.errors(), repeated(2, ServerConnection::ALL_OK));
    QCOMPARE(client.replies.at(0).data, QByteArray("bye"));
    const QList<TestDeviceServer::Request> received = m_server.received();
    QCOMPARE(received.size(), 2);
    // "/next" must come over the following connection. Written to the closing one, it would have
    // been lost and reported as an error.
    QCOMPARE(received.at(1).connection, received.at(0).connection + 1);
}

void tst_ServerConnection::progressRelayed()
{
    connectReady();
    m_server.setAnswer("/cgi/menu", {TestDeviceServer::chunked(200, {"12345", "678"})});
    // Connected after connectReady(), so the counts below belong to this one answer.
    QSignalSpy progress(m_connection, &ServerConnection::chunkedDataSizeChanged);
    QSignalSpy alive(m_connection, &ServerConnection::communicationAlive);
    Client client;
    client.requestMenu();
    QTRY_COMPARE(client.replies.size(), 1);
    QCOMPARE(client.replies.at(0).data, QByteArray("12345678"));
    // The size is a running total: chunks of 5 and 3 bytes are reported as 5 and then 8.
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toInt(), 5);
    QCOMPARE(progress.at(1).at(0).toInt(), 8);
    QCOMPARE(alive.count(), 3);
}

void tst_ServerConnection::lastSocketErrorKept()
{
    // Nothing listens on this port, so the attempt fails with the socket's own error text, which
    // is what is stored.
    m_connection->setHost(QStringLiteral("127.0.0.1:%1").arg(closedPort()));
    QTRY_COMPARE_WITH_TIMEOUT(m_connection->lastSocketError(), QStringLiteral("Connection refused"), 10000);
    // Connected again, the crawler can still say what went wrong last.
    connectReady();
    QCOMPARE(m_connection->lastSocketError(), QStringLiteral("Connection refused"));
}

void tst_ServerConnection::slowReplyIsLogged()
{
    connectReady();
    // The second field delays the answer by 1600 ms, long enough for it to be logged as slow.
    // "/lost" is held and gets no answer at all.
    m_server.setAnswer("/slow", {TestDeviceServer::response(200), 1600, false, false});
    m_server.setAnswer("/lost", {TestDeviceServer::response(200), 0, true, false});
    TestLogRecorder log;
    Client client;
    client.requestURL(QStringLiteral("/slow"));
    client.requestURL(QStringLiteral("/lost"));
    QTRY_COMPARE_WITH_TIMEOUT(client.replies.size(), 1, 10000);
    QCOMPARE(client.replies.at(0).error, int(ServerConnection::ALL_OK));
    m_server.dropConnections();
    QTRY_COMPARE(client.replies.size(), 2);
    QCOMPARE(client.replies.at(1).error, int(ServerConnection::ErrorLostResponse));

    const QStringList records = log.matching(QStringLiteral("RESP ("));
    // Two requests have ended, but only the answered one leaves a record; a lost request is not
    // logged as a response.
    QCOMPARE(records.size(), 1);
    // The queue figure of 1 matches "/lost", which was still unanswered when the slow answer came.
    QVERIFY2(records.at(0).contains(QStringLiteral("/slow queue: 1")), qPrintable(records.at(0)));
}

// Supplies a main() with a QCoreApplication, enough for the event loop that sockets and timers
// need. The moc file is included below because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_ServerConnection)
#include "tst_ServerConnection.moc"
