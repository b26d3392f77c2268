/*
 * Has openssl write a key and certificate into the temporary directory, then loads both into
 * memory. The constructor does all the work and stops at the first failure; m_error carries the
 * outcome, and an empty text means that the pair is valid.
 */
#include "TestSelfSignedPair.h"

#include "TestFileReader.h"
#include "TestOpenssl.h"

TestSelfSignedPair::TestSelfSignedPair(const QString &commonName)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // The results go to files, so the returned output is ignored and success is judged by the
    // error text. The -nodes option leaves the key unencrypted, which lets QSslKey load it without
    // a passphrase.
    runOpenssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                QStringLiteral("/CN=") + commonName, QStringLiteral("-keyout"), keyPath(), QStringLiteral("-out"),
                certificatePath()},
               &m_error);
    if (!m_error.isEmpty())
        return;
    m_certificate = QSslCertificate(readTestFile(certificatePath()), QSsl::Pem);
    m_key = QSslKey(readTestFile(keyPath()), QSsl::Ec, QSsl::Pem);
    if (m_certificate.isNull() || m_key.isNull())
        m_error = QStringLiteral("generated pair unreadable");
}

bool TestSelfSignedPair::isValid() const
{
    return m_error.isEmpty();
}

QString TestSelfSignedPair::errorString() const
{
    return m_error;
}

QSslCertificate TestSelfSignedPair::certificate() const
{
    return m_certificate;
}

QSslKey TestSelfSignedPair::key() const
{
    return m_key;
}

QString TestSelfSignedPair::certificatePath() const
{
    return m_dir.filePath(QStringLiteral("cert.pem"));
}

QString TestSelfSignedPair::keyPath() const
{
    return m_dir.filePath(QStringLiteral("key.pem"));
}
