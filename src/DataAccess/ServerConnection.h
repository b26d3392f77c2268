#ifndef SERVERCONNECTION_H
#define SERVERCONNECTION_H

#include "DataAccess/RequestResult.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class DataRequesterPrivate;

// The process's one TLS connection to the device's web server: opens and
// re-opens it, lets the owner decide on the device certificate, pipelines up
// to five requests (fewer when asked) and hands every reply, or a failure
// code, back to the requester that asked.
class ServerConnection : public QObject, public RequestResult
{
    Q_OBJECT
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY serverChanged)
    Q_PROPERTY(QString appHomeDir READ appHomeDir WRITE setAppHomeDir NOTIFY appHomeDirChanged)
    Q_PROPERTY(QString appDataDir READ appDataDir NOTIFY appDirsChanged)
    Q_PROPERTY(QString tempDir READ tempDir NOTIFY appDirsChanged)
    Q_PROPERTY(QString localAddress READ localAddress NOTIFY localAddressChanged)
    Q_PROPERTY(bool localOnly READ localOnly NOTIFY serverChanged)

public:
    // Requests written and not yet answered, at most, and by default.
    static constexpr int MaxInFlight = 5;

    class Private;

    static ServerConnection *instance();
    ~ServerConnection() override;

    QString host() const;
    bool setHost(const QString &host);
    QString appHomeDir() const;
    void setAppHomeDir(const QString &dir);
    QString appDataDir() const;
    QString tempDir() const;
    QString localAddress() const;
    bool localOnly() const;
    // The text of the socket's last error; empty while there was none.
    QString lastSocketError() const;
    // The largest answer taken, as sent and as decoded; a larger one is lost.
    qint64 maxAnswerSize() const;
    void setMaxAnswerSize(qint64 bytes);
    // Requests written and not yet answered, at most: 1 to MaxInFlight.
    int maxInFlight() const;
    void setMaxInFlight(int requests);
    // How long after a connection that delivered answers has ended the next
    // is made; 0, the default, makes it at once.
    int reconnectWait() const;
    void setReconnectWait(int milliseconds);

    bool isConnected() const;
    // A request handed over now is written at once, not queued: connected,
    // fewer than maxInFlight() out, none waiting, the stream not going away.
    bool isWritable() const;

    // The private record (ServerConnectionPrivate.h), for tests.
    Private *d_func() const { return d; }

signals:
    void connectionStateChanged();
    void serverChanged();
    void serverCertChanged(QSslCertificate cert);
    void untrustedCert(QSslCertificate cert);
    void appHomeDirChanged();
    void appDirsChanged();
    void localAddressChanged(QString localAddress);
    void communicationAlive();
    // A connection attempt or an open connection failed, with the socket's reason.
    void socketError(QAbstractSocket::SocketError error, QString text);
    void chunkedDataSizeChanged(int bytes);

public slots:
    void get(DataRequesterPrivate *requester, QString url);
    void post(DataRequesterPrivate *requester, QString url, QByteArray formData = QByteArray(),
              QString name = QString(), QString fileName = QString());
    void setClientCert(QSslCertificate certFile, QSslKey keyFile);
    void trustCertificate(QSslCertificate cert);

private slots:
    void requesterDestroyed(QObject *obj);

private:
    ServerConnection();

    Private *const d;
};

#endif // SERVERCONNECTION_H
