#ifndef BUFFEREDWRITER_H
#define BUFFEREDWRITER_H

#include <QByteArray>
#include <QString>

#include <cstring>
#include <string_view>

class QIODevice;

// Collects small pieces of output and hands them to the device in large
// writes. After a failed write everything else is dropped.
class BufferedWriter
{
public:
    static constexpr int DefaultBufferSize = 1 << 20;

    explicit BufferedWriter(QIODevice *device, int bufferSize = DefaultBufferSize);

    // Inline: a menu line is written in several small pieces.
    void write(std::string_view bytes)
    {
        if (bytes.size() <= size_t(m_buffer.size() - m_used)) {
            std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
            m_used += int(bytes.size());
        } else {
            writeLarge(bytes);
        }
    }
    // False once a write has failed.
    bool flush();

    bool hasFailed() const;
    QString errorString() const;

private:
    void writeLarge(std::string_view bytes);
    void writeThrough(std::string_view bytes);

    QIODevice *m_device;
    QByteArray m_buffer;
    int m_used = 0;
    QString m_error;
};

#endif // BUFFEREDWRITER_H
