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
    int closeAfter = 0; // answers per connection before it is closed; 0: never
    int delayMs = 0;    // delay before every answer
};

#endif // SIMULATORSETTINGS_H
