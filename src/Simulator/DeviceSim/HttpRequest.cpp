/*
 * Interprets the raw header lines of a request: encodings, connection handling, body length and
 * cookies. Nothing is cached, so each question scans the list again. Most answers rest on the
 * first line of a given name, while bodyLength() looks at every Content-Length line, because a
 * disagreement between them matters.
 */
#include "Simulator/DeviceSim/HttpRequest.h"

#include <algorithm>

namespace {

// The token must be passed in lower case. Parameters after a semicolon are cut off, so "br,
// GZIP;q=0.5" contains "gzip".
bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &item : list.split(',')) {
        if (item.split(';').first().trimmed().toLower() == token)
            return true;
    }
    return false;
}

// Digits only: a sign or a hexadecimal prefix is read differently by different peers.
qint64 decimal(const QByteArray &digits)
{
    // 18 digits always fit a qint64, so the conversion below cannot overflow.
    if (digits.isEmpty() || digits.size() > 18)
        return -1;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
    }
    return digits.toLongLong();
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

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    return std::any_of(headers.cbegin(), headers.cend(), [&name](const QPair<QByteArray, QByteArray> &line) {
        return line.first.compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool HttpRequest::acceptsGzip() const
{
    return hasToken(header("Accept-Encoding"), "gzip");
}

bool HttpRequest::wantsClose() const
{
    const QByteArray connection = header("Connection");
    // HTTP/1.0 closes unless asked to keep the connection, later versions keep it unless asked to
    // close.
    if (minorVersion == 0)
        return !hasToken(connection, "keep-alive");
    return hasToken(connection, "close");
}

qint64 HttpRequest::bodyLength() const
{
    qint64 length = 0;
    bool seen = false;
    for (const auto &line : headers) {
        if (line.first.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        // Repeated lines and lists of one value are allowed (RFC 9110, 8.6).
        for (const QByteArray &item : line.second.split(',')) {
            const qint64 value = decimal(item.trimmed());
            // "5, 5" gives 5, while "5, 6" and an empty value give -1.
            if (value < 0 || (seen && value != length))
                return -1;
            length = value;
            seen = true;
        }
    }
    return length;
}

QByteArray HttpRequest::cookie(const QByteArray &name) const
{
    for (const QByteArray &pair : header("Cookie").split(';')) {
        const QByteArray trimmed = pair.trimmed();
        // The '=' is part of the comparison, so looking for "C0" does not match "C01=x". Cookie
        // names are case-sensitive here, unlike header names.
        if (trimmed.startsWith(name + '='))
            return trimmed.mid(name.size() + 1);
    }
    return QByteArray();
}
