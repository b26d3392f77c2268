#ifndef GZIPFIXTURES_H
#define GZIPFIXTURES_H

#include <QByteArray>

// Text that deflate cannot shrink much, so its gzip form spans several of
// the decoder's 32 KiB pieces; the same text for the same size.
QByteArray noisyText(int size);

// A gzip stream of the text whose header names a compression method other than deflate.
QByteArray corruptGzip(const QByteArray &text);

#endif // GZIPFIXTURES_H
