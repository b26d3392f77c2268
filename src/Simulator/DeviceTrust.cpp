/*
 * Turns the certificates a connection reports into decisions on whether to go on. The
 * untrustedCert and serverCertChanged signals lead into untrusted() and verified(), which share
 * m_last so that one certificate is not decided on twice in a row. Both look up what the address
 * showed before; accept() then stores the new thumbprint, while refuse(), reached from untrusted()
 * alone, leaves the stored one as it was. The outcome leaves through the signals decided, notice
 * and refused.
 */
#include "Simulator/DeviceTrust.h"

#include "Capture/Thumbprint.h"
#include "DataAccess/ServerConnection.h"
#include "Models/CertificateModel.h"
#include "Simulator/PageCrawler.h"

#include <QDebug>

DeviceTrust::DeviceTrust(ServerConnection *connection, CertificateModel *model, const PageCrawler *crawler,
                         const QString &address, bool acceptNew, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_model(model)
    , m_crawler(crawler)
    , m_address(address)
    , m_acceptNew(acceptNew)
{
    // The model looks the certificate up in the trusted list first.
    connect(connection, &ServerConnection::untrustedCert, model, &CertificateModel::slotUntrustedServerCert);
    connect(model, &CertificateModel::trustCertificate, connection, &ServerConnection::trustCertificate);
    // Must stay after the model's own connection to this signal: Qt calls directly connected slots
    // in the order they were connected, and untrusted() asks the model for the result of its
    // lookup.
    connect(connection, &ServerConnection::untrustedCert, this, &DeviceTrust::untrusted);
    // One that the system verifies shows only with the finished handshake.
    connect(connection, &ServerConnection::serverCertChanged, this, &DeviceTrust::verified);
}

QString DeviceTrust::decisionName(Decision decision)
{
    // Without a default case, compilers can warn when a new Decision has no name here.
    switch (decision) {
    case Trusted:
        return QStringLiteral("trusted");
    case TrustedChanged:
        return QStringLiteral("trustedChanged");
    case AcceptedNew:
        return QStringLiteral("acceptedNew");
    case AcceptedChanged:
        return QStringLiteral("acceptedChanged");
    case RefusedNew:
        return QStringLiteral("refusedNew");
    case RefusedChanged:
        return QStringLiteral("refusedChanged");
    }
    return QString();
}

void DeviceTrust::untrusted(const QSslCertificate &certificate)
{
    if (certificate == m_last)
        return;
    // Set before any signal goes out, for refused certificates too. A trusted one comes by again
    // in verified() once the handshake is finished, and is skipped there because of this.
    m_last = certificate;
    // Read before accept() stores the new thumbprint; afterwards a change could no longer be seen.
    const QString previous = previousOther(certificate);
    if (m_model->serverCertTrusted()) {
        accept(certificate, previous, Trusted, TrustedChanged);
    } else if (m_acceptNew) {
        m_model->trustServer();
        accept(certificate, previous, AcceptedNew, AcceptedChanged);
    } else {
        refuse(certificate, previous);
    }
}

// Covers certificates that pass the system's verification and so never reach untrusted(). A call
// without a connection leaves m_last alone, so the certificate can still be decided on later.
void DeviceTrust::verified(const QSslCertificate &certificate)
{
    // Decided on above, or refused there.
    if (certificate == m_last || !m_connection->isConnected())
        return;
    m_last = certificate;
    accept(certificate, previousOther(certificate), Trusted, TrustedChanged);
}

void DeviceTrust::accept(const QSslCertificate &certificate, const QString &previous, Decision same, Decision other)
{
    const QString host = m_connection->host();
    const QString thumbprint = Thumbprint::of(certificate);
    // With nothing remembered, or the same thumbprint, the result is the first choice, such as
    // AcceptedNew. If the address last showed AA and now shows BB, previous is AA and the result
    // is AcceptedChanged.
    const Decision decision = previous.isEmpty() ? same : other;
    qDebug().noquote() << "Certificate of" << m_address << thumbprint << decisionName(decision) << previous;
    // A changed certificate becomes the new reference for the address, so the next run does not
    // warn about it again. If storing fails, the decision still stands.
    if (!m_model->rememberAccepted(m_address, thumbprint))
        qDebug().noquote() << "Could not remember the certificate of" << m_address;
    switch (decision) {
    case AcceptedNew:
        emit notice(QStringLiteral("trusting the certificate of %1 from now on, thumbprint %2").arg(host, thumbprint));
        break;
    case AcceptedChanged:
        emit notice(QStringLiteral("trusting the certificate of %1 from now on, thumbprint %2; it CHANGED from %3 "
                                   "(last accepted)")
                        .arg(host, thumbprint, previous));
        break;
    case TrustedChanged:
        emit notice(QStringLiteral("warning: the certificate of %1 CHANGED from %2 (last accepted) to %3, which is "
                                   "trusted as well (two devices that swapped addresses?)")
                        .arg(host, previous, thumbprint));
        break;
    default:
        break;
    }
    emit decided(certificate, decision, previous);
}

// The remembered thumbprint is not touched, so a later run still compares with the last accepted
// certificate and reports the change again.
void DeviceTrust::refuse(const QSslCertificate &certificate, const QString &previous)
{
    const QString host = m_connection->host();
    const QString thumbprint = Thumbprint::of(certificate);
    const bool changed = !previous.isEmpty();
    const QString requested
        = m_crawler->hasStarted() ? QStringLiteral("nothing more requested") : QStringLiteral("nothing requested");
    qDebug().noquote() << "Certificate of" << m_address << thumbprint << "refused" << previous;
    emit decided(certificate, changed ? RefusedChanged : RefusedNew, previous);
    if (changed) {
        // One arg() call with all the values fills both places of %3, and does not take a percent
        // sign inside a host for another place.
        emit refused(QStringLiteral("the certificate of %1 CHANGED from %2 (last accepted) to %3, which is not "
                                    "trusted; %4. If the device was replaced or its certificate renewed, check that "
                                    "it shows %3, then run again with --accept-new-certificate")
                         .arg(host, previous, thumbprint, requested),
                     QStringLiteral("the certificate of %1 CHANGED from %2 to %3, which is not trusted")
                         .arg(host, previous, thumbprint));
        return;
    }
    emit refused(QStringLiteral("the certificate of %1 is not trusted, %2; thumbprint %3. If the device shows this "
                                "thumbprint, run again with --accept-new-certificate, or add it as an entry "
                                "trustedThumbs of the array trustedCertificates in %4/settings.ini")
                     .arg(host, requested, thumbprint, m_connection->appHomeDir()),
                 QStringLiteral("the certificate of %1 is not trusted, thumbprint %2").arg(host, thumbprint));
}

// What the address showed when it was last accepted, where that was another.
QString DeviceTrust::previousOther(const QSslCertificate &certificate) const
{
    const QString previous = m_model->acceptedThumbPrint(m_address);
    return previous == Thumbprint::of(certificate) ? QString() : previous;
}
