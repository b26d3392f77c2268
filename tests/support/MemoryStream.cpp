/*
 * Serves fed bytes through the QIODevice read calls and collects written bytes in a second array.
 * Reading only moves m_readPos forward; feed() later removes the bytes before it, so the unread
 * part is what lies from m_readPos to the end of m_incoming.
 */
#include "MemoryStream.h"

#include <QCoreApplication>

#include <cstring>

MemoryStream::MemoryStream(QObject *parent)
    : QIODevice(parent)
{
    // Unbuffered, so that QIODevice does not read ahead and unread bytes stay in m_incoming.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void MemoryStream::feed(const QByteArray &bytes)
{
    // Drop what was read, so a long stream does not grow without end.
    if (m_readPos > 0 && m_readPos >= m_incoming.size() / 2) {
        m_incoming.remove(0, m_readPos);
        m_readPos = 0;
    }
    m_incoming += bytes;
    emit readyRead();
}

QByteArray MemoryStream::written() const
{
    return m_written;
}

void MemoryStream::clearWritten()
{
    m_written.clear();
}

void MemoryStream::processUntilIdle(int maxPasses)
{
    for (int idle = 0, pass = 0; idle < 2 && pass < maxPasses; ++pass) {
        const qint64 before = bytesAvailable();
        QCoreApplication::processEvents();
        // Any change in the count, by a read or a feed, starts the two idle passes over.
        idle = bytesAvailable() == before ? idle + 1 : 0;
    }
}

bool MemoryStream::isSequential() const
{
    return true;
}

qint64 MemoryStream::bytesAvailable() const
{
    return m_incoming.size() - m_readPos + QIODevice::bytesAvailable();
}

bool MemoryStream::canReadLine() const
{
    return m_incoming.indexOf('\n', m_readPos) >= 0 || QIODevice::canReadLine();
}

qint64 MemoryStream::readData(char *data, qint64 maxSize)
{
    const qint64 size = qMin<qint64>(maxSize, m_incoming.size() - m_readPos);
    if (data && size > 0)
        std::memcpy(data, m_incoming.constData() + m_readPos, size_t(size));
    m_readPos += int(size);
    return size;
}

qint64 MemoryStream::readLineData(char *data, qint64 maxSize)
{
    const int end = m_incoming.indexOf('\n', m_readPos);
    // Without a newline the rest counts as the line; "ab\ncd" read from 0 gives 2 + 1 = 3 bytes,
    // newline included.
    const qint64 lineSize = end < 0 ? m_incoming.size() - m_readPos : end + 1 - m_readPos;
    return readData(data, qMin(maxSize, lineSize));
}

qint64 MemoryStream::writeData(const char *data, qint64 size)
{
    m_written.append(data, int(size));
    return size;
}
