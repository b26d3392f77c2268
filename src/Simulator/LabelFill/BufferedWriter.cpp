#include "Simulator/LabelFill/BufferedWriter.h"

#include <QIODevice>

BufferedWriter::BufferedWriter(QIODevice *device, int bufferSize)
    : m_device(device)
    , m_buffer(bufferSize, Qt::Uninitialized)
{
}

// What does not fit goes after the buffered bytes, a piece as large as
// the buffer straight to the device.
void BufferedWriter::writeLarge(std::string_view bytes)
{
    flush();
    if (bytes.size() >= size_t(m_buffer.size()))
        writeThrough(bytes);
    else
        write(bytes);
}

bool BufferedWriter::flush()
{
    writeThrough(std::string_view(m_buffer.constData(), size_t(m_used)));
    m_used = 0;
    return !hasFailed();
}

bool BufferedWriter::hasFailed() const
{
    return !m_error.isEmpty();
}

QString BufferedWriter::errorString() const
{
    return m_error;
}

void BufferedWriter::writeThrough(std::string_view bytes)
{
    if (hasFailed() || bytes.empty())
        return;
    if (m_device->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        m_error = m_device->errorString();
}
