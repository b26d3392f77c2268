#ifndef LANGUAGEBINARYEXPECTATION_H
#define LANGUAGEBINARYEXPECTATION_H

// What a language binary holds, read a second way, with a stream, for the
// fuzz targets to hold the reader against: its fields big-endian, each
// followed by at least one more byte. Header only, for the targets of the
// reader and of the model alike.

#include <QByteArray>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <algorithm>
#include <limits>

struct LanguageBinaryExpectation
{
    // False where the info text's extension count is not plain digits:
    // nothing is expected of such a binary but that it is read safely.
    bool decided = true;
    // The header up to the entry count was read: the texts are the index's.
    bool headerRead = false;
    bool complete = false;
    // The entries read, up to the one that does not fit.
    QHash<quint32, QString> texts;

    static LanguageBinaryExpectation of(const QByteArray &data)
    {
        Reader reader(data);
        return reader.read();
    }

private:
    class Reader
    {
    public:
        explicit Reader(const QByteArray &data)
            : data(data)
            , in(data)
        {
        }

        LanguageBinaryExpectation read()
        {
            LanguageBinaryExpectation result;
            const int second = data.indexOf('\0', data.indexOf('\0') + 1);
            quint16 infoSize = 0;
            quint16 count = 0;
            if (second < 0 || in.skipRawData(second + 1) != second + 1 || !field(&infoSize))
                return result;
            const QByteArray info = data.mid(second + 3, infoSize);
            if (in.skipRawData(info.size() + 3) != info.size() + 3 || !field(&count))
                return result;
            result.headerRead = true;
            qint64 entries = count;
            result.decided = addExtension(info, &entries);
            for (; entries > 0; --entries) {
                quint32 id = 0;
                quint32 offset = 0;
                QByteArray text;
                if (!field(&id) || !field(&offset) || !stringAt(offset, &text))
                    return result;
                // Zero bytes are text too: the QByteArray overload would stop at them.
                result.texts.insert(id, QString::fromUtf8(text.constData(), text.size()));
            }
            result.complete = true;
            return result;
        }

    private:
        template<typename T>
        bool field(T *value)
        {
            in >> *value;
            return in.status() == QDataStream::Ok && !in.atEnd();
        }

        // A first line "ExtTransTableCnt=<digits>" adds that many entries.
        static bool addExtension(const QByteArray &info, qint64 *entries)
        {
            const QByteArray prefix("ExtTransTableCnt=");
            if (!info.startsWith(prefix))
                return true;
            const QByteArray digits = info.mid(prefix.size()).split('\n').first();
            const bool plain = std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; });
            bool ok = false;
            const qint64 extension = digits.toLongLong(&ok);
            if (!plain || !ok || extension > std::numeric_limits<int>::max())
                return false;
            *entries += extension;
            return true;
        }

        bool stringAt(qint64 offset, QByteArray *text) const
        {
            QDataStream pool(data);
            quint16 length = 0;
            if (!pool.device()->seek(offset))
                return false;
            pool >> length;
            if (pool.status() != QDataStream::Ok || offset + 2 + length >= data.size())
                return false;
            *text = data.mid(int(offset) + 2, length);
            return true;
        }

        const QByteArray &data;
        QDataStream in;
    };
};

#endif // LANGUAGEBINARYEXPECTATION_H
