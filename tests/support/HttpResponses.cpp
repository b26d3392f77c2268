/*
 * Builds status 200 responses by passing the head lines and the body or chunks on to
 * HttpResponseFraming.
 */
#include "HttpResponses.h"

#include "DataAccess/HttpResponseFraming.h"

QByteArray responseWithLength(const QByteArray &body, const QByteArray &moreLines)
{
    return HttpResponseFraming::withLength(200, moreLines, body);
}

QByteArray chunkedResponse(const QList<QByteArray> &chunks, const QByteArray &moreLines)
{
    return HttpResponseFraming::chunked(200, moreLines, chunks);
}
