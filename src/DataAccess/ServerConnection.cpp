#include "DataAccess/ServerConnection.h"

#include "DataAccess/DataRequesterPrivate.h"
#include "DataAccess/HostPort.h"
#include "DataAccess/HttpClientParser.h"
#include "DataAccess/ServerConnectionPrivate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QHostAddress>
#include <QMutex>
#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

const int FirstReconnectInterval = 500;
const int LastReconnectInterval = 2000;
const qint64 SlowReplyMs = 1500;
// Room in the socket's read buffer beside a body: head lines and chunk framing.
const qint64 ReadBufferMargin = 64 * 1024;

} // namespace

// Socket, parser and timer are children of q, so Qt's object tree deletes them with it.
ServerConnection::Private::Private(ServerConnection *q)
    : q(q)
    , socket(new QSslSocket(q))
    , parser(new HttpClientParser(socket, q))
    , reconnectTimer(new QTimer(q))
    , reconnectInterval(FirstReconnectInterval)
    , debugIn(!qEnvironmentVariableIsEmpty("DEBUG_IN_DATA"))
{
    reconnectTimer->setSingleShot(true);
    QSslConfiguration configuration = socket->sslConfiguration();
    // Qt disables session persistence by default, and sessionTicket() would then stay empty.
    configuration.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    socket->setSslConfiguration(configuration);
}

bool ServerConnection::Private::canWrite() const
{
    return q->isConnected() && !parser->isClosing() && pending.size() < maxInFlight;
}

void ServerConnection::Private::accept(DataRequesterPrivate *requester, Request request)
{
    if (!requester) {
        qDebug().noquote() << "Nowhere to sent the response -> no request" << HttpClientParser::maskedUrl(request.url);
        return;
    }
    QObject::connect(requester, &QObject::destroyed, q, &ServerConnection::requesterDestroyed, Qt::UniqueConnection);
    request.requester = requester;
    request.requesterObject = requester;
    if (canWrite() && queue.isEmpty()) {
        write(request);
    } else {
        const auto duplicate = std::find_if(queue.cbegin(), queue.cend(), [&request](const Request &queued) {
            return queued.requesterObject == request.requesterObject && queued.url == request.url;
        });
        if (duplicate != queue.cend()) {
            qDebug().noquote() << "request already queued" << HttpClientParser::maskedUrl(request.url);
            answer(request, ErrorAlreadyQueued);
        } else {
            queue.append(request);
        }
    }
    sendQueued();
}

void ServerConnection::Private::write(Request request)
{
    request.id = request.isPost ? parser->post(request.url, host, request.formData, request.name, request.fileName)
                                : parser->get(request.url, host);
    // Nothing was written, so no answer will come: answer now and keep the place free.
    if (request.id == HttpClientParser::NotSentId) {
        qDebug().noquote() << "Request refused, reported as lost:" << HttpClientParser::maskedUrl(request.url);
        answer(request, ErrorLostResponse);
        return;
    }
    request.timer.start();
    pending.insert(request.id, request);
}

void ServerConnection::Private::sendQueued()
{
    // The request leaves the queue before it is written, because a refused one is answered inside
    // write() and its requester may send another from there. A refusal takes no place in pending,
    // so the next request gets it.
    while (canWrite() && !queue.isEmpty())
        write(queue.takeFirst());
}

void ServerConnection::Private::answer(const Request &request, int error)
{
    if (request.requester)
        request.requester->forwardReplyData(QByteArray(), QByteArray(), request.url, error);
}

void ServerConnection::Private::responseReceived(qulonglong id, const QByteArray &header, const QByteArray &data,
                                                 int error)
{
    const auto it = pending.find(id);
    if (it == pending.end()) {
        qDebug() << "Unknown response id" << id << pending.keys();
    } else {
        const Request request = it.value();
        pending.erase(it);
        // Before the requester hears of it: it may drop the connection in its reply slot.
        if (error != ErrorLostResponse)
            answered = true;
        const qint64 elapsed = request.timer.elapsed();
        if ((elapsed > SlowReplyMs || debugIn) && error > 0) {
            qDebug().noquote() << "RESP (" << id << ") round-trip:" << elapsed << "ms"
                               << HttpClientParser::maskedUrl(request.url) << "queue:" << pending.size();
        }
        if (request.requester)
            request.requester->forwardReplyData(data, header, request.url, error);
        else
            qDebug().noquote() << "requester not valid" << id << HttpClientParser::maskedUrl(request.url);
    }
    sendQueued();
    emit q->communicationAlive();
}

void ServerConnection::Private::setHost(const QString &newHost)
{
    const QString oldHost = host;
    if (host != newHost) {
        parser->clearCookie();
        sessionTicket.clear();
        refusedTickets = 0;
    }
    host = newHost;

    if (socket->state() != QAbstractSocket::UnconnectedState) {
        qDebug() << socket->state() << socket->peerName() << host;
        if (socket->state() == QAbstractSocket::ConnectingState && oldHost == host) {
            qDebug() << "Already connecting";
            return;
        }
        // The state handler reports what is in flight and arms the reconnect.
        socket->readAll();
        socket->abort();
        return;
    }

    parser->adjustTxRxIndexes();
    if (host.isEmpty())
        return;
    const HostPort target(host);
    if (!target.isValid()) {
        qDebug().noquote() << "Invalid port, not connecting to" << host;
        return;
    }
    offerSessionTicket();
    socket->connectToHostEncrypted(target.name(), target.port(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    serverTrusted = true;
}

void ServerConnection::Private::stateChanged(QAbstractSocket::SocketState state)
{
    if (state == QAbstractSocket::UnconnectedState) {
        // Must come before armReconnect(): responses still complete in the buffer are delivered
        // here and can set answered, which decides how soon the next attempt is made.
        parser->adjustTxRxIndexes();
        armReconnect();
    } else {
        reconnectTimer->stop();
    }
    emit q->connectionStateChanged();
}

// A connection that delivered answers ended as connections do, and the next
// one is made at once, or after the owner's wait. Any other end is a failed
// attempt: a server that closes without answering must not be asked again
// and again without pause.
void ServerConnection::Private::armReconnect()
{
    if (answered) {
        reconnectInterval = FirstReconnectInterval;
        reconnectTimer->start(reconnectWait);
    } else {
        reconnectTimer->start(reconnectInterval);
        reconnectInterval = std::min(int(reconnectInterval * 1.5), LastReconnectInterval);
    }
    answered = false;
}

void ServerConnection::Private::encrypted()
{
    // Pipelined requests are small writes: without this each waits for the
    // acknowledgement of the one before.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    reconnectTimer->stop();
    // sslErrors() clears ticketOffered, so if it is still set the handshake with the ticket raised
    // no errors and the count starts over.
    if (ticketOffered)
        refusedTickets = 0;
    keepSessionTicket();
    emit q->connectionStateChanged();
    emit q->serverCertChanged(socket->peerCertificate());
    emit q->localAddressChanged(socket->localAddress().toString());
    sendQueued();
}

void ServerConnection::Private::sslErrors()
{
    // Counts handshakes that offered a ticket and still raised certificate errors. Clearing
    // ticketOffered below keeps one handshake from counting twice, and the equality logs the limit
    // once as it is reached.
    if (ticketOffered && ++refusedTickets == MaxRefusedTickets)
        qDebug().noquote() << "Sessions not resumed, none offered any more to" << host;
    ticketOffered = false;
    // Lets the handshake finish, so that the connection stays up while the certificate is decided
    // on. With serverTrusted false, requests stay queued until trustCertificate().
    socket->ignoreSslErrors();
    serverTrusted = false;
    emit q->untrustedCert(socket->peerCertificate());
}

// A resumed session skips the certificate check: only a trusted device's is kept.
void ServerConnection::Private::keepSessionTicket()
{
    if (q->isConnected())
        sessionTicket = socket->sslConfiguration().sessionTicket();
}

// Resuming saves the handshake a round trip; an empty ticket makes a full one.
void ServerConnection::Private::offerSessionTicket()
{
    ticketOffered = !sessionTicket.isEmpty() && refusedTickets < MaxRefusedTickets;
    QSslConfiguration configuration = socket->sslConfiguration();
    // Set even when empty, so that a ticket from an earlier attempt does not stay in the
    // configuration.
    configuration.setSessionTicket(ticketOffered ? sessionTicket : QByteArray());
    socket->setSslConfiguration(configuration);
}

ServerConnection::ServerConnection()
    : d(new Private(this))
{
    connect(d->socket, &QSslSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) { d->stateChanged(state); });
    connect(d->socket, &QSslSocket::encrypted, this, [this] { d->encrypted(); });
    connect(d->socket, &QSslSocket::newSessionTicketReceived, this, [this] { d->keepSessionTicket(); });
    connect(d->socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        d->lastSocketError = d->socket->errorString();
        emit socketError(error, d->lastSocketError);
    });
    connect(d->socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [this] { d->sslErrors(); });
    connect(d->parser, &HttpClientParser::responseReceived, this,
            [this](qulonglong id, const QByteArray &header, const QByteArray &data, int error) {
                d->responseReceived(id, header, data, error);
            });
    connect(d->parser, &HttpClientParser::chunkedDataSizeChanged, this, [this](int bytes) {
        emit communicationAlive();
        emit chunkedDataSizeChanged(bytes);
    });
    const auto reconnect = [this] { d->setHost(d->host); };
    connect(d->parser, &HttpClientParser::readError, this, reconnect);
    connect(d->reconnectTimer, &QTimer::timeout, this, reconnect);
    setMaxAnswerSize(HttpClientParser::DefaultMaxBodySize);
}

// The mutex covers the creation only. The object lives in the thread of the first caller, and its
// socket and timer with it.
ServerConnection *ServerConnection::instance()
{
    static QMutex mutex;
    static ServerConnection *connection = nullptr;
    QMutexLocker locker(&mutex);
    if (!connection)
        connection = new ServerConnection;
    return connection;
}

ServerConnection::~ServerConnection()
{
    delete d;
}

// An empty host reads as "demo", which setHost() turns back into an empty one.
QString ServerConnection::host() const
{
    return d->host.isEmpty() ? QStringLiteral("demo") : QStringLiteral("https://") + d->host;
}

bool ServerConnection::setHost(const QString &host)
{
    if (!d->clientCertSet)
        qDebug() << "The Client certificate needs to be set prior to connecting to the host!";
    QString cleaned = host;
    if (cleaned == QLatin1String("demo"))
        cleaned.clear();
    if (cleaned.contains(QLatin1String("http://"))) {
        cleaned.remove(QStringLiteral("http://"));
        qDebug() << "Only Https is supported!!";
    }
    cleaned.remove(QStringLiteral("https://"));

    // Requests sent again from inside an answer wait for the new connection
    // instead of landing in the queue being flushed.
    QList<Private::Request> flushed;
    flushed.swap(d->queue);
    // With the flag cleared canWrite() is false, so a request made inside an answer is queued, not
    // written to the old connection.
    const bool trusted = d->serverTrusted;
    d->serverTrusted = false;
    for (const Private::Request &request : qAsConst(flushed)) {
        if (!request.requester)
            continue;
        if (request.url != QLatin1String("/cgi/status"))
            qDebug().noquote() << "removing" << HttpClientParser::maskedUrl(request.url);
        d->answer(request, ErrorLostResponse);
    }
    // Put back because Private::setHost() leaves an attempt already connecting to the same host
    // alone, and that attempt still depends on the flag.
    d->serverTrusted = trusted;

    d->setHost(cleaned);
    emit serverChanged();
    return true;
}

QString ServerConnection::appHomeDir() const
{
    return d->appHomeDir.isEmpty() ? QDir::homePath() + QStringLiteral("/.tavi") : d->appHomeDir;
}

void ServerConnection::setAppHomeDir(const QString &dir)
{
    if (d->appHomeDir == dir)
        return;
    d->appHomeDir = dir;
    emit appHomeDirChanged();
}

// TAVI_DATA_DIR takes precedence; otherwise a program in /opt/app/bin gets /opt/app/share/tavi.
QString ServerConnection::appDataDir() const
{
    const QString configured = qEnvironmentVariable("TAVI_DATA_DIR");
    if (!configured.isEmpty())
        return configured;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tavi"));
}

QString ServerConnection::tempDir() const
{
    return QDir::tempPath();
}

QString ServerConnection::localAddress() const
{
    return d->socket->localAddress().toString();
}

bool ServerConnection::localOnly() const
{
    return false;
}

QString ServerConnection::lastSocketError() const
{
    return d->lastSocketError;
}

qint64 ServerConnection::maxAnswerSize() const
{
    return d->maxAnswerSize;
}

void ServerConnection::setMaxAnswerSize(qint64 bytes)
{
    // Parser and socket need matching bounds: with a smaller read buffer the socket would stop
    // reading before an accepted body is complete, and the parser would go on waiting for the
    // rest.
    d->maxAnswerSize = bytes;
    d->parser->setMaxBodySize(bytes);
    // The engine takes a body once the socket holds all of it; no body
    // outgrows a byte array.
    d->socket->setReadBufferSize(std::min<qint64>(bytes, std::numeric_limits<int>::max()) + ReadBufferMargin);
}

int ServerConnection::maxInFlight() const
{
    return d->maxInFlight;
}

void ServerConnection::setMaxInFlight(int requests)
{
    d->maxInFlight = std::max(1, std::min(requests, int(MaxInFlight)));
    d->sendQueued();
}

int ServerConnection::reconnectWait() const
{
    return d->reconnectWait;
}

void ServerConnection::setReconnectWait(int milliseconds)
{
    d->reconnectWait = std::max(0, milliseconds);
}

bool ServerConnection::isConnected() const
{
    return d->serverTrusted && d->socket->state() == QAbstractSocket::ConnectedState && d->socket->isEncrypted();
}

// The same condition under which accept() writes at once instead of queueing.
bool ServerConnection::isWritable() const
{
    return d->canWrite() && d->queue.isEmpty();
}

void ServerConnection::get(DataRequesterPrivate *requester, QString url)
{
    Private::Request request;
    request.url = url;
    d->accept(requester, request);
}

void ServerConnection::post(DataRequesterPrivate *requester, QString url, QByteArray formData, QString name,
                            QString fileName)
{
    Private::Request request;
    request.url = url;
    request.formData = formData;
    request.name = name;
    request.fileName = fileName;
    // Marks the method explicitly, since a post may have no form data and would otherwise look
    // like a get.
    request.isPost = true;
    d->accept(requester, request);
}

void ServerConnection::setClientCert(QSslCertificate certFile, QSslKey keyFile)
{
    d->socket->setLocalCertificate(certFile);
    d->socket->setPrivateKey(keyFile);
    d->clientCertSet = true;
    // A resumed session would go on with the identity it was made with.
    d->sessionTicket.clear();
}

// A decision about a certificate other than the current peer's is ignored, such as one made after
// the connection changed.
void ServerConnection::trustCertificate(QSslCertificate cert)
{
    if (cert != d->socket->peerCertificate())
        return;
    d->serverTrusted = true;
    // Comes after the flag is set, because keepSessionTicket() stores nothing unless isConnected()
    // is true.
    d->keepSessionTicket();
    emit connectionStateChanged();
    // Accepted after the handshake: nothing else would start the queue.
    d->sendQueued();
}

void ServerConnection::requesterDestroyed(QObject *obj)
{
    for (auto it = d->pending.begin(); it != d->pending.end();) {
        if (it->requesterObject == obj) {
            qDebug().noquote() << "Removing deleted requester" << HttpClientParser::maskedUrl(it->url) << "id"
                               << it.key();
            qDebug() << "Removed requester obj" << static_cast<const void *>(obj);
            it = d->pending.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = d->queue.size() - 1; i >= 0; --i) {
        if (d->queue.at(i).requesterObject == obj) {
            qDebug().noquote() << "Removing deleted requester" << HttpClientParser::maskedUrl(d->queue.at(i).url);
            d->queue.removeAt(i);
        }
    }
}
