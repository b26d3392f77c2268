/*
 * Parses requests from a device as a state machine: request line, header lines, then body. read()
 * uses only what is buffered and keeps its state on NeedMore, so the caller simply calls it again
 * when more bytes arrive. After Complete, takeRequest() must be called to reset the state; until
 * then read() reports the same request again. Bytes of a following request stay in the device.
 */
#include "Simulator/DeviceSim/HttpRequestReader.h"

#include <QIODevice>
#include <QRegularExpression>

namespace {

const QRegularExpression &requestLinePattern(HttpRequestReader::Mode mode)
{
    // Origin-form targets of printable ASCII only.
    static const QRegularExpression serving(
        QStringLiteral("^([!#$%&'*+.^_`|~0-9A-Za-z-]+) (/[!-~]*) HTTP/1\\.([0-9])$"));
    // The client writes some query values raw, spaces included.
    static const QRegularExpression recording(
        QStringLiteral("^([!#$%&'*+.^_`|~0-9A-Za-z-]+) (/[^\\x00-\\x1f\\x7f]*) HTTP/1\\.([0-9])$"));
    return mode == HttpRequestReader::Recording ? recording : serving;
}

// The lazy value group leaves trailing blanks to the end of the pattern, so "Host:  a b  " yields
// "a b". A blank before the colon, or a folded line starting with one, does not match.
const QRegularExpression &headerLinePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([!#$%&'*+.^_`|~0-9A-Za-z-]+):[ \\t]*([^\\x00-\\x08\\x0a-\\x1f\\x7f]*?)[ \\t]*$"));
    return pattern;
}

} // namespace

HttpRequestReader::HttpRequestReader(QIODevice *device, Mode mode)
    : m_device(device)
    , m_mode(mode)
{
}

HttpRequestReader::Result HttpRequestReader::read()
{
    while (m_state != Body) {
        QByteArray line;
        const Result result = readLine(&line);
        if (result != Complete)
            return result;
        // The parsers return NeedMore for a line that was accepted, so only errors leave the loop
        // here. It ends normally when endOfHead() switches to Body.
        const Result parsed = m_state == RequestLine ? parseRequestLine(line) : parseHeaderLine(line);
        if (parsed != NeedMore)
            return parsed;
    }
    if (m_bodyLeft > 0) {
        // Never asks for more than the rest of the body, which keeps a pipelined request behind it
        // intact. With 10 bytes expected and 4 buffered, 6 remain and the result is NeedMore.
        const QByteArray piece = m_device->read(m_bodyLeft);
        m_bodyLeft -= piece.size();
        if (m_mode == Recording)
            m_request.body += piece;
        if (m_bodyLeft > 0)
            return NeedMore;
    }
    return Complete;
}

HttpRequest HttpRequestReader::takeRequest()
{
    const HttpRequest request = m_request;
    reset();
    return request;
}

bool HttpRequestReader::readingHead() const
{
    return m_state != Body && (m_headLength > 0 || m_device->bytesAvailable() > 0);
}

HttpRequestReader::Result HttpRequestReader::readLine(QByteArray *line)
{
    // Without a line end in sight, more than MaxLineLength waiting bytes already prove the line
    // too long, so there is no point in buffering further.
    if (!m_device->canReadLine())
        return m_device->bytesAvailable() > MaxLineLength ? TooLong : NeedMore;
    *line = m_device->readLine(MaxLineLength + 2);
    // The read above is capped at the limit plus two bytes for CRLF, so a missing newline means
    // the line did not fit.
    if (!line->endsWith('\n'))
        return TooLong;
    // Line ends and empty lines before the request count too, so an endless run of empty lines
    // also ends in TooLong.
    m_headLength += line->size();
    if (m_headLength > MaxHeadLength)
        return TooLong;
    line->chop(line->endsWith("\r\n") ? 2 : 1);
    return Complete;
}

HttpRequestReader::Result HttpRequestReader::parseRequestLine(const QByteArray &line)
{
    // Empty lines before a request are tolerated, as most servers do.
    if (line.isEmpty())
        return NeedMore;
    // Latin-1 maps each byte to one character and back, so bytes above 0x7f in a recorded target
    // survive the trip through QString.
    const QRegularExpressionMatch match = requestLinePattern(m_mode).match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return Malformed;
    m_request.method = match.captured(1).toLatin1();
    m_request.target = match.captured(2).toLatin1();
    m_request.minorVersion = match.captured(3).toInt();
    m_state = Headers;
    return NeedMore;
}

HttpRequestReader::Result HttpRequestReader::parseHeaderLine(const QByteArray &line)
{
    if (line.isEmpty())
        return endOfHead();
    if (m_request.headers.size() >= MaxHeaderLines)
        return TooLong;
    const QRegularExpressionMatch match = headerLinePattern().match(QString::fromLatin1(line));
    if (!match.hasMatch())
        return Malformed;
    m_request.headers.append({match.captured(1).toLatin1(), match.captured(2).toLatin1()});
    return NeedMore;
}

HttpRequestReader::Result HttpRequestReader::endOfHead()
{
    // A chunked request body cannot be skipped without reading it: not supported.
    if (m_request.hasHeader("Transfer-Encoding"))
        return Malformed;
    // 0 when there is no Content-Length; read() then completes in the same call.
    m_bodyLeft = m_request.bodyLength();
    if (m_bodyLeft < 0)
        return Malformed;
    m_state = Body;
    return NeedMore;
}

void HttpRequestReader::reset()
{
    m_state = RequestLine;
    m_request = HttpRequest();
    m_headLength = 0;
    m_bodyLeft = 0;
}
