#include "Simulator/DeviceSim/SimulatorSession.h"

#include "Capture/Thumbprint.h"
#include "DataAccess/HttpStatusText.h"
#include "Simulator/DeviceSim/DeviceSimulator.h"
#include "Simulator/DeviceSim/DocumentDirectory.h"
#include "Simulator/DeviceSim/HttpAnswer.h"
#include "Simulator/DeviceSim/HttpRequestReader.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QQueue>
#include <QSslSocket>
#include <QTimer>

namespace {

// Requests read ahead of the answers; more stay in the socket's buffer.
const int MaxQueuedRequests = 64;
const qint64 SocketBufferSize = 1 << 20;

struct QueuedRequest
{
    HttpRequest request;
    // Set for a request that could not be read: the last one of the connection.
    int refusedStatus = 0;
    qint64 due = 0; // on the session's clock
};

} // namespace

class SimulatorSession::Private
{
public:
    Private(QSslSocket *socket, DeviceSimulator *simulator)
        : socket(socket)
        , simulator(simulator)
        , settings(simulator->settings())
        , reader(socket)
    {
    }

    void enqueue(HttpRequestReader::Result result);
    HttpAnswer answerFor(const QueuedRequest &queued);
    HttpAnswer documentAnswer(const HttpRequest &request) const;
    bool needsCookie(const HttpRequest &request) const;
    bool reached(int cap) const;
    qint64 unsentBytes() const;
    bool backlogged() const;
    bool canRead() const;
    void lingerWhenSent();
    void close();

    QSslSocket *socket;
    DeviceSimulator *simulator;
    const SimulatorSettings &settings;
    HttpRequestReader reader;
    QQueue<QueuedRequest> queue;
    QTimer delay;
    QTimer idle; // restarted whenever bytes move either way
    QTimer head; // runs while the client is in the middle of a request head
    QTimer linger; // from the moment a cap's last answer is out
    QElapsedTimer clock;
    int answered = 0;
    bool cookieSent = false;
    bool closing = false; // no further request is read
    bool lingering = false; // after a cap's last answer: input dropped until the client closes
    bool stalled = false; // requests left unread while the queue was full or answers waited
};

void SimulatorSession::Private::enqueue(HttpRequestReader::Result result)
{
    QueuedRequest queued;
    if (result == HttpRequestReader::Complete) {
        queued.request = reader.takeRequest();
        closing = queued.request.wantsClose();
    } else {
        qDebug() << "Unreadable request, answering 400 and closing";
        queued.refusedStatus = 400;
        closing = true;
    }
    // The delay counts from the request's arrival, like a line's latency:
    // pipelined requests wait it out together.
    queued.due = clock.elapsed() + settings.delayMs;
    queue.enqueue(queued);
}

HttpAnswer SimulatorSession::Private::answerFor(const QueuedRequest &queued)
{
    if (queued.refusedStatus) {
        HttpAnswer answer(queued.refusedStatus, httpReasonPhrase(queued.refusedStatus), "text/plain");
        answer.setClose(true);
        return answer;
    }
    HttpAnswer answer = documentAnswer(queued.request);
    if (needsCookie(queued.request)) {
        answer.setCookie(simulator->startSession());
        cookieSent = true;
    }
    answer.setClose(queued.request.wantsClose() || reached(settings.closeAfter));
    return answer;
}

HttpAnswer SimulatorSession::Private::documentAnswer(const HttpRequest &request) const
{
    if (request.method != "GET" && request.method != "POST")
        return HttpAnswer(405, "Method not allowed: " + request.method, "text/plain");
    QByteArray content;
    switch (simulator->documents().read(request.target, &content)) {
    case DocumentDirectory::Found:
        return HttpAnswer(200, content, request.target.endsWith(".bin") ? "application/octet-stream" : "text/xml");
    case DocumentDirectory::NotFound:
        // What the device answers for a missing document.
        return HttpAnswer(404, "Cannot open document for: " + request.target, "text/plain");
    case DocumentDirectory::Refused:
        break;
    }
    return HttpAnswer(400, "Bad request: " + request.target, "text/plain");
}

bool SimulatorSession::Private::needsCookie(const HttpRequest &request) const
{
    // Requests pipelined before the first answer carry no cookie yet: one per connection.
    return !cookieSent && !simulator->knowsSession(request.cookie("C0"));
}

bool SimulatorSession::Private::reached(int cap) const
{
    return cap > 0 && answered >= cap;
}

qint64 SimulatorSession::Private::unsentBytes() const
{
    return socket->bytesToWrite() + socket->encryptedBytesToWrite();
}

bool SimulatorSession::Private::backlogged() const
{
    return unsentBytes() > settings.maxUnsentBytes;
}

bool SimulatorSession::Private::canRead() const
{
    return !closing && queue.size() < MaxQueuedRequests && !backlogged();
}

// All handed to the system: the client has a moment to read it and close first.
void SimulatorSession::Private::lingerWhenSent()
{
    if (unsentBytes() == 0 && !linger.isActive())
        linger.start();
}

void SimulatorSession::Private::close()
{
    // A graceful close waits for the unsent bytes, which a stalled client never takes.
    if (unsentBytes() > 0)
        socket->abort();
    else
        socket->disconnectFromHost();
}

SimulatorSession::SimulatorSession(QSslSocket *socket, DeviceSimulator *simulator)
    : QObject(simulator)
    , d(new Private(socket, simulator))
{
    socket->setParent(this);
    socket->setReadBufferSize(SocketBufferSize);
    // Answers are written whole: no reason to hold small ones back for an acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    d->delay.setSingleShot(true);
    d->delay.setTimerType(Qt::PreciseTimer);
    d->idle.setSingleShot(true);
    d->idle.setInterval(d->settings.idleTimeoutMs);
    d->head.setSingleShot(true);
    d->head.setInterval(d->settings.headTimeoutMs);
    d->linger.setSingleShot(true);
    d->linger.setInterval(d->settings.lingerMs);
    d->clock.start();
    connect(&d->delay, &QTimer::timeout, this, &SimulatorSession::answerDue);
    connect(&d->idle, &QTimer::timeout, this, &SimulatorSession::idleTimedOut);
    connect(&d->head, &QTimer::timeout, this, &SimulatorSession::headTimedOut);
    connect(&d->linger, &QTimer::timeout, this, [this] { d->close(); });
    connect(socket, &QSslSocket::encrypted, this, &SimulatorSession::encrypted);
    connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError> &errors) {
                // Client certificates are not checked against a CA: presence is what counts.
                if (d->settings.requireClientCert)
                    d->socket->ignoreSslErrors(errors);
            });
    socket->setLocalCertificate(d->settings.certificate);
    socket->setPrivateKey(d->settings.key);
    socket->setPeerVerifyMode(d->settings.requireClientCert ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    QTimer::singleShot(d->settings.handshakeTimeoutMs, this, &SimulatorSession::handshakeTimedOut);
    socket->startServerEncryption();
}

SimulatorSession::~SimulatorSession()
{
    delete d;
}

void SimulatorSession::encrypted()
{
    if (d->settings.requireClientCert && d->socket->peerCertificate().isNull()) {
        qDebug() << "Client certificate missing, connection refused";
        d->socket->abort();
        return;
    }
    if (!d->socket->peerCertificate().isNull())
        qDebug().noquote() << "Client certificate" << Thumbprint::of(d->socket->peerCertificate());
    connect(d->socket, &QIODevice::readyRead, this, &SimulatorSession::readRequests);
    connect(d->socket, &QSslSocket::encryptedBytesWritten, this, &SimulatorSession::answersSent);
    readRequests();
}

void SimulatorSession::readRequests()
{
    d->idle.start();
    if (d->lingering) {
        d->socket->readAll();
        return;
    }
    bool waiting = false;
    while (!waiting && d->canRead()) {
        const HttpRequestReader::Result result = d->reader.read();
        waiting = result == HttpRequestReader::NeedMore;
        if (!waiting) {
            d->head.stop();
            d->enqueue(result);
        }
    }
    d->stalled = !d->canRead();
    // Only the client's own pause is timed, from the head's first byte on.
    if (!waiting || !d->reader.readingHead())
        d->head.stop();
    else if (!d->head.isActive())
        d->head.start();
    if (!d->delay.isActive())
        answerDue();
}

void SimulatorSession::answerDue()
{
    while (!d->queue.isEmpty()) {
        // Resumed by answersSent as the client reads.
        if (d->backlogged())
            return;
        const qint64 wait = d->queue.head().due - d->clock.elapsed();
        if (wait > 0) {
            d->delay.start(int(wait));
            return;
        }
        if (!answerNext())
            return;
    }
    resumeReading();
}

void SimulatorSession::answersSent()
{
    d->idle.start();
    if (d->lingering)
        d->lingerWhenSent();
    if (!d->delay.isActive())
        answerDue();
}

bool SimulatorSession::answerNext()
{
    const QueuedRequest queued = d->queue.dequeue();
    ++d->answered;
    const HttpAnswer answer = d->answerFor(queued);
    d->socket->write(answer.toBytes(queued.request.acceptsGzip()));
    // Out at once, not with the rest of the batch: a pipelining client
    // works on this answer while the next ones are made.
    d->socket->flush();
    qDebug().noquote() << "Answer" << answer.status() << queued.request.method << queued.request.target
                       << answer.bodySize();
    const bool dropped = d->reached(d->settings.dropAfter);
    const bool capped = !dropped && d->reached(d->settings.closeAfter);
    if (!dropped && !capped && !(d->closing && d->queue.isEmpty()))
        return true;
    // Requests still pipelined stay unanswered: the client was told, or the line drops.
    d->queue.clear();
    d->closing = true;
    d->delay.stop();
    d->head.stop();
    if (!capped) {
        d->socket->disconnectFromHost();
        return false;
    }
    // Requests sent before the client read the notice would reset a closed
    // line, and with it the answers still on their way.
    d->lingering = true;
    d->socket->readAll();
    d->lingerWhenSent();
    return false;
}

void SimulatorSession::resumeReading()
{
    // Requests left in the socket's buffer bring no further readyRead.
    if (d->stalled && d->canRead()) {
        d->stalled = false;
        QTimer::singleShot(0, this, &SimulatorSession::readRequests);
    }
}

void SimulatorSession::handshakeTimedOut()
{
    if (d->socket->isEncrypted())
        return;
    qDebug() << "TLS handshake unfinished after" << d->settings.handshakeTimeoutMs << "ms, connection closed";
    d->socket->abort();
}

void SimulatorSession::idleTimedOut()
{
    // Answers held back by the delay are the simulator's to send, not the client's stall.
    if (!d->queue.isEmpty() && !d->backlogged()) {
        d->idle.start();
        return;
    }
    qDebug() << "Connection idle for" << d->settings.idleTimeoutMs << "ms, closed";
    d->close();
}

void SimulatorSession::headTimedOut()
{
    qDebug() << "Request head unfinished after" << d->settings.headTimeoutMs << "ms, connection closed";
    // Requests read before it are still answered.
    d->closing = true;
    if (d->queue.isEmpty())
        d->close();
}
