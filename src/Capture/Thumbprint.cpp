/*
 * Hashes a certificate into the text it is recognised by.
 */
#include "Capture/Thumbprint.h"

#include <QCryptographicHash>
#include <QSslCertificate>

QString Thumbprint::of(const QSslCertificate &certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha1).toHex().toUpper());
}
