/*
 * Runs one openssl command to its end and judges success by exit status and exit code together.
 */
#include "TestOpenssl.h"

#include <QProcess>

namespace {

// Generating an RSA key may take a while on a loaded machine.
const int OpensslTimeoutMs = 60000;

} // namespace

QByteArray runOpenssl(const QStringList &arguments, QString *error)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    const bool finished = openssl.waitForFinished(OpensslTimeoutMs);
    if (finished && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0)
        return openssl.readAllStandardOutput();
    // An unfinished run, whether it never started or timed out, is described by QProcess's own
    // error, taken before kill() can change it.
    if (error) {
        *error = QStringLiteral("openssl failed: ")
            + (finished ? QString::fromLocal8Bit(openssl.readAllStandardError()) : openssl.errorString());
    }
    if (openssl.state() != QProcess::NotRunning) {
        openssl.kill();
        openssl.waitForFinished(OpensslTimeoutMs);
    }
    return QByteArray();
}
