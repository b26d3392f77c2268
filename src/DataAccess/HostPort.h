#ifndef HOSTPORT_H
#define HOSTPORT_H

#include <QString>

// A host string as the user gives it ("device", "device:8443", "[::1]:8443",
// "fe80::1") split into the name to connect to and the port, 443 by default.
class HostPort
{
public:
    explicit HostPort(const QString &host);

    // The server address as a user gives it: "https://" may stand before it
    // and one "/" after it. When it cannot be used ("http://", a path or a
    // query, no host, a port that is not from 1 to 65535), problem says why
    // in the user's words and the result is not valid.
    static HostPort fromAddress(const QString &address, QString *problem);

    // False when a port was given that is not a number from 1 to 65535.
    bool isValid() const;
    QString name() const;
    quint16 port() const;
    // "name:port", an IPv6 address in brackets.
    QString toString() const;

private:
    void setPort(const QString &text);

    QString m_name;
    quint16 m_port = 443;
    bool m_valid = true;
};

#endif // HOSTPORT_H
