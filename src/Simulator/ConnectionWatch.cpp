#include "Simulator/ConnectionWatch.h"
#include "DataAccess/ServerConnection.h"
#include "Simulator/PageCrawler.h"

ConnectionWatch::ConnectionWatch(ServerConnection *connection, const QString &target, QObject *parent)
    : QObject(parent)
    , m_target(target)
{
    connect(connection, &ServerConnection::communicationAlive, this, [this] { m_answered = true; });
    connect(connection, &ServerConnection::socketError, this, &ConnectionWatch::socketError);
}

void ConnectionWatch::setClientThumbprint(const QString &thumbprint)
{
    m_clientThumbprint = thumbprint;
}

void ConnectionWatch::socketError(QAbstractSocket::SocketError error, const QString &text)
{
    if (m_answered || m_failed)
        return;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        fail(PageCrawler::HostNotFound,
             QStringLiteral("the host name of %1 does not resolve: %2; check the address").arg(m_target, text));
        return;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        if (++m_failedAttempts == MaxFailedAttempts) {
            fail(PageCrawler::Unreachable,
                 QStringLiteral("cannot connect to %1 after %2 attempts: %3; check the "
                                "address and port, and that the device is on")
                     .arg(m_target)
                     .arg(MaxFailedAttempts)
                     .arg(text));
        }
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::RemoteHostClosedError:
        // A TLS alert before any answer: the device did not take our certificate.
        if (text.contains(QLatin1String("alert"), Qt::CaseInsensitive)) {
            fail(PageCrawler::ClientCertificateRefused,
                 QStringLiteral("%1 refused the client certificate (thumbprint %2): %3; have the device trust it")
                     .arg(m_target, m_clientThumbprint, text));
        }
        return;
    default:
        return;
    }
}

void ConnectionWatch::fail(int exitCode, const QString &reason)
{
    m_failed = true;
    emit failed(exitCode, reason);
}
