#ifndef LINEREADER_H
#define LINEREADER_H

#include <QByteArray>
#include <QString>

#include <string_view>

class QIODevice;

// Hands out the lines of a device one by one, each with its line feed (the
// last may have none). It reads in large blocks, so memory stays at one
// block or the longest line, whatever the size of the input. A line longer
// than the limit (its line feed not counted) is a failure.
class LineReader
{
public:
    static constexpr int DefaultBlockSize = 1 << 20;
    static constexpr int DefaultMaxLineLength = 1 << 28;

    explicit LineReader(QIODevice *device, int blockSize = DefaultBlockSize, int maxLineLength = DefaultMaxLineLength);

    // The next line, valid until the next call; false at the end of the
    // input and on a failure.
    bool readLine(std::string_view *line);

    bool hasFailed() const;
    QString errorString() const;

private:
    bool takeLine(std::string_view *line);
    bool takeRest(std::string_view *line);
    void fill();
    void makeRoom();

    QIODevice *m_device;
    const int m_maxLineLength;
    QByteArray m_buffer;
    int m_start = 0;
    int m_scanned = 0;
    int m_end = 0;
    bool m_atEnd = false;
    QString m_error;
};

#endif // LINEREADER_H
