#ifndef CERTIFICATEMODEL_H
#define CERTIFICATEMODEL_H

#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Owns the client certificate and key presented to the device, creates new
// ones with the openssl program, and keeps the list of trusted device
// certificates by thumbprint and, beside it, the certificate each address
// showed when it was last accepted.
class CertificateModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serverCertSerialNr READ serverCertSerialNr NOTIFY serverCertChanged)
    Q_PROPERTY(QString serverCertIssuer READ serverCertIssuer NOTIFY serverCertChanged)
    Q_PROPERTY(QDateTime serverCertValidFrom READ serverCertValidFrom NOTIFY serverCertChanged)
    Q_PROPERTY(QDateTime serverCertValidTo READ serverCertValidTo NOTIFY serverCertChanged)
    Q_PROPERTY(QString serverThumbPrint READ serverThumbPrint NOTIFY serverCertChanged)
    Q_PROPERTY(bool serverCertTrusted READ serverCertTrusted NOTIFY serverCertChanged)
    Q_PROPERTY(bool clientCertValid READ clientCertValid NOTIFY certificateChanged)
    Q_PROPERTY(QString clientThumbPrint READ clientThumbPrint NOTIFY certificateChanged)
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)
    Q_PROPERTY(bool defaultCert READ defaultCert NOTIFY creatingChanged)

public:
    // Reads the trusted list but not the client pair; that takes a call to readCertificates.
    // Generated files live in homeDir, the fallback pair in dataDir.
    CertificateModel(const QString &homeDir, const QString &dataDir, QObject *parent = nullptr);
    ~CertificateModel() override;

    // Also restores the previous pair if an earlier creation was cut short.
    void readCertificates();

    QString serverCertSerialNr() const;
    QString serverCertIssuer() const;
    QDateTime serverCertValidFrom() const;
    QDateTime serverCertValidTo() const;
    // Empty while no device certificate is known.
    QString serverThumbPrint() const;
    bool serverCertTrusted() const;
    bool clientCertValid() const;
    QString clientThumbPrint() const;
    bool creating() const;
    bool defaultCert() const;

    // Adds the current device certificate to the stored list and emits trustCertificate.
    Q_INVOKABLE void trustServer();

    // The thumbprint of the certificate the address showed when it was last
    // accepted; empty when none was.
    QString acceptedThumbPrint(const QString &address) const;
    // False when the settings cannot be written.
    bool rememberAccepted(const QString &address, const QString &thumbPrint);

signals:
    void certificateChanged(QSslCertificate cert, QSslKey key);
    void serverCertChanged();
    void creatingChanged();
    // Emitted on the user's decision and also when an untrusted certificate turns out to be
    // listed.
    void trustCertificate(QSslCertificate cert);

public slots:
    // Returns before the work is done; creatingChanged marks its start and its end, whether it
    // succeeded or failed.
    void createNewClientCertificate();
    // Does nothing while the default pair is in use.
    void deleteGeneratedCertificate();
    void slotServerCertChanged(QSslCertificate cert);
    // Unlike slotServerCertChanged, notifies even if the certificate is the same as before.
    void slotUntrustedServerCert(QSslCertificate cert);

private slots:
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    class Private;
    Private *const d;
};

#endif // CERTIFICATEMODEL_H
