#ifndef GZIPCOMPRESS_H
#define GZIPCOMPRESS_H

#include <QByteArray>

// Builds a gzip stream from readable data, for fixtures. Uses zlib: whoever
// links this links zlib too (the DataAccess library brings it).
QByteArray gzipCompress(const QByteArray &data);

#endif // GZIPCOMPRESS_H
