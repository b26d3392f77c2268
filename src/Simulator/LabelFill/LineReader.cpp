/*
 * Cuts a device's bytes into lines inside one buffer. readLine() tries takeLine() first and calls
 * fill() only when no complete line is buffered; takeRest() then gives out a last line without a
 * line feed. The offsets keep m_start <= m_scanned <= m_end: handed-out bytes lie before m_start,
 * and the bytes from m_start to m_scanned hold no line feed.
 */
#include "Simulator/LabelFill/LineReader.h"

#include <QIODevice>

#include <cstring>

LineReader::LineReader(QIODevice *device, int blockSize, int maxLineLength)
    : m_device(device)
    , m_maxLineLength(maxLineLength)
{
    m_buffer.resize(qMin(blockSize, maxLineLength + 1));
}

bool LineReader::readLine(std::string_view *line)
{
    while (!takeLine(line)) {
        if (m_atEnd || hasFailed())
            return takeRest(line);
        fill();
    }
    return true;
}

bool LineReader::hasFailed() const
{
    return !m_error.isEmpty();
}

QString LineReader::errorString() const
{
    return m_error;
}

bool LineReader::takeLine(std::string_view *line)
{
    const char *data = m_buffer.constData();
    // Starts at m_scanned, so a long line arriving over several reads is not searched again from
    // its beginning.
    const void *feed = std::memchr(data + m_scanned, '\n', size_t(m_end - m_scanned));
    if (!feed) {
        m_scanned = m_end;
        return false;
    }
    const int next = int(static_cast<const char *>(feed) - data) + 1;
    *line = std::string_view(data + m_start, size_t(next - m_start));
    m_start = m_scanned = next;
    return true;
}

// A line cut off by a failure is dropped with the rest of the input.
bool LineReader::takeRest(std::string_view *line)
{
    if (hasFailed() || m_start == m_end)
        return false;
    *line = std::string_view(m_buffer.constData() + m_start, size_t(m_end - m_start));
    m_start = m_scanned = m_end;
    return true;
}

void LineReader::fill()
{
    makeRoom();
    if (hasFailed())
        return;
    // makeRoom() has left at least one free byte, so a count of 0 means the end of the input and
    // not a full buffer.
    const qint64 count = m_device->read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (count < 0)
        m_error = m_device->errorString();
    else if (count == 0)
        m_atEnd = true;
    else
        m_end += int(count);
}

// Moves the unfinished line to the front, and grows the buffer when that
// line fills it.
void LineReader::makeRoom()
{
    if (m_start > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_start, size_t(m_end - m_start));
        m_end -= m_start;
        m_scanned -= m_start;
        m_start = 0;
    }
    if (m_end < m_buffer.size())
        return;
    // A full buffer here holds one line without its feed. With a limit of 4 the buffer ends at 5
    // bytes: "abcd" and its feed fit, "abcde" fails.
    if (m_buffer.size() > m_maxLineLength) {
        m_error = QStringLiteral("a line is longer than %1 bytes").arg(m_maxLineLength);
        return;
    }
    m_buffer.resize(int(qMin(qint64(m_buffer.size()) * 2, qint64(m_maxLineLength) + 1)));
}
