#ifndef MENUBINSTREAM_H
#define MENUBINSTREAM_H

#include <QByteArray>

// Forward reader over a binary menu file. Every numeric field needs at least
// one more byte behind it; a field that does not fit puts the stream into its
// failed state, in which every further read yields zero and does not move.
class MenuBinStream
{
public:
    explicit MenuBinStream(const QByteArray &data);

    bool ok() const;
    qint64 position() const;

    quint8 readUInt8();
    quint16 readUInt16();
    quint32 readUInt32();
    // Moves past a block of n bytes, checked as one field.
    void skip(qint64 n);
    // Bytes up to the next NUL, which is consumed; strings are not bounds-checked.
    QByteArray readString();

private:
    bool take(qint64 n);
    quint32 readNumber(int n);

    const QByteArray &m_data;
    qint64 m_position = 0;
    bool m_ok = true;
};

#endif // MENUBINSTREAM_H
