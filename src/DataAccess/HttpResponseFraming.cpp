/*
 * Builds whole HTTP/1.1 responses in memory: both builders start from head() and differ in how
 * they mark the end of the body.
 */
#include "DataAccess/HttpResponseFraming.h"

#include "DataAccess/HttpStatusText.h"

namespace {

QByteArray head(int status, const QByteArray &headLines)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReasonPhrase(status) + "\r\n" + headLines;
}

} // namespace

namespace HttpResponseFraming {

QByteArray withLength(int status, const QByteArray &headLines, const QByteArray &body)
{
    return head(status, headLines) + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray chunked(int status, const QByteArray &headLines, const QByteArrayList &chunks)
{
    QByteArray out = head(status, headLines) + "Transfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal, so 26 bytes are announced as 1a; an empty element would read as
    // the last chunk.
    for (const QByteArray &chunk : chunks)
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    return out + "0\r\n\r\n";
}

QByteArrayList chunksOf(const QByteArray &body, int chunkSize)
{
    QByteArrayList chunks;
    // Ten bytes cut by 4 give 4, 4 and 2; chunkSize must be positive for the loop to advance.
    for (int at = 0; at < body.size(); at += chunkSize)
        chunks.append(body.mid(at, chunkSize));
    return chunks;
}

} // namespace HttpResponseFraming
