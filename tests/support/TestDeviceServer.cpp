/*
 * Runs an HTTPS server on the loopback address that records requests and plays back scripted
 * answers. After start() has made the key pair and begun listening, an accepted socket gets an
 * entry in m_connections; its bytes pass through the entry's reader into m_received, and an answer
 * joins the entry's queue. Sending is a separate step: timers and releaseHeld() mark answers
 * ready, and flush() writes from the front of the queue. Presence in m_connections marks a live
 * connection, so markReady() and flush() look the socket up again instead of keeping a reference.
 */
#include "TestDeviceServer.h"

#include "DataAccess/HttpResponseFraming.h"

#include <QDebug>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Ends each line with CR LF, the last one too, so the result can stand directly before further
// head lines; an empty list gives empty text.
QByteArray joinedLines(const QByteArrayList &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace

TestDeviceServer::TestDeviceServer(QObject *parent)
    : QTcpServer(parent)
{
    m_defaultAnswer.bytes = response(200);
}

TestDeviceServer::~TestDeviceServer()
{
    // Done while the members still exist, because abort() can emit disconnected, whose handler
    // uses m_connections. The pair is no QObject child, so it is deleted by hand.
    dropConnections();
    delete m_pair;
}

bool TestDeviceServer::start()
{
    // The pair is kept between calls, so a second start() serves the same certificate, and a pair
    // that failed fails again with the same error.
    if (!m_pair)
        m_pair = new TestSelfSignedPair(QStringLiteral("127.0.0.1"));
    if (!m_pair->isValid()) {
        m_error = m_pair->errorString();
        return false;
    }
    // Without a port argument the system picks a free one, which hostAndPort() reports after this
    // succeeds.
    if (!listen(QHostAddress::LocalHost)) {
        m_error = QTcpServer::errorString();
        return false;
    }
    return true;
}

QString TestDeviceServer::startError() const
{
    return m_error;
}

QString TestDeviceServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(serverPort());
}

QSslCertificate TestDeviceServer::certificate() const
{
    return m_pair ? m_pair->certificate() : QSslCertificate();
}

void TestDeviceServer::setDefaultAnswer(const Answer &answer)
{
    m_defaultAnswer = answer;
}

// Replaces any earlier answer for the target. Answers already queued are copies, so a change
// affects just the requests read after it.
void TestDeviceServer::setAnswer(const QByteArray &target, const Answer &answer)
{
    m_answers.insert(target, answer);
}

void TestDeviceServer::clearAnswers()
{
    m_answers.clear();
    m_defaultAnswer = Answer();
    m_defaultAnswer.bytes = response(200);
}

// Sequence numbers run across all connections, so sorting by them puts the oldest request first,
// whichever connection it came on. With answers 3, 5 and 8 held, a count of 1 releases 3 alone.
// The entries are collected first because markReady() flushes, which changes the queues being
// walked.
void TestDeviceServer::releaseHeld(int count)
{
    QList<QPair<quint64, QSslSocket *>> held;
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        for (const Pending &pending : it.value().pending) {
            if (pending.answer.hold && !pending.ready)
                held.append(qMakePair(pending.sequence, it.key()));
        }
    }
    std::sort(held.begin(), held.end());
    if (count >= 0 && count < held.size())
        held.erase(held.begin() + count, held.end());
    for (const auto &entry : qAsConst(held))
        markReady(entry.second, entry.first);
}

void TestDeviceServer::dropConnections()
{
    // A copy of the keys, since dropConnection() removes entries from the hash during the loop.
    const QList<QSslSocket *> sockets = m_connections.keys();
    for (QSslSocket *socket : sockets)
        dropConnection(socket);
}

QList<TestDeviceServer::Request> TestDeviceServer::received() const
{
    return m_received;
}

QByteArrayList TestDeviceServer::receivedTargets() const
{
    QByteArrayList targets;
    for (const Request &request : m_received)
        targets.append(request.target);
    return targets;
}

void TestDeviceServer::clearReceived()
{
    m_received.clear();
}

int TestDeviceServer::connectionCount() const
{
    return m_connectionCount;
}

QByteArray TestDeviceServer::response(int status, const QByteArray &body, const QByteArrayList &headLines)
{
    return HttpResponseFraming::withLength(status, joinedLines(headLines), body);
}

QByteArray TestDeviceServer::chunked(int status, const QByteArrayList &chunks, const QByteArrayList &headLines)
{
    return HttpResponseFraming::chunked(status, joinedLines(headLines), chunks);
}

void TestDeviceServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    Connection connection;
    // Numbered after the descriptor was taken over, so a failed socket uses up no number.
    connection.number = ++m_connectionCount;
    connection.reader = std::make_shared<HttpRequestReader>(socket, HttpRequestReader::Recording);
    m_connections.insert(socket, connection);
    // Certificate, key and verify mode have to be set before startServerEncryption() begins the
    // handshake.
    socket->setLocalCertificate(m_pair->certificate());
    socket->setPrivateKey(m_pair->key());
    socket->setPeerVerifyMode(QSslSocket::QueryPeer);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequests(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        // Deletion is deferred because the socket is still emitting this signal.
        m_connections.remove(socket);
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void TestDeviceServer::readRequests(QSslSocket *socket)
{
    // A receiver of requestReceived may drop the connection: looked up again for each request.
    for (auto it = m_connections.find(socket); it != m_connections.end(); it = m_connections.find(socket)) {
        const HttpRequestReader::Result result = it->reader->read();
        if (result == HttpRequestReader::NeedMore)
            return;
        if (result != HttpRequestReader::Complete) {
            qDebug() << "Unreadable request, connection" << it->number << "dropped";
            dropConnection(socket);
            return;
        }
        // The connection reference must not be used after this call, since a receiver of the
        // signal may have removed the entry.
        takeRequest(socket, *it, it->reader->takeRequest());
    }
}

// Records one request as read and queues its answer.
void TestDeviceServer::takeRequest(QSslSocket *socket, Connection &connection, const HttpRequest &read)
{
    Request request;
    request.connection = connection.number;
    request.answeredBefore = connection.answered;
    request.requestLine = read.method + ' ' + read.target + " HTTP/1." + QByteArray::number(read.minorVersion);
    request.method = read.method;
    request.target = read.target;
    request.host = read.header("Host");
    request.cookie = read.header("Cookie");
    request.body = read.body;
    request.clientCertificate = socket->peerCertificate();
    m_received.append(request);

    // The answer is chosen before the signal goes out, so a receiver that calls setAnswer()
    // changes later requests, not this one.
    queueAnswer(socket, connection, m_answers.value(request.target, m_defaultAnswer));
    emit requestReceived(request);
}

void TestDeviceServer::queueAnswer(QSslSocket *socket, Connection &connection, const Answer &answer)
{
    Pending pending;
    pending.answer = answer;
    pending.sequence = ++m_sequence;
    // Hold wins over delay: with hold set and a delay of 500, no timer starts and the answer waits
    // for releaseHeld().
    pending.ready = !answer.hold && answer.delay <= 0;
    connection.pending.append(pending);
    if (!answer.hold && answer.delay > 0) {
        const quint64 sequence = pending.sequence;
        QTimer::singleShot(answer.delay, socket, [this, socket, sequence] { markReady(socket, sequence); });
    }
    // Flushing from the event loop keeps flush() from erasing the entry while the caller still
    // uses its reference. With the socket as context, the timer is void once the socket is
    // deleted.
    QTimer::singleShot(0, socket, [this, socket] { flush(socket); });
}

void TestDeviceServer::markReady(QSslSocket *socket, quint64 sequence)
{
    // A delay can run out after the connection was dropped but before its socket is deleted; the
    // entry is then gone and nothing is written.
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    for (Pending &pending : it->pending) {
        if (pending.sequence == sequence)
            pending.ready = true;
    }
    flush(socket);
}

// Writes the answers that are due, in request order, up to the first one not ready.
void TestDeviceServer::flush(QSslSocket *socket)
{
    // An answer at the front that is not ready blocks the ones behind it: if the first is held and
    // the second ready, nothing is sent until the first is released, then both go out in order.
    auto it = m_connections.find(socket);
    while (it != m_connections.end() && !it->pending.isEmpty() && it->pending.first().ready) {
        const Pending pending = it->pending.takeFirst();
        if (pending.answer.drop) {
            // Closed, not reset, so that the answers already written still arrive.
            m_connections.erase(it);
            socket->disconnectFromHost();
            return;
        }
        socket->write(pending.answer.bytes);
        ++it->answered;
    }
}

void TestDeviceServer::dropConnection(QSslSocket *socket)
{
    // Removed first, so handlers that abort() triggers find no entry. The socket may be the sender
    // of the signal being handled, hence deleteLater().
    m_connections.remove(socket);
    socket->abort();
    socket->deleteLater();
}
