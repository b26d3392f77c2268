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
        , reader(socket)
    {
    }

    HttpAnswer answerFor(const QueuedRequest &queued);
    HttpAnswer documentAnswer(const HttpRequest &request) const;
    bool needsCookie(const HttpRequest &request) const;

    QSslSocket *socket;
    DeviceSimulator *simulator;
    HttpRequestReader reader;
    QQueue<QueuedRequest> queue;
    QTimer delay;
    QElapsedTimer clock;
    int answered = 0;
    bool cookieSent = false;
    bool closing = false; // no further request is read
    bool stalled = false; // requests left unread while the queue was full
};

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
    answer.setClose(queued.request.wantsClose());
    return answer;
}

HttpAnswer SimulatorSession::Private::documentAnswer(const HttpRequest &request) const
{
    if (request.method != "GET" && request.method != "POST")
        return HttpAnswer(405, "Method not allowed: " + request.method, "text/plain");
    QByteArray content;
    switch (simulator->documents().read(request.target, &content)) {
    case DocumentDirectory::Found:
        return HttpAnswer(200, content,
                          request.target.endsWith(".bin") ? "application/octet-stream" : "text/xml");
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
    d->clock.start();
    connect(&d->delay, &QTimer::timeout, this, &SimulatorSession::answerDue);
    connect(socket, &QSslSocket::encrypted, this, &SimulatorSession::encrypted);
    connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError> &errors) {
                // Client certificates are not checked against a CA: presence is what counts.
                if (d->simulator->settings().requireClientCert)
                    d->socket->ignoreSslErrors(errors);
            });
    const SimulatorSettings &settings = simulator->settings();
    socket->setLocalCertificate(settings.certificate);
    socket->setPrivateKey(settings.key);
    socket->setPeerVerifyMode(settings.requireClientCert ? QSslSocket::VerifyPeer : QSslSocket::VerifyNone);
    socket->startServerEncryption();
}

SimulatorSession::~SimulatorSession()
{
    delete d;
}

void SimulatorSession::encrypted()
{
    if (d->simulator->settings().requireClientCert && d->socket->peerCertificate().isNull()) {
        qDebug() << "Client certificate missing, connection refused";
        d->socket->abort();
        return;
    }
    if (!d->socket->peerCertificate().isNull())
        qDebug().noquote() << "Client certificate" << Thumbprint::of(d->socket->peerCertificate());
    connect(d->socket, &QIODevice::readyRead, this, &SimulatorSession::readRequests);
    readRequests();
}

void SimulatorSession::readRequests()
{
    while (!d->closing && d->queue.size() < MaxQueuedRequests) {
        const HttpRequestReader::Result result = d->reader.read();
        if (result == HttpRequestReader::NeedMore)
            break;
        QueuedRequest queued;
        if (result == HttpRequestReader::Complete) {
            queued.request = d->reader.takeRequest();
            d->closing = queued.request.wantsClose();
        } else {
            qDebug() << "Unreadable request, answering 400 and closing";
            queued.refusedStatus = 400;
            d->closing = true;
        }
        // The delay counts from the request's arrival, like a line's latency:
        // pipelined requests wait it out together.
        queued.due = d->clock.elapsed() + d->simulator->settings().delayMs;
        d->queue.enqueue(queued);
    }
    d->stalled = d->queue.size() >= MaxQueuedRequests;
    if (!d->delay.isActive())
        answerDue();
}

void SimulatorSession::answerDue()
{
    while (!d->queue.isEmpty()) {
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

bool SimulatorSession::answerNext()
{
    const QueuedRequest queued = d->queue.dequeue();
    const HttpAnswer answer = d->answerFor(queued);
    d->socket->write(answer.toBytes(queued.request.acceptsGzip()));
    ++d->answered;
    qDebug().noquote() << "Answer" << answer.status() << queued.request.method << queued.request.target
                       << answer.bodySize();
    const int closeAfter = d->simulator->settings().closeAfter;
    const bool faultClose = closeAfter > 0 && d->answered >= closeAfter;
    if (!faultClose && !(d->closing && d->queue.isEmpty()))
        return true;
    // Requests still pipelined stay unanswered, as with a device that drops the line.
    d->queue.clear();
    d->closing = true;
    d->delay.stop();
    d->socket->disconnectFromHost();
    return false;
}

void SimulatorSession::resumeReading()
{
    // Requests left in the socket's buffer bring no further readyRead.
    if (d->stalled && d->queue.size() < MaxQueuedRequests && !d->closing) {
        d->stalled = false;
        QTimer::singleShot(0, this, &SimulatorSession::readRequests);
    }
}
