#ifndef HTTPRESPONSEFRAMING_H
#define HTTPRESPONSEFRAMING_H

#include <QByteArray>
#include <QByteArrayList>

// Responses framed as the device's server frames them, for the servers we
// write ourselves: "HTTP/1.1 <status> <reason>", the head lines given (each
// with its CR LF), the framing line, the empty line and the body.
namespace HttpResponseFraming {

// The body announced by Content-Length.
QByteArray withLength(int status, const QByteArray &headLines, const QByteArray &body);
// The body in chunked transfer coding, one chunk per element, then the last chunk.
QByteArray chunked(int status, const QByteArray &headLines, const QByteArrayList &chunks);
// The parts of a chunked response, for a body written as it is made:
// the head up to the empty line, each chunk, and the last chunk.
QByteArray chunkedHead(int status, const QByteArray &headLines);
QByteArray chunk(const QByteArray &data);
QByteArray lastChunk();
// The body cut into chunks of chunkSize bytes, the last one shorter.
QByteArrayList chunksOf(const QByteArray &body, int chunkSize);

} // namespace HttpResponseFraming

#endif // HTTPRESPONSEFRAMING_H
