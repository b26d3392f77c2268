#include "Simulator/DeviceSim/SimulatorSession.h"

#include "Capture/Thumbprint.h"
#include "DataAccess/HttpStatusText.h"
#include "Simulator/DeviceSim/DeviceSimulator.h"
#include "Simulator/DeviceSim/DocumentDirectory.h"
#include "Simulator/DeviceSim/GzipEncoder.h"
#include "Simulator/DeviceSim/HttpAnswer.h"
#include "Simulator/DeviceSim/HttpRequestReader.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QQueue>
#include <QSslSocket>
#include <QTimer>

#include <memory>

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

    // What becomes of the connection once an answer is written.
    enum Ending { KeepOpen, Close, Linger };

    void enqueue(HttpRequestReader::Result result);
    void startAnswer();
    // After the answer's last piece is taken.
    Ending endAnswer();
    void writeOut(const QByteArray &bytes);
    std::unique_ptr<HttpAnswer> answerFor(const QueuedRequest &queued);
    std::unique_ptr<HttpAnswer> documentAnswer(const HttpRequest &request) const;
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
    QueuedRequest answering;
    std::unique_ptr<HttpAnswer> answer; // under way, to the request being answered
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

void SimulatorSession::Private::startAnswer()
{
    answering = queue.dequeue();
    ++answered;
    answer = answerFor(answering);
    if (answering.request.acceptsGzip())
        answer->setEncoder(simulator->lendEncoder());
}

SimulatorSession::Private::Ending SimulatorSession::Private::endAnswer()
{
    const bool dropped = reached(settings.dropAfter);
    const bool capped = !dropped && reached(settings.closeAfter);
    if (!dropped && !capped && !(closing && queue.isEmpty()))
        return KeepOpen;
    // Requests still pipelined stay unanswered: the client was told, or the line drops.
    queue.clear();
    closing = true;
    delay.stop();
    head.stop();
    // Requests sent before the client read the notice would reset a closed
    // line, and with it the answers still on their way.
    lingering = capped;
    return capped ? Linger : Close;
}

std::unique_ptr<HttpAnswer> SimulatorSession::Private::answerFor(const QueuedRequest &queued)
{
    if (queued.refusedStatus) {
        auto answer
            = std::make_unique<HttpAnswer>(queued.refusedStatus, httpReasonPhrase(queued.refusedStatus), "text/plain");
        answer->setClose(true);
        return answer;
    }
    std::unique_ptr<HttpAnswer> answer = documentAnswer(queued.request);
    if (needsCookie(queued.request)) {
        answer->setCookie(simulator->startSession());
        cookieSent = true;
    }
    answer->setClose(queued.request.wantsClose() || reached(settings.closeAfter));
    return answer;
}

std::unique_ptr<HttpAnswer> SimulatorSession::Private::documentAnswer(const HttpRequest &request) const
{
    if (request.method != "GET" && request.method != "POST")
        return std::make_unique<HttpAnswer>(405, "Method not allowed: " + request.method, "text/plain");
    auto file = std::make_unique<QFile>();
    switch (simulator->documents().open(request.target, file.get())) {
    case DocumentDirectory::Found:
        return std::make_unique<HttpAnswer>(200, std::move(file),
                                            request.target.endsWith(".bin") ? "application/octet-stream" : "text/xml");
    case DocumentDirectory::NotFound:
        // What the device answers for a missing document.
        return std::make_unique<HttpAnswer>(404, "Cannot open document for: " + request.target, "text/plain");
    case DocumentDirectory::Refused:
        break;
    }
    return std::make_unique<HttpAnswer>(400, "Bad request: " + request.target, "text/plain");
}

void SimulatorSession::Private::writeOut(const QByteArray &bytes)
{
    socket->write(bytes);
    // Out at once, not with the rest of the batch: a pipelining client
    // works on this answer while the next ones are made.
    socket->flush();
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
    // Answers go out as they are written: no reason to hold small ones back for an acknowledgement.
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
    while (d->answer || !d->queue.isEmpty()) {
        // Resumed by answersSent as the client reads.
        if (d->backlogged() || d->socket->state() != QAbstractSocket::ConnectedState)
            return;
        if (!d->answer) {
            const qint64 wait = d->queue.head().due - d->clock.elapsed();
            if (wait > 0) {
                d->delay.start(int(wait));
                return;
            }
            d->startAnswer();
        }
        if (!writePiece())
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

bool SimulatorSession::writePiece()
{
    const QByteArray piece = d->answer->nextPiece();
    if (d->answer->failed()) {
        qDebug().noquote() << "Answer" << d->answer->status() << d->answering.request.method
                           << d->answering.request.target << "cut off:" << d->answer->errorString();
        d->socket->abort();
        return false;
    }
    if (!d->answer->atEnd()) {
        d->writeOut(piece);
        return true;
    }
    // Settled before it goes out: flushing brings the socket's signals, and
    // with them the next answers, back here.
    const std::unique_ptr<HttpAnswer> answer = std::move(d->answer);
    d->simulator->returnEncoder(answer->takeEncoder());
    const HttpRequest request = d->answering.request;
    const Private::Ending ending = d->endAnswer();
    d->writeOut(piece);
    qDebug().noquote() << "Answer" << answer->status() << request.method << request.target << answer->bodySize();
    switch (ending) {
    case Private::KeepOpen:
        return true;
    case Private::Close:
        d->socket->disconnectFromHost();
        break;
    case Private::Linger:
        d->socket->readAll();
        d->lingerWhenSent();
        break;
    }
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
    if ((d->answer || !d->queue.isEmpty()) && !d->backlogged()) {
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
    if (!d->answer && d->queue.isEmpty())
        d->close();
}
