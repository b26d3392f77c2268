#ifndef SERVERIDENTITY_H
#define SERVERIDENTITY_H

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// The simulator's TLS server certificate and key: given files, or a
// self-signed pair made once with the openssl program and kept for reuse,
// so a client trusts the simulator once.
class ServerIdentity
{
public:
    bool load(const QString &certFile, const QString &keyFile);
    // Loads the pair from the directory, creating it there first when missing.
    bool loadOrCreate(const QString &directory);

    QSslCertificate certificate() const;
    QSslKey key() const;
    QString errorString() const;

    static QString defaultDirectory();

private:
    bool create(const QString &certFile, const QString &keyFile);
    bool fail(const QString &message);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QString m_error;
};

#endif // SERVERIDENTITY_H
