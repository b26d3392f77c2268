/*
 * Makes repeatable text from a fixed seed, and gzip data with a damaged header.
 */
#include "GzipFixtures.h"

#include "DataAccess/Gzip.h"

QByteArray noisyText(int size)
{
    QByteArray text;
    quint32 seed = 12345;
    while (text.size() < size) {
        seed = seed * 1103515245u + 12345u;
        text += char('a' + (seed >> 16) % 26);
    }
    return text;
}

QByteArray corruptGzip(const QByteArray &text)
{
    QByteArray bytes = gzipCompress(text);
    // The method byte follows two magic bytes; deflate is 8.
    bytes[2] = 7;
    return bytes;
}
