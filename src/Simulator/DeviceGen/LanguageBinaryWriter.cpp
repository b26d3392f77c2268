/*
 * Collects texts by id and lays them out as one binary block. The setters and addText() just
 * store; toBytes() builds header, index and string pool in one go and can be called again after
 * more texts were added. Numbers are written big-endian through append16() and append32().
 */
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"

#include <QHash>
#include <QtEndian>

namespace {

void append16(QByteArray *out, quint16 value)
{
    char bytes[2];
    qToBigEndian(value, bytes);
    out->append(bytes, 2);
}

void append32(QByteArray *out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out->append(bytes, 4);
}

// A header text ends at its first zero byte: none may be inside.
QByteArray withoutZeros(QByteArray text)
{
    return text.replace('\0', ' ');
}

} // namespace

void LanguageBinaryWriter::setHeaderTexts(const QByteArray &first, const QByteArray &second)
{
    m_first = withoutZeros(first);
    m_second = withoutZeros(second);
}

void LanguageBinaryWriter::setInfo(const QByteArray &info)
{
    m_info = info;
}

void LanguageBinaryWriter::addText(quint32 id, const QString &text)
{
    // A second text for the same id replaces the first.
    m_texts.insert(id, text);
}

int LanguageBinaryWriter::count() const
{
    return m_texts.size();
}

QByteArray LanguageBinaryWriter::toBytes() const
{
    const int total = m_texts.size();
    const int plain = qMin(total, MaxPlainCount);
    QByteArray info = m_info;
    // For 70000 texts the count field gets 65535 and this line says 4465. It goes in front of the
    // info, so the cut to 16-bit length below cannot remove it.
    if (total > plain)
        info = "ExtTransTableCnt=" + QByteArray::number(total - plain) + '\n' + info;
    info = info.left(0xFFFF);

    QByteArray out = m_first + '\0' + m_second + '\0';
    append16(&out, quint16(info.size()));
    out += info;
    out.append(3, '\0'); // reserved
    append16(&out, quint16(plain));

    // Equal texts share one pool string.
    const int poolStart = out.size() + 8 * total;
    // An index entry takes 8 bytes, 4 for the id and 4 for the offset. Offsets count from the
    // start of the whole output, so the index size must be known before the first entry is
    // written.
    QByteArray pool;
    QHash<QByteArray, quint32> offsets;
    // The map iterates by ascending id, which leaves the index sorted.
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        const QByteArray utf8 = it.value().toUtf8().left(0xFFFF);
        if (!offsets.contains(utf8)) {
            // The offset points at the string's 16-bit length, not at its first character.
            offsets.insert(utf8, quint32(poolStart + pool.size()));
            append16(&pool, quint16(utf8.size()));
            pool += utf8;
        }
        append32(&out, it.key());
        append32(&out, offsets.value(utf8));
    }
    out += pool;
    // Readers require a byte after the last string.
    out += '\0';
    return out;
}
