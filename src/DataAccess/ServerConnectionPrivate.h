#ifndef SERVERCONNECTIONPRIVATE_H
#define SERVERCONNECTIONPRIVATE_H

#include "DataAccess/ServerConnection.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class HttpClientParser;
class QSslSocket;
class QTimer;

// The connection's private record, declared apart so that its tests can
// reach it through ServerConnection::d_func().
class ServerConnection::Private
{
public:
    struct Request
    {
        QPointer<DataRequesterPrivate> requester;
        // Compared on destruction, when the weak reference already reads as null.
        const QObject *requesterObject = nullptr;
        QString url;
        QByteArray formData;
        QString name;
        QString fileName;
        QElapsedTimer timer;
        qulonglong id = 0;
        bool isPost = false;
    };

    explicit Private(ServerConnection *q);

    bool canWrite() const;
    void accept(DataRequesterPrivate *requester, Request request);
    void write(Request request);
    void sendQueued();
    void answer(const Request &request, int error);
    void responseReceived(qulonglong id, const QByteArray &header, const QByteArray &data, int error);
    void setHost(const QString &newHost);
    void stateChanged(QAbstractSocket::SocketState state);
    void armReconnect();
    void encrypted();
    void sslErrors();
    void keepSessionTicket();
    void offerSessionTicket();

    ServerConnection *const q;
    bool clientCertSet = false;
    QString appHomeDir;
    QString host;
    QSslSocket *const socket;
    QString lastSocketError;
    bool serverTrusted = false;
    // The TLS session of the last trusted connection to host, offered when
    // connecting again; never one of a device not trusted.
    QByteArray sessionTicket;
    // A full handshake after an offered session: the certificate is checked
    // again. A server that keeps no sessions costs each offer time on both
    // ends for nothing, so after MaxRefusedTickets in a row it gets none.
    static constexpr int MaxRefusedTickets = 2;
    bool ticketOffered = false;
    int refusedTickets = 0;
    // The connection has delivered an answer: its end is no failed attempt.
    bool answered = false;
    qint64 maxAnswerSize = 0;
    int maxInFlight = MaxInFlight;
    int reconnectWait = 0;
    HttpClientParser *const parser;
    QList<Request> queue;
    QHash<qulonglong, Request> pending;
    QTimer *const reconnectTimer;
    int reconnectInterval;
    const bool debugIn;
};

#endif // SERVERCONNECTIONPRIVATE_H
