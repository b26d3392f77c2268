#ifndef HTTPREQUESTREADER_H
#define HTTPREQUESTREADER_H

#include "Simulator/DeviceSim/HttpRequest.h"

class QIODevice;

// Reads pipelined request heads from a stream, one at a time, within fixed
// bounds. Request bodies (POST) are read and dropped, or kept when recording.
class HttpRequestReader
{
public:
    enum Mode {
        Serving, // the simulator: targets of printable ASCII only, bodies dropped
        Recording // a test's device server: targets as the client wrote them, bodies kept
    };

    enum Result {
        NeedMore,
        Complete,
        Malformed, // not a request the simulator can read: the stream is out of step
        TooLong // request line or head over the limit
    };

    static constexpr int MaxLineLength = 8192;
    static constexpr int MaxHeadLength = 32768;
    static constexpr int MaxHeaderLines = 100;

    explicit HttpRequestReader(QIODevice *device, Mode mode = Serving);

    // Reads as far as the buffered bytes allow; Complete hands out one
    // request through takeRequest().
    Result read();
    HttpRequest takeRequest();
    // Between the first byte of a request head, read or still buffered, and its end.
    bool readingHead() const;

private:
    enum State { RequestLine, Headers, Body };

    Result readLine(QByteArray *line);
    Result parseRequestLine(const QByteArray &line);
    Result parseHeaderLine(const QByteArray &line);
    Result endOfHead();
    void reset();

    QIODevice *m_device;
    Mode m_mode;
    State m_state = RequestLine;
    HttpRequest m_request;
    int m_headLength = 0;
    qint64 m_bodyLeft = 0;
};

#endif // HTTPREQUESTREADER_H
