/*
 * Splits a host string by its first character and its colon count: a bracketed address first, then
 * a bare name or IPv6 address, then name and port. Both forms with a port end in setPort(), which
 * settles validity and port together.
 */
#include "DataAccess/HostPort.h"

HostPort::HostPort(const QString &host)
{
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0) {
            m_name = host;
            m_valid = false;
            return;
        }
        m_name = host.mid(1, close - 1);
        const QString rest = host.mid(close + 1);
        if (rest.startsWith(QLatin1Char(':')))
            setPort(rest.mid(1));
        else
            m_valid = rest.isEmpty();
        return;
    }
    // More than one colon: a bare IPv6 address, which cannot carry a port.
    if (host.count(QLatin1Char(':')) != 1) {
        m_name = host;
        return;
    }
    const int colon = host.indexOf(QLatin1Char(':'));
    m_name = host.left(colon);
    setPort(host.mid(colon + 1));
}

bool HostPort::isValid() const
{
    return m_valid;
}

QString HostPort::name() const
{
    return m_name;
}

quint16 HostPort::port() const
{
    return m_port;
}

void HostPort::setPort(const QString &text)
{
    // The digit check refuses text that toInt() would accept, such as "+443", and five digits
    // cannot overflow an int. "70000" passes here but fails the range check below, leaving port 0.
    bool digitsOnly = !text.isEmpty() && text.size() <= 5;
    for (const QChar c : text)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const int port = digitsOnly ? text.toInt() : 0;
    m_valid = port >= 1 && port <= 65535;
    m_port = m_valid ? quint16(port) : 0;
}
