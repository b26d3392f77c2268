/*
 * Compresses and decodes gzip data in memory with zlib. gzipCompress() deflates in one call into a
 * buffer sized for the worst case; gzipDecompress() leaves the work to inflateGzip(), which feeds
 * the input piecewise through a fixed buffer. Each zlib stream that was initialised is ended
 * before its function returns.
 */
#include "DataAccess/Gzip.h"

#include <QDebug>

#include <zlib.h>

#include <limits>

namespace {

// 15 + 16: gzip wrapper only, no raw or zlib streams.
const int GzipWindowBits = 15 + 16;
const int GzipPiece = 32768;
// The largest size a QByteArray can hold.
const int MaxByteArraySize = std::numeric_limits<int>::max() - int(sizeof(QByteArrayData)) - 1;

// Decodes into output, at most maxSize bytes; false unless the whole stream was decoded.
bool inflateGzip(const QByteArray &input, QByteArray *output, int maxSize)
{
    output->clear();
    // A gzip header alone takes 10 bytes, so nothing this short can hold data.
    if (input.size() <= 10)
        return false;

    z_stream stream = {};
    stream.zalloc = Z_NULL;
    stream.zfree = Z_NULL;
    stream.opaque = Z_NULL;
    stream.next_in = Z_NULL;
    stream.avail_in = 0;
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK)
        return false;

    char buffer[GzipPiece];
    int result = Z_OK;
    for (int offset = 0; offset < input.size() && result != Z_STREAM_END; offset += GzipPiece) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData() + offset));
        stream.avail_in = uInt(qMin(GzipPiece, input.size() - offset));
        // One input piece can fill the buffer several times: 100000 decoded bytes take four
        // rounds, 32768 three times and then 1696. A full buffer may also be the exact end of what
        // the piece yields; the extra round then gives Z_BUF_ERROR and no bytes, which is not a
        // failure.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = GzipPiece;
            result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_NEED_DICT)
                result = Z_DATA_ERROR;
            const int produced = GzipPiece - int(stream.avail_out);
            if (result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR) {
                // Subtracting keeps the check within int range, where the sum of both sizes could
                // overflow.
                if (produced > maxSize - output->size()) {
                    qDebug() << "Decoded beyond" << maxSize << "bytes";
                    result = Z_MEM_ERROR;
                } else {
                    output->append(buffer, produced);
                }
            }
            if (result == Z_DATA_ERROR || result == Z_STREAM_ERROR || result == Z_MEM_ERROR) {
                inflateEnd(&stream);
                qDebug() << "Error decoding:" << result;
                output->clear();
                return false;
            }
        } while (stream.avail_out == 0 && result != Z_STREAM_END);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

} // namespace

QByteArray gzipCompress(const QByteArray &input)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray output(int(deflateBound(&stream, uLong(input.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
    stream.avail_in = uInt(input.size());
    stream.next_out = reinterpret_cast<Bytef *>(output.data());
    stream.avail_out = uInt(output.size());
    const int result = deflate(&stream, Z_FINISH);
    output.resize(int(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? output : QByteArray();
}

QByteArray gzipDecompress(const QByteArray &input, bool *complete, int maxSize)
{
    QByteArray output;
    // The default maxSize is the largest int, more than a QByteArray can hold, hence the clamp.
    const bool whole = inflateGzip(input, &output, qMin(maxSize, MaxByteArraySize));
    if (complete)
        *complete = whole;
    return output;
}
