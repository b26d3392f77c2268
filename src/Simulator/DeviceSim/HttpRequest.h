#ifndef HTTPREQUEST_H
#define HTTPREQUEST_H

#include <QByteArray>
#include <QList>
#include <QPair>

// One request head as read from a client.
class HttpRequest
{
public:
    QByteArray method;
    QByteArray target;
    int minorVersion = 1;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body; // only when read by a recording reader

    // Value of the first header line of that name (names compare case-insensitively).
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    bool acceptsGzip() const;
    bool wantsClose() const;
    // The body's length by Content-Length: 0 without one, -1 when a value is
    // not a plain decimal or two disagree (the body's end is then unknown).
    qint64 bodyLength() const;
    // Value of the cookie of that name sent with the request, empty when none.
    QByteArray cookie(const QByteArray &name) const;
};

#endif // HTTPREQUEST_H
