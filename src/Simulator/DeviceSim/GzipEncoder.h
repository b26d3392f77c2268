#ifndef GZIPENCODER_H
#define GZIPENCODER_H

#include <QByteArray>

#include <zlib.h>

// A gzip stream made piece by piece, for bodies too large to hold whole.
// The pieces joined are the bytes gzipCompress() makes of the whole input:
// the same zlib settings, and no flush between pieces. One encoder makes
// stream after stream: its quarter MiB of zlib state is not made anew for each.
class GzipEncoder
{
public:
    GzipEncoder();
    ~GzipEncoder();
    GzipEncoder(const GzipEncoder &) = delete;
    GzipEncoder &operator=(const GzipEncoder &) = delete;

    // Starts the next stream.
    void reset();
    // Append to *out what the input adds to the stream, and with the last
    // input the stream's end; false once zlib has failed.
    bool encode(const QByteArray &input, QByteArray *out);
    bool finish(const QByteArray &input, QByteArray *out);

private:
    bool init();
    bool deflateInto(const QByteArray &input, int flush, QByteArray *out);

    z_stream m_stream = {};
    bool m_valid = false;
};

#endif // GZIPENCODER_H
