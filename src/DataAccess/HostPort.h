#ifndef HOSTPORT_H
#define HOSTPORT_H

#include <QString>

// A host string as the user gives it ("device", "device:8443", "[::1]:8443",
// "fe80::1") split into the name to connect to and the port, 443 by default.
class HostPort
{
public:
    explicit HostPort(const QString &host);

    // False when a port was given that is not a number from 1 to 65535.
    bool isValid() const;
    QString name() const;
    quint16 port() const;

private:
    void setPort(const QString &text);

    QString m_name;
    quint16 m_port = 443;
    bool m_valid = true;
};

#endif // HOSTPORT_H
