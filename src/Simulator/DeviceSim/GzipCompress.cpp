/*
 * Compresses a byte array in memory into one gzip stream, and returns an empty array on failure,
 * which cannot be mistaken for a result since even empty input yields a header and trailer.
 */
#include "Simulator/DeviceSim/GzipCompress.h"

#include <zlib.h>

QByteArray gzipCompress(const QByteArray &input)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    // deflateBound() gives the worst-case size for this stream's parameters, so a single deflate()
    // call with Z_FINISH has room to finish.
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
