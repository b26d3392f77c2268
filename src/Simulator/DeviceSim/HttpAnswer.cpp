/*
 * Collects the parts of one response and serialises them on request; the cookie and close flag
 * must be set before toBytes() to have an effect.
 */
#include "Simulator/DeviceSim/HttpAnswer.h"

#include "DataAccess/Gzip.h"
#include "DataAccess/HttpResponseFraming.h"

HttpAnswer::HttpAnswer(int status, const QByteArray &body, const QByteArray &contentType)
    : m_status(status)
    , m_body(body)
    , m_contentType(contentType)
{
}

int HttpAnswer::status() const
{
    return m_status;
}

int HttpAnswer::bodySize() const
{
    // The size before any compression, which can differ from what toBytes() sends.
    return m_body.size();
}

void HttpAnswer::setCookie(const QByteArray &cookie)
{
    m_cookie = cookie;
}

void HttpAnswer::setClose(bool close)
{
    m_close = close;
}

QByteArray HttpAnswer::toBytes(bool gzip) const
{
    const QByteArray body = gzip ? gzipCompress(m_body) : m_body;
    QByteArray lines = "Server: devicesim\r\n";
    lines += "Content-Type: " + m_contentType + "\r\n";
    if (!m_cookie.isEmpty())
        lines += "Set-Cookie: C0=" + m_cookie + "; path=/\r\n";
    if (gzip)
        lines += "Content-Encoding: gzip\r\n";
    if (m_close)
        lines += "Connection: close\r\n";
    // The size after compression decides: a 10000-byte body that shrinks to 3000 is sent with a
    // length. Exactly 4096 bytes still go out whole, 4097 are chunked.
    if (body.size() > ChunkSize)
        return HttpResponseFraming::chunked(m_status, lines, HttpResponseFraming::chunksOf(body, ChunkSize));
    return HttpResponseFraming::withLength(m_status, lines, body);
}
