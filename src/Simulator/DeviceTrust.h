#ifndef DEVICETRUST_H
#define DEVICETRUST_H

#include <QObject>
#include <QSslCertificate>
#include <QString>

class CertificateModel;
class PageCrawler;
class ServerConnection;

// Decides on the certificate a device shows, as SSH does with known hosts:
// beside the trusted list, the settings remember which certificate each
// address showed when it was last accepted. A certificate that changed at an
// address, what a replaced device or someone in between shows, is told apart
// from one never seen: refused, if not trusted, with both thumbprints; let
// through with a warning if trusted too (two devices that swapped addresses).
class DeviceTrust : public QObject
{
    Q_OBJECT

public:
    enum Decision {
        // On the trusted list or verified by the system's trust store, and
        // what the address showed before, if it showed one.
        Trusted,
        // Trusted, but the address showed another when it was last accepted.
        TrustedChanged,
        // Trusted from now on by --accept-new-certificate.
        AcceptedNew,
        AcceptedChanged,
        RefusedNew,
        RefusedChanged,
    };
    Q_ENUM(Decision)

    // The address is the one the certificate is remembered for, "host:port".
    DeviceTrust(ServerConnection *connection, CertificateModel *model, const PageCrawler *crawler,
                const QString &address, bool acceptNew, QObject *parent = nullptr);

    // How the manifest names the decision: "trusted", "trustedChanged", ...
    static QString decisionName(Decision decision);

signals:
    // A certificate not shown before in this crawl was decided on; the
    // previous thumbprint is the address's when it differs.
    void decided(const QSslCertificate &certificate, DeviceTrust::Decision decision, const QString &previous);
    // A line for the user: a certificate trusted from now on, or a change.
    void notice(const QString &line);
    // The certificate is refused: the line for the user and the failure
    // for the summary. Nothing more may be requested.
    void refused(const QString &line, const QString &failure);

private:
    void untrusted(const QSslCertificate &certificate);
    void verified(const QSslCertificate &certificate);
    // The previous thumbprint is empty unless the address showed another.
    void accept(const QSslCertificate &certificate, const QString &previous, Decision same, Decision other);
    void refuse(const QSslCertificate &certificate, const QString &previous);
    QString previousOther(const QSslCertificate &certificate) const;

    ServerConnection *const m_connection;
    CertificateModel *const m_model;
    const PageCrawler *const m_crawler;
    const QString m_address;
    const bool m_acceptNew;
    // Decided on already: a reconnection shows it again.
    QSslCertificate m_last;
};

#endif // DEVICETRUST_H
