#include "Simulator/DeviceSim/HttpRequest.h"

namespace {

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &item : list.split(',')) {
        if (item.split(';').first().trimmed().toLower() == token)
            return true;
    }
    return false;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &line : headers) {
        if (line.first.toLower() == wanted)
            return line.second;
    }
    return QByteArray();
}

bool HttpRequest::acceptsGzip() const
{
    return hasToken(header("Accept-Encoding"), "gzip");
}

bool HttpRequest::wantsClose() const
{
    const QByteArray connection = header("Connection");
    if (minorVersion == 0)
        return !hasToken(connection, "keep-alive");
    return hasToken(connection, "close");
}

QByteArray HttpRequest::cookie(const QByteArray &name) const
{
    for (const QByteArray &pair : header("Cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (trimmed.startsWith(name + '='))
            return trimmed.mid(name.size() + 1);
    }
    return QByteArray();
}
