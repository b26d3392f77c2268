#ifndef TESTSELFSIGNEDPAIR_H
#define TESTSELFSIGNEDPAIR_H

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// A self-signed certificate and its private key (EC, P-256), made by the
// openssl program in a temporary directory that lives as long as this object.
// Tests use it for the device server and for client certificates, so no key
// is ever stored in the repository.
class TestSelfSignedPair
{
public:
    explicit TestSelfSignedPair(const QString &commonName);

    bool isValid() const;
    QString errorString() const;

    QSslCertificate certificate() const;
    QSslKey key() const;
    QString certificatePath() const;
    QString keyPath() const;

private:
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_error;
};

#endif // TESTSELFSIGNEDPAIR_H
