/*
 * Compresses a byte array into a gzip stream in one zlib pass, at the highest compression level.
 */
#include "GzipCompress.h"

#include <zlib.h>

QByteArray gzipCompress(const QByteArray &data)
{
    z_stream stream = {};
    // 15 + 16: a gzip wrapper around the deflate data.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() leaves room for the whole result, so the single Z_FINISH call can complete;
    // the surplus is cut off afterwards.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}
