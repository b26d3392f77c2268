#ifndef HTTPANSWER_H
#define HTTPANSWER_H

#include <QByteArray>
#include <QString>

#include <memory>

class GzipEncoder;
class QIODevice;

// One answer as the device writes it: status line, head and body,
// length-delimited or, for large bodies, chunked. The body is read and
// encoded as the answer is written, piece by piece, so that a large
// document is never held whole, however many clients fetch it.
class HttpAnswer
{
public:
    // Bodies larger than this go out chunked, in chunks of this size.
    static constexpr int ChunkSize = 4096;
    // About as many bytes as one piece of the answer holds.
    static constexpr int PieceSize = 65536;

    // An answer with a short text for a body.
    HttpAnswer(int status, const QByteArray &body, const QByteArray &contentType);
    // An answer with the rest of an open device (a document's file) for a body.
    HttpAnswer(int status, std::unique_ptr<QIODevice> body, const QByteArray &contentType);
    ~HttpAnswer();

    int status() const;
    // The bytes of the body read so far: all of them once the answer is written.
    qint64 bodySize() const;
    // Set before the first piece is taken.
    void setCookie(const QByteArray &cookie);
    void setClose(bool close);
    // The body gzip-encoded by the encoder, which is reset for it.
    void setEncoder(std::unique_ptr<GzipEncoder> encoder);
    // Gives the encoder up once the answer is written, for another one.
    std::unique_ptr<GzipEncoder> takeEncoder();

    // The next bytes to write; nothing once the answer is complete or has failed.
    QByteArray nextPiece();
    bool atEnd() const;
    // The body could not be read or encoded: the answer stays cut off.
    bool failed() const;
    QString errorString() const;

private:
    QByteArray headLines() const;
    QByteArray firstPiece();
    QByteArray chunks();
    int pendingSize() const;
    QByteArray takePending(int size);
    void readBody();
    void fail(const QString &error);

    enum Stage { Head, Chunks, Done, Failed };

    int m_status;
    std::unique_ptr<QIODevice> m_body;
    QByteArray m_contentType;
    QByteArray m_cookie;
    bool m_close = false;
    std::unique_ptr<GzipEncoder> m_encoder; // none: the body as it is
    Stage m_stage = Head;
    QByteArray m_pending; // the encoded body from m_taken on is not yet framed
    int m_taken = 0;
    QByteArray m_readBuffer;
    qint64 m_expectedSize; // reads are sized by it, small documents' buffers small
    qint64 m_bodySize = 0;
    bool m_bodyRead = false;
    QString m_error;
};

#endif // HTTPANSWER_H
