#ifndef HTTPANSWER_H
#define HTTPANSWER_H

#include <QByteArray>

// One answer as the device writes it: status line, head and body,
// length-delimited or, for large bodies, chunked.
class HttpAnswer
{
public:
    // Bodies larger than this go out chunked, in chunks of this size.
    static constexpr int ChunkSize = 4096;

    HttpAnswer(int status, const QByteArray &body, const QByteArray &contentType);

    int status() const;
    int bodySize() const;
    void setCookie(const QByteArray &cookie);
    void setClose(bool close);

    // The bytes to write; the body gzip-encoded when asked for.
    QByteArray toBytes(bool gzip) const;

private:
    int m_status;
    QByteArray m_body;
    QByteArray m_contentType;
    QByteArray m_cookie;
    bool m_close = false;
};

#endif // HTTPANSWER_H
