#ifndef GZIPCOMPRESS_H
#define GZIPCOMPRESS_H

#include <QByteArray>

// The whole input as one gzip stream (zlib, window bits 31).
QByteArray gzipCompress(const QByteArray &input);

#endif // GZIPCOMPRESS_H
