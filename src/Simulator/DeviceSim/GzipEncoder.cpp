/*
 * Wraps a zlib deflate stream that is used again for one gzip body after another. encode() and
 * finish() both append to the output through deflateInto(), and reset() must come between a
 * finish() and the next stream. After a failure the zlib state is freed and calls return false
 * until reset() builds it anew.
 */
#include "Simulator/DeviceSim/GzipEncoder.h"

#include <QDebug>

namespace {

// 15 + 16: the gzip wrapper, as gzipCompress() writes it.
const int GzipWindowBits = 15 + 16;
// Output room beyond what zlib bounds the input's share at.
const int OutputStep = 4096;

} // namespace

// init() may write m_stream here because it is declared before m_valid and so is already
// initialised.
GzipEncoder::GzipEncoder()
    : m_valid(init())
{
}

GzipEncoder::~GzipEncoder()
{
    if (m_valid)
        deflateEnd(&m_stream);
}

void GzipEncoder::reset()
{
    m_valid = m_valid ? deflateReset(&m_stream) == Z_OK : init();
}

bool GzipEncoder::encode(const QByteArray &input, QByteArray *out)
{
    return deflateInto(input, Z_NO_FLUSH, out);
}

bool GzipEncoder::finish(const QByteArray &input, QByteArray *out)
{
    return deflateInto(input, Z_FINISH, out);
}

bool GzipEncoder::init()
{
    m_stream = z_stream();
    return deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

bool GzipEncoder::deflateInto(const QByteArray &input, int flush, QByteArray *out)
{
    if (!m_valid)
        return false;
    m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    m_stream.avail_in = uInt(input.size());
    int result = Z_OK;
    // Until zlib leaves output room unused: then it has taken all the input.
    do {
        const int used = out->size();
        const int room = int(deflateBound(&m_stream, m_stream.avail_in)) + OutputStep;
        out->resize(used + room);
        // Taken after resize(), which may move the buffer.
        m_stream.next_out = reinterpret_cast<Bytef *>(out->data() + used);
        m_stream.avail_out = uInt(room);
        result = deflate(&m_stream, flush);
        out->resize(out->size() - int(m_stream.avail_out));
    } while (m_stream.avail_out == 0 && result == Z_OK);
    // Z_BUF_ERROR without Z_FINISH means just that zlib could make no progress, so it is no
    // failure here.
    if (result == Z_STREAM_ERROR || (flush == Z_FINISH && result != Z_STREAM_END)) {
        qDebug() << "Error encoding:" << result;
        deflateEnd(&m_stream);
        m_valid = false;
    }
    return m_valid;
}
