#include "Models/LanguageBinaryReader.h"

#include "Models/TextIdTable.h"

#include <QDebug>
#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtEndian>

#include <algorithm>

namespace {

const QLatin1String extensionPrefix("ExtTransTableCnt=");

// The bytes of the binary. Positions are 64-bit, so no offset near the top
// of the 32-bit range wraps around.
class Bytes
{
public:
    explicit Bytes(const QByteArray &data)
        : bytes(reinterpret_cast<const uchar *>(data.constData()))
        , size(data.size())
    {
    }

    bool fits(qint64 end) const { return end < size; }
    quint16 u16(qint64 at) const { return qFromBigEndian<quint16>(bytes + at); }
    quint32 u32(qint64 at) const { return qFromBigEndian<quint32>(bytes + at); }

    qint64 endOfText(qint64 from) const
    {
        while (from < size && bytes[from] != 0)
            ++from;
        return from;
    }

    QString latin1(qint64 from, qint64 length) const
    {
        return QString::fromLatin1(reinterpret_cast<const char *>(bytes + from), int(qMin(length, size - from)));
    }

    QString utf8(qint64 from, int length) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes + from), length);
    }

    const uchar *const bytes;
    const qint64 size;
};

// The strings of the pool, each decoded once however many entries share it,
// so that a small file cannot unfold into gigabytes of copies. Pools are
// written in index order: a string further on is new and kept in a sorted
// list, one at an offset already passed is looked up there.
class PoolStrings
{
public:
    explicit PoolStrings(const Bytes &in)
        : in(in)
    {
    }

    QString at(quint32 offset, int length)
    {
        if (ascending.isEmpty() || offset > ascending.last().first) {
            ascending.append(qMakePair(offset, in.utf8(offset + 2, length)));
            return ascending.last().second;
        }
        const auto found
            = std::lower_bound(ascending.cbegin(), ascending.cend(), offset,
                               [](const QPair<quint32, QString> &entry, quint32 value) { return entry.first < value; });
        if (found != ascending.cend() && found->first == offset)
            return found->second;
        auto it = others.find(offset);
        if (it == others.end())
            it = others.insert(offset, in.utf8(offset + 2, length));
        return it.value();
    }

private:
    const Bytes &in;
    QVector<QPair<quint32, QString>> ascending;
    QHash<quint32, QString> others;
};

// The count an info text of "ExtTransTableCnt=<n>\n..." adds to the index.
qint64 extensionCount(const QString &info)
{
    if (!info.startsWith(extensionPrefix))
        return 0;
    const int lineEnd = info.indexOf(QLatin1Char('\n'));
    return info.mid(extensionPrefix.size(), lineEnd < 0 ? -1 : lineEnd - extensionPrefix.size()).toInt();
}

// Where the index starts and how many entries it has; false when the header
// does not fit in the file.
struct Header
{
    qint64 index = 0;
    qint64 entries = 0;
};

bool readHeader(const Bytes &in, Header *header)
{
    const qint64 q = in.endOfText(in.endOfText(0) + 1);
    if (!in.fits(q + 3))
        return false;
    const QString info = in.latin1(q + 3, in.u16(q + 1));
    const qint64 p = q + 3 + info.size();
    if (!in.fits(p + 5))
        return false;
    header->index = p + 5;
    header->entries = in.u16(p + 3) + extensionCount(info);
    return true;
}

} // namespace

QString LanguageBinaryReader::headerProblem(const QByteArray &data)
{
    Header header;
    if (!readHeader(Bytes(data), &header))
        return QStringLiteral("its header does not fit in its %1 bytes").arg(data.size());
    return QString();
}

bool LanguageBinaryReader::read(const QByteArray &data, int status, TextIdTable *texts)
{
    const Bytes in(data);
    const auto fail = [](auto... numbers) {
        QDebug record = qDebug();
        record << "Unexpected end of file";
        ((record << numbers), ...);
        return false;
    };
    Header header;
    if (!readHeader(in, &header))
        return fail(in.size, status);
    const qint64 p = header.index - 5;
    qint64 remaining = header.entries;

    texts->clear();
    // Each entry takes 8 bytes of the index: no file holds more.
    texts->reserve(int(qBound<qint64>(0, remaining, (in.size - p) / 8)));
    PoolStrings pool(in);
    for (qint64 e = p + 5; remaining != 0; e += 8, --remaining) {
        if (!in.fits(e + 4))
            return fail(in.size, status);
        const quint32 id = in.u32(e);
        if (!in.fits(e + 8))
            return fail(in.size, status);
        const qint64 offset = in.u32(e + 4);
        if (!in.fits(offset + 2))
            return fail(offset + 2, in.size, texts->size());
        const int length = in.u16(offset);
        if (!in.fits(offset + 2 + length))
            return fail(in.size, status);
        texts->insert(id, pool.at(quint32(offset), length));
    }
    return true;
}
