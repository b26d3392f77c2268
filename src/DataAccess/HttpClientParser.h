#ifndef HTTPCLIENTPARSER_H
#define HTTPCLIENTPARSER_H

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTimer>

class QIODevice;

// Speaks HTTP/1.1 over one connected byte stream: writes pipelined GET and
// POST requests and parses the responses, pairing them with the requests by
// order. Requests and responses share one id sequence, starting at 1.
class HttpClientParser : public QObject
{
    Q_OBJECT
public:
    // Returned by get() and post() for a request that was refused and not written.
    static constexpr qulonglong NotSentId = ~qulonglong(0);
    // The largest body accepted by default, as sent and as decoded.
    static constexpr qint64 DefaultMaxBodySize = 256 * 1024 * 1024;
    // A response head beyond either bound (the status line, the lines
    // skipped before it and the interim 1xx heads before it included) puts
    // the stream out of step; so does a chunk-size line longer than MaxHeadSize.
    static constexpr int MaxHeadSize = 64 * 1024;
    static constexpr int MaxHeadLines = 100;
    // One pass of the event loop handles the responses already buffered up
    // to this many, or until it has read this many bytes; the rest follow
    // in the next pass.
    static constexpr int MaxResponsesPerPass = 32;
    static constexpr qint64 MaxBytesPerPass = 1024 * 1024;

    explicit HttpClientParser(QIODevice *socket, QObject *parent = nullptr);
    ~HttpClientParser() override;

    // Delivers the responses already complete in the buffer, drops the rest
    // of the old stream and reports every request still unanswered as lost.
    void adjustTxRxIndexes();
    void clearCookie();
    // A body announced or growing beyond this many bytes puts the stream out
    // of step; one that decodes beyond it is reported lost. Bounds beyond
    // what a byte array holds are lowered to that.
    void setMaxBodySize(qint64 bytes);

    // True from the moment the engine knows that the stream is going away
    // (a response head with "Connection: close", or the stream out of step)
    // until adjustTxRxIndexes(): nothing more must be written onto it.
    bool isClosing() const;

    // The url for a log record: secret query values replaced by asterisks.
    static QString maskedUrl(const QString &url);

public slots:
    qulonglong get(const QString &url, const QString &host);
    qulonglong post(const QString &url, const QString &host, const QByteArray &formData, const QString &name,
                    const QString &fileName);
    qulonglong post(const QString &url, const QString &host, const QByteArray &formData, const QString &name);
    qulonglong post(const QString &url, const QString &host, const QByteArray &formData);
    qulonglong post(const QString &url, const QString &host);

signals:
    void responseReceived(qulonglong id, const QByteArray &header, const QByteArray &data, int error);
    void chunkedDataSizeChanged(int bytes);
    void readError();

private slots:
    void socketReadyRead();

private:
    enum LineRead { LinePartial, LineWhole, LineTooLong };

    bool runPass();
    void write(const QByteArray &bytes);
    void writeHeld();
    bool step();
    LineRead readLine(int room);
    bool takeHeadLine(QByteArray *line);
    bool waitStatusLine();
    bool startResponse(const QByteArray &status);
    bool readHeader();
    bool takeContentLength(const QByteArray &line);
    bool readBodyUpTo(int end);
    bool readBody();
    bool readChunkSize();
    bool readChunkData();
    bool endOfHead();
    bool skipInterimHead();
    bool deliver();
    QByteArray decodedBody(int *error) const;
    bool bodyTooLarge(qint64 size);
    bool fail();
    void clearMessage();

    QString cookie;
    QIODevice *socket;
    qulonglong txId = 0;
    qulonglong rxId = 0;
    const bool debugOut;

    // Where the engine stands in the response being read. The members below
    // belong to that response; clearMessage() resets them all at once.
    enum State {
        WaitStatusLine, // between responses: the next line is to be a status line
        ReadHeader, // head lines up to the empty line
        ReadBody, // contentLength bytes of body
        ReadChunkSize, // the size line of the next chunk
        ReadChunkData // contentLength bytes of chunk, then its CR LF
    };
    State state = WaitStatusLine;
    QByteArray partialLine; // the line being read, as far as it has come
    int headSize = 0; // bytes and lines of the head read so far
    int headLines = 0;
    QByteArray header;
    QByteArray data;
    int statusCode = 0;
    int contentLength = -1;
    int chunkEnd = 0; // the size of data once the current chunk is read
    bool gzipEncoded = false;
    bool transferEncoded = false; // a Transfer-Encoding line was read
    QByteArrayList transferCodings; // the codings it names, in the order applied

    bool closing = false;
    bool resetting = false;
    bool inPass = false;
    QByteArray held; // requests made during the pass, written at its end
    // Counts streams, so that a step interrupted by a reset does not touch the next one.
    quint64 generation = 0;
    int maxBodySize = int(DefaultMaxBodySize);
    QTimer stepTimer;
};

#endif // HTTPCLIENTPARSER_H
