/*
 * Reads big-endian numbers and NUL-ended strings from a byte array held by reference, which must
 * outlive the stream. The numeric reads share one path: take() checks the field, then readNumber()
 * builds the value and moves the position. A failed check is final, so a caller can read several
 * fields in a row and test ok() once.
 */
#include "Simulator/MenuParser/MenuBinStream.h"

#include <cstring>

MenuBinStream::MenuBinStream(const QByteArray &data)
    : m_data(data)
{
}

bool MenuBinStream::ok() const
{
    return m_ok;
}

qint64 MenuBinStream::position() const
{
    return m_position;
}

quint8 MenuBinStream::readUInt8()
{
    return quint8(readNumber(1));
}

quint16 MenuBinStream::readUInt16()
{
    return quint16(readNumber(2));
}

quint32 MenuBinStream::readUInt32()
{
    return readNumber(4);
}

void MenuBinStream::skip(qint64 n)
{
    if (take(n))
        m_position += n;
}

QByteArray MenuBinStream::readString()
{
    if (!m_ok)
        return QByteArray();
    const qint64 size = m_data.size();
    qint64 end = size;
    if (m_position < size) {
        const char *start = m_data.constData() + m_position;
        if (const void *nul = std::memchr(start, 0, size_t(size - m_position)))
            end = static_cast<const char *>(nul) - m_data.constData();
    } else {
        end = m_position;
    }
    const QByteArray text = m_data.mid(int(m_position), int(end - m_position));
    // Without a NUL this lands at size + 1, where a further string is empty and a numeric read
    // fails.
    m_position = end + 1;
    return text;
}

// The field must end before the last byte of the data.
bool MenuBinStream::take(qint64 n)
{
    // With 10 bytes, a two-byte field at 7 fits, since 9 < 10; at 8 it fails, since 10 >= 10.
    if (m_ok && m_position + n >= m_data.size())
        m_ok = false;
    return m_ok;
}

quint32 MenuBinStream::readNumber(int n)
{
    if (!take(n))
        return 0;
    const auto *bytes = reinterpret_cast<const uchar *>(m_data.constData()) + m_position;
    quint32 value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | bytes[i];
    m_position += n;
    return value;
}
