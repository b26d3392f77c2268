#ifndef SIMULATORSETTINGS_H
#define SIMULATORSETTINGS_H

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// What one simulator run serves and how.
struct SimulatorSettings
{
    QString directory;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 0; // 0: a free port chosen by the system
    QSslCertificate certificate;
    QSslKey key;
    bool requireClientCert = false;
    int closeAfter = 0; // answers per connection, the last with "Connection: close"; 0: no cap
    int dropAfter = 0; // answers per connection before it is dropped without notice; 0: never
    int delayMs = 0; // delay before every answer

    // Bounds against careless and hostile clients.
    int handshakeTimeoutMs = 10000;
    int idleTimeoutMs = 60000; // nothing received or sent, nothing of ours due
    int headTimeoutMs = 30000; // from a request head's first byte to its end
    int maxConnections = 256; // further ones are closed at once
    int lingerMs = 2000; // after a cap's last answer is out, for the client to close first
    // While more of a connection's answers waits to be sent, no more is written and no request read.
    qint64 maxUnsentBytes = 1 << 20;
};

#endif // SIMULATORSETTINGS_H
