#ifndef THUMBPRINT_H
#define THUMBPRINT_H

#include <QString>

class QSslCertificate;

namespace Thumbprint {

// What a certificate goes by on the crawler's trusted list and in what
// devicesim announces: the upper-case hexadecimal SHA-1 of its DER form.
QString of(const QSslCertificate &certificate);

} // namespace Thumbprint

#endif // THUMBPRINT_H
