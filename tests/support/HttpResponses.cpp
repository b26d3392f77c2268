#include "HttpResponses.h"

QByteArray responseWithLength(const QByteArray &body, const QByteArray &moreLines)
{
    return "HTTP/1.1 200 OK\r\n" + moreLines + "Content-Length: " + QByteArray::number(body.size())
        + "\r\n\r\n" + body;
}

QByteArray chunkedResponse(const QList<QByteArray> &chunks, const QByteArray &moreLines)
{
    QByteArray out = "HTTP/1.1 200 OK\r\n" + moreLines + "Transfer-Encoding: chunked\r\n\r\n";
    for (const QByteArray &chunk : chunks)
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    return out + "0\r\n\r\n";
}
