#ifndef TESTDEVICESERVER_H
#define TESTDEVICESERVER_H

#include "TestSelfSignedPair.h"

#include "Simulator/DeviceSim/HttpRequestReader.h"

#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QTcpServer>

#include <memory>

class QSslSocket;

// Stands in for the device's HTTPS server in tests, on 127.0.0.1 with a free
// port and a self-signed pair made for the run.
//
// Every accepted connection is a QSslSocket in server mode that asks for a
// client certificate without verifying it. Requests are read as they arrive
// by the simulator's reader (targets as the client wrote them, bodies kept; a
// request it cannot read drops the connection), several per read when the
// client pipelines, and each gets one Answer;
// answers leave strictly in request order per connection. The answer is the
// one scripted for the request target with setAnswer(), else the default
// answer (status 200, empty body, until setDefaultAnswer() says otherwise).
//
// Typical use:
//     TestDeviceServer server;
//     QVERIFY2(server.start(), qPrintable(server.startError()));
//     server.setAnswer("/cgi/menu", {TestDeviceServer::response(200, "<menu/>")});
//     connection->setHost(server.hostAndPort());
//     QTRY_COMPARE(server.received().size(), 1);
class TestDeviceServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        int connection = 0; // 1 for the first connection accepted, then 2, ...
        int answeredBefore = 0; // answers written on that connection before this arrived
        QByteArray requestLine; // without its CR LF, e.g. "GET /cgi/menu HTTP/1.1"
        QByteArray method;
        QByteArray target;
        QByteArray host; // value of the Host line
        QByteArray cookie; // value of the Cookie line, empty when none
        QByteArray body; // Content-Length bytes after the head
        QSslCertificate clientCertificate; // null when the client presented none
    };

    struct Answer
    {
        QByteArray bytes; // written exactly as given (see response() and chunked())
        int delay = 0; // milliseconds before it may be written
        bool hold = false; // written only after releaseHeld()
        bool drop = false; // instead of answering, close the connection when its turn comes
    };

    explicit TestDeviceServer(QObject *parent = nullptr);
    ~TestDeviceServer() override;

    // Makes the pair and listens; false with startError() on failure.
    bool start();
    QString startError() const;
    QString hostAndPort() const; // "127.0.0.1:<port>"
    QSslCertificate certificate() const;

    void setDefaultAnswer(const Answer &answer);
    void setAnswer(const QByteArray &target, const Answer &answer);
    void clearAnswers(); // back to the plain default answer, no scripted targets

    // Lets the oldest held answers go (all when count < 0).
    void releaseHeld(int count = -1);
    // Aborts every open connection at once; unanswered requests stay unanswered.
    void dropConnections();

    QList<Request> received() const;
    QByteArrayList receivedTargets() const;
    void clearReceived();
    int connectionCount() const; // connections accepted so far

    // "HTTP/1.1 <status> <reason>" with Content-Length, the extra head lines
    // (without CR LF) and the body.
    static QByteArray response(int status, const QByteArray &body = QByteArray(),
                               const QByteArrayList &headLines = QByteArrayList());
    // The same with chunked transfer encoding, one chunk per element.
    static QByteArray chunked(int status, const QByteArrayList &chunks,
                              const QByteArrayList &headLines = QByteArrayList());

signals:
    void requestReceived(const TestDeviceServer::Request &request);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Pending
    {
        Answer answer;
        bool ready = false;
        quint64 sequence = 0;
    };
    struct Connection
    {
        int number = 0;
        int answered = 0;
        std::shared_ptr<HttpRequestReader> reader;
        QList<Pending> pending;
    };

    void readRequests(QSslSocket *socket);
    void takeRequest(QSslSocket *socket, Connection &connection, const HttpRequest &read);
    void queueAnswer(QSslSocket *socket, Connection &connection, const Answer &answer);
    void markReady(QSslSocket *socket, quint64 sequence);
    void flush(QSslSocket *socket);
    void dropConnection(QSslSocket *socket);

    TestSelfSignedPair *m_pair = nullptr;
    QString m_error;
    Answer m_defaultAnswer;
    QHash<QByteArray, Answer> m_answers;
    QHash<QSslSocket *, Connection> m_connections;
    QList<Request> m_received;
    int m_connectionCount = 0;
    quint64 m_sequence = 0;
};

#endif // TESTDEVICESERVER_H
