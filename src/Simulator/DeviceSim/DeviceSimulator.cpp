/*
 * Accepts TCP connections up to the configured number and hands each, as a QSslSocket, to a new
 * SimulatorSession. The state the connections share is kept here and reached through the public
 * methods: the settings, the documents, the known cookies and a pool of gzip encoders. An encoder
 * is lent by moving it to the borrower and comes back the same way.
 */
#include "Simulator/DeviceSim/DeviceSimulator.h"

#include "Simulator/DeviceSim/DocumentDirectory.h"
#include "Simulator/DeviceSim/GzipEncoder.h"
#include "Simulator/DeviceSim/SimulatorSession.h"

#include <QDebug>
#include <QSet>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUuid>

#include <vector>

namespace {

// Encoders kept when no answer uses them.
const size_t MaxIdleEncoders = 16;

} // namespace

class DeviceSimulator::Private
{
public:
    explicit Private(const SimulatorSettings &settings)
        : settings(settings)
        , documents(settings.directory)
    {
    }

    SimulatorSettings settings;
    DocumentDirectory documents;
    QSet<QByteArray> sessions;
    std::vector<std::unique_ptr<GzipEncoder>> idleEncoders;
    QString error;
};

DeviceSimulator::DeviceSimulator(const SimulatorSettings &settings, QObject *parent)
    : QTcpServer(parent)
    , d(new Private(settings))
{
}

DeviceSimulator::~DeviceSimulator()
{
    delete d;
}

bool DeviceSimulator::start()
{
    if (!listen(d->settings.address, d->settings.port)) {
        d->error = errorString();
        return false;
    }
    return true;
}

QString DeviceSimulator::errorText() const
{
    return d->error;
}

const SimulatorSettings &DeviceSimulator::settings() const
{
    return d->settings;
}

const DocumentDirectory &DeviceSimulator::documents() const
{
    return d->documents;
}

QByteArray DeviceSimulator::startSession()
{
    // A UUID's 16 bytes written as 32 hex digits, which need no quoting in a cookie.
    const QByteArray cookie = QUuid::createUuid().toRfc4122().toHex();
    d->sessions.insert(cookie);
    return cookie;
}

bool DeviceSimulator::knowsSession(const QByteArray &cookie) const
{
    return d->sessions.contains(cookie);
}

std::unique_ptr<GzipEncoder> DeviceSimulator::lendEncoder()
{
    if (d->idleEncoders.empty())
        return std::make_unique<GzipEncoder>();
    std::unique_ptr<GzipEncoder> encoder = std::move(d->idleEncoders.back());
    d->idleEncoders.pop_back();
    return encoder;
}

// Null is accepted and ignored. When 16 encoders already wait, the one given is destroyed instead,
// which frees its zlib state.
void DeviceSimulator::returnEncoder(std::unique_ptr<GzipEncoder> encoder)
{
    if (encoder && d->idleEncoders.size() < MaxIdleEncoders)
        d->idleEncoders.push_back(std::move(encoder));
}

void DeviceSimulator::incomingConnection(qintptr descriptor)
{
    // Sessions are counted as direct children of the server, so no counter has to be kept in step.
    const int open = findChildren<SimulatorSession *>(QString(), Qt::FindDirectChildrenOnly).size();
    if (open >= d->settings.maxConnections) {
        qDebug() << "Connection refused:" << open << "open";
        // Qt leaves the descriptor to this method; a socket must take it over for abort() to close
        // it, or it would stay open.
        QTcpSocket refused;
        if (refused.setSocketDescriptor(descriptor))
            refused.abort();
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    new SimulatorSession(socket, this);
}
