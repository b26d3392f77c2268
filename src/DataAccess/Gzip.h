#ifndef GZIP_H
#define GZIP_H

#include <QByteArray>

#include <limits>

// gzip bodies of HTTP messages (zlib, window bits 31: the gzip wrapper only).
// The device's server compresses, the client decodes.

// The whole input as one gzip stream; empty when zlib fails.
QByteArray gzipCompress(const QByteArray &input);

// Decodes a gzip stream: empty on corrupt data and on output beyond maxSize
// bytes (decoding stops there), the part decoded so far on data that ends
// early. complete, when given, tells whether the whole stream was decoded.
QByteArray gzipDecompress(const QByteArray &input, bool *complete = nullptr,
                          int maxSize = std::numeric_limits<int>::max());

#endif // GZIP_H
