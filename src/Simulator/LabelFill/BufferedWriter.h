#ifndef BUFFEREDWRITER_H
#define BUFFEREDWRITER_H

#include <QByteArray>
#include <QString>

#include <string_view>

class QIODevice;

// Collects small pieces of output and hands them to the device in large
// writes. After a failed write everything else is dropped.
class BufferedWriter
{
public:
    static constexpr int DefaultBufferSize = 1 << 20;

    explicit BufferedWriter(QIODevice *device, int bufferSize = DefaultBufferSize);

    void write(std::string_view bytes);
    // False once a write has failed.
    bool flush();

    bool hasFailed() const;
    QString errorString() const;

private:
    void writeThrough(std::string_view bytes);

    QIODevice *m_device;
    const int m_bufferSize;
    QByteArray m_buffer;
    QString m_error;
};

#endif // BUFFEREDWRITER_H
