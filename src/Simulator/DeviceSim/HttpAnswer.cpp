#include "Simulator/DeviceSim/HttpAnswer.h"

#include "Simulator/DeviceSim/GzipCompress.h"

namespace {

QByteArray chunked(const QByteArray &body)
{
    QByteArray out;
    out.reserve(body.size() + body.size() / HttpAnswer::ChunkSize * 8 + 16);
    for (int at = 0; at < body.size(); at += HttpAnswer::ChunkSize) {
        const int size = qMin(HttpAnswer::ChunkSize, body.size() - at);
        out += QByteArray::number(size, 16) + "\r\n";
        out.append(body.constData() + at, size);
        out += "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

} // namespace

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
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reasonPhrase(m_status) + "\r\n";
    head += "Server: devicesim\r\n";
    head += "Content-Type: " + m_contentType + "\r\n";
    if (!m_cookie.isEmpty())
        head += "Set-Cookie: C0=" + m_cookie + "; path=/\r\n";
    if (gzip)
        head += "Content-Encoding: gzip\r\n";
    if (m_close)
        head += "Connection: close\r\n";
    if (body.size() > ChunkSize)
        return head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body);
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray HttpAnswer::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Error";
    }
}
