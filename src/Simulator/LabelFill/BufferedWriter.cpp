#include "Simulator/LabelFill/BufferedWriter.h"

#include <QIODevice>

BufferedWriter::BufferedWriter(QIODevice *device, int bufferSize)
    : m_device(device)
    , m_bufferSize(bufferSize)
{
    m_buffer.reserve(bufferSize);
}

void BufferedWriter::write(std::string_view bytes)
{
    if (m_buffer.size() + qint64(bytes.size()) > m_bufferSize)
        flush();
    if (qint64(bytes.size()) >= m_bufferSize)
        writeThrough(bytes);
    else if (!hasFailed())
        m_buffer.append(bytes.data(), int(bytes.size()));
}

bool BufferedWriter::flush()
{
    writeThrough(std::string_view(m_buffer.constData(), size_t(m_buffer.size())));
    // Keeps the reserved capacity, unlike clear().
    m_buffer.resize(0);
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
