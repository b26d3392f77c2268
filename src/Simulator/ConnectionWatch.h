#ifndef CONNECTIONWATCH_H
#define CONNECTIONWATCH_H

#include <QAbstractSocket>
#include <QObject>
#include <QString>

class ServerConnection;

// Ends a crawl that cannot begin, instead of retrying until the timeout:
// until the device's first answer, a host name that does not resolve ends it
// at once, a refused or unreachable connection after a few attempts (a
// device that reboots may take a moment), and a device that refuses the
// client certificate at once. Once answers have come, reconnecting is the
// connection's business.
class ConnectionWatch : public QObject
{
    Q_OBJECT

public:
    // About three seconds of attempts, with the connection's back-off.
    static constexpr int MaxFailedAttempts = 5;

    explicit ConnectionWatch(ServerConnection *connection, const QString &target, QObject *parent = nullptr);

    // The thumbprint named when the device refuses the client certificate.
    void setClientThumbprint(const QString &thumbprint);

signals:
    // The crawl cannot begin: the exit code (PageCrawler::ExitCode) and why.
    void failed(int exitCode, const QString &reason);

private:
    void socketError(QAbstractSocket::SocketError error, const QString &text);
    void fail(int exitCode, const QString &reason);

    QString m_target;
    QString m_clientThumbprint;
    int m_failedAttempts = 0;
    bool m_answered = false;
    bool m_failed = false;
};

#endif // CONNECTIONWATCH_H
