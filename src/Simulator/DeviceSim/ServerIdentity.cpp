/*
 * Supplies the server's certificate and private key, from named PEM files or from a pair kept in a
 * directory and made with the openssl program when either file is missing. loadOrCreate() holds a
 * lock file while it checks, creates and loads, so that load() reads a finished pair. Failures go
 * through fail(), which stores the text for errorString() and returns false.
 */
#include "Simulator/DeviceSim/ServerIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>

namespace {

const int OpensslTimeoutMs = 60000;

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSslKey must be told the algorithm, so RSA is tried first, and EC when that gives a null key.
QSslKey keyFrom(const QByteArray &pem)
{
    QSslKey key(pem, QSsl::Rsa);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec);
    return key;
}

} // namespace

bool ServerIdentity::load(const QString &certFile, const QString &keyFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(readFile(certFile));
    if (certificates.isEmpty())
        return fail(QStringLiteral("no certificate in %1").arg(certFile));
    // Just the first certificate of the file is used; further ones, such as a chain, are ignored.
    m_certificate = certificates.first();
    m_key = keyFrom(readFile(keyFile));
    if (m_key.isNull())
        return fail(QStringLiteral("no private key in %1").arg(keyFile));
    return true;
}

bool ServerIdentity::loadOrCreate(const QString &directory)
{
    if (!QDir().mkpath(directory))
        return fail(QStringLiteral("cannot create %1").arg(directory));
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString certFile = directory + QStringLiteral("/server.pem");
    const QString keyFile = directory + QStringLiteral("/server.key");
    // Two simulators starting at once must not both write the pair.
    const QString lockFile = directory + QStringLiteral("/server.lock");
    QLockFile lock(lockFile);
    // Waits up to 60 seconds, the time another process's openssl run is given; the lock is
    // released when it goes out of scope.
    if (!lock.tryLock(OpensslTimeoutMs))
        return fail(QStringLiteral("cannot lock %1").arg(lockFile));
    if (!QFile::exists(certFile) || !QFile::exists(keyFile)) {
        if (!create(certFile, keyFile))
            return false;
    }
    return load(certFile, keyFile);
}

QSslCertificate ServerIdentity::certificate() const
{
    return m_certificate;
}

QSslKey ServerIdentity::key() const
{
    return m_key;
}

QString ServerIdentity::errorString() const
{
    return m_error;
}

QString ServerIdentity::defaultDirectory()
{
    return QDir::homePath() + QStringLiteral("/.tavi/devicesim");
}

bool ServerIdentity::create(const QString &certFile, const QString &keyFile)
{
    // Written under temporary names, renamed once complete: a pair is whole or absent.
    const QString newCert = certFile + QStringLiteral(".new");
    const QString newKey = keyFile + QStringLiteral(".new");
    QProcess openssl;
    // Puts openssl's error output into what readAll() returns for the message below.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-sha256"),
                   QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=devicesim"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost"), QStringLiteral("-keyout"),
                   newKey, QStringLiteral("-out"), newCert});
    if (!openssl.waitForFinished(OpensslTimeoutMs) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        // Also reached when openssl ran out of time, so it is stopped before the partial files are
        // removed, or it could write them again.
        openssl.kill();
        openssl.waitForFinished(1000);
        QFile::remove(newCert);
        QFile::remove(newKey);
        return fail(QStringLiteral("openssl could not create the server pair: %1 %2")
                        .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll().right(2000))));
    }
    QFile::setPermissions(newKey, QFile::ReadOwner | QFile::WriteOwner);
    // QFile::rename() does not overwrite, so the old files must go first. If the run stops between
    // the two renames, the certificate is missing and the next loadOrCreate() makes both anew.
    QFile::remove(keyFile);
    QFile::remove(certFile);
    if (!QFile::rename(newKey, keyFile) || !QFile::rename(newCert, certFile))
        return fail(QStringLiteral("cannot store the server pair in %1").arg(QFileInfo(certFile).path()));
    return true;
}

bool ServerIdentity::fail(const QString &message)
{
    m_error = message;
    return false;
}
