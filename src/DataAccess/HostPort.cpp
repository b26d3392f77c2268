#include "DataAccess/HostPort.h"

#include <QRegularExpression>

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

HostPort HostPort::fromAddress(const QString &address, QString *problem)
{
    QString host = address;
    if (host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        host.remove(0, 8);
    else if (host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        *problem = QStringLiteral("'%1' is a plain http:// address; the device speaks https:// only").arg(address);
    if (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    const int rest = host.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (problem->isEmpty() && rest >= 0) {
        *problem = QStringLiteral("'%1' has a path or query ('%2'); give the host and port only")
                       .arg(address, host.mid(rest));
    }
    HostPort target(host);
    if (problem->isEmpty() && target.name().isEmpty())
        *problem = address.isEmpty() ? QStringLiteral("no server address given")
                                     : QStringLiteral("no host in '%1'").arg(address);
    if (problem->isEmpty() && !target.isValid()) {
        const int colon = host.lastIndexOf(QLatin1Char(':'));
        *problem = host.startsWith(QLatin1Char('[')) && !host.contains(QLatin1Char(']'))
            ? QStringLiteral("no closing ']' in '%1'").arg(address)
            : QStringLiteral("bad port '%1' in '%2' (1 to 65535)").arg(host.mid(colon + 1), address);
    }
    if (!problem->isEmpty())
        target.m_valid = false;
    return target;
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

QString HostPort::toString() const
{
    const QString name = m_name.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_name + QLatin1Char(']') : m_name;
    return name + QLatin1Char(':') + QString::number(m_port);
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
