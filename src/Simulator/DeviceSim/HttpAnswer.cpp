#include "Simulator/DeviceSim/HttpAnswer.h"

#include "DataAccess/HttpResponseFraming.h"
#include "Simulator/DeviceSim/GzipEncoder.h"

#include <QBuffer>

namespace {

// Read from the body at a time, at most.
const int ReadSize = 65536;

std::unique_ptr<QIODevice> bufferOf(const QByteArray &text)
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(text);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

} // namespace

HttpAnswer::HttpAnswer(int status, const QByteArray &body, const QByteArray &contentType)
    : HttpAnswer(status, bufferOf(body), contentType)
{
}

HttpAnswer::HttpAnswer(int status, std::unique_ptr<QIODevice> body, const QByteArray &contentType)
    : m_status(status)
    , m_body(std::move(body))
    , m_contentType(contentType)
    , m_expectedSize(m_body->size())
{
}

HttpAnswer::~HttpAnswer() = default;

int HttpAnswer::status() const
{
    return m_status;
}

qint64 HttpAnswer::bodySize() const
{
    return m_bodySize;
}

void HttpAnswer::setCookie(const QByteArray &cookie)
{
    m_cookie = cookie;
}

void HttpAnswer::setClose(bool close)
{
    m_close = close;
}

void HttpAnswer::setEncoder(std::unique_ptr<GzipEncoder> encoder)
{
    m_encoder = std::move(encoder);
    if (m_encoder)
        m_encoder->reset();
}

std::unique_ptr<GzipEncoder> HttpAnswer::takeEncoder()
{
    return std::move(m_encoder);
}

QByteArray HttpAnswer::nextPiece()
{
    switch (m_stage) {
    case Head:
        return firstPiece();
    case Chunks:
        return chunks();
    case Done:
    case Failed:
        break;
    }
    return QByteArray();
}

bool HttpAnswer::atEnd() const
{
    return m_stage == Done || m_stage == Failed;
}

bool HttpAnswer::failed() const
{
    return m_stage == Failed;
}

QString HttpAnswer::errorString() const
{
    return m_error;
}

QByteArray HttpAnswer::headLines() const
{
    QByteArray lines = "Server: devicesim\r\n";
    lines += "Content-Type: " + m_contentType + "\r\n";
    if (!m_cookie.isEmpty())
        lines += "Set-Cookie: C0=" + m_cookie + "; path=/\r\n";
    if (m_encoder)
        lines += "Content-Encoding: gzip\r\n";
    if (m_close)
        lines += "Connection: close\r\n";
    return lines;
}

// The framing waits until the encoded body is known to fill more than a chunk, or is whole.
QByteArray HttpAnswer::firstPiece()
{
    while (m_stage == Head && pendingSize() <= ChunkSize && !m_bodyRead)
        readBody();
    if (m_stage == Failed)
        return QByteArray();
    if (pendingSize() <= ChunkSize) {
        m_stage = Done;
        return HttpResponseFraming::withLength(m_status, headLines(), takePending(pendingSize()));
    }
    m_stage = Chunks;
    return HttpResponseFraming::chunkedHead(m_status, headLines()) + chunks();
}

QByteArray HttpAnswer::chunks()
{
    QByteArray out;
    while (m_stage == Chunks && out.size() < PieceSize) {
        if (pendingSize() >= ChunkSize || (m_bodyRead && pendingSize() > 0)) {
            out += HttpResponseFraming::chunk(takePending(qMin(ChunkSize, pendingSize())));
        } else if (m_bodyRead) {
            out += HttpResponseFraming::lastChunk();
            m_stage = Done;
        } else {
            readBody();
        }
    }
    return m_stage == Failed ? QByteArray() : out;
}

int HttpAnswer::pendingSize() const
{
    return m_pending.size() - m_taken;
}

// The bytes are not copied: they stay valid until the body is read further.
QByteArray HttpAnswer::takePending(int size)
{
    const QByteArray part = QByteArray::fromRawData(m_pending.constData() + m_taken, size);
    m_taken += size;
    return part;
}

void HttpAnswer::readBody()
{
    m_pending.remove(0, m_taken);
    m_taken = 0;
    // A body sent as it is is read straight behind the pending bytes, one to encode beside them.
    QByteArray &buffer = m_encoder ? m_readBuffer : m_pending;
    const int at = m_encoder ? 0 : m_pending.size();
    // One byte beyond the size expected, so that the end is met without a
    // read of its own; a body that has grown is read on in full pieces.
    const qint64 left = m_expectedSize - m_bodySize;
    const int wanted = left >= 0 ? int(qMin<qint64>(left + 1, ReadSize)) : ReadSize;
    buffer.resize(at + wanted);
    const qint64 read = m_body->read(buffer.data() + at, wanted);
    buffer.resize(at + int(qMax<qint64>(read, 0)));
    if (read < 0) {
        fail(m_body->errorString());
        return;
    }
    m_bodySize += read;
    // A read that stops short has met the body's end.
    m_bodyRead = read < wanted;
    if (!m_encoder)
        return;
    const bool encoded
        = m_bodyRead ? m_encoder->finish(m_readBuffer, &m_pending) : m_encoder->encode(m_readBuffer, &m_pending);
    if (!encoded)
        fail(QStringLiteral("gzip encoding failed"));
}

void HttpAnswer::fail(const QString &error)
{
    m_stage = Failed;
    m_error = error;
}
