#ifndef MEMORYSTREAM_H
#define MEMORYSTREAM_H

#include <QByteArray>
#include <QIODevice>

// An in-memory byte stream in place of a socket: what is fed in is read
// back in order, what is written is kept apart for inspection.
class MemoryStream : public QIODevice
{
    Q_OBJECT
public:
    explicit MemoryStream(QObject *parent = nullptr);

    // Appends incoming bytes and emits readyRead().
    void feed(const QByteArray &bytes);
    QByteArray written() const;
    void clearWritten();

    // Runs the event loop until two passes in a row leave the incoming bytes
    // untouched (the reader waits for more), or at most maxPasses passes.
    void processUntilIdle(int maxPasses = 100000);

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 readLineData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QByteArray m_incoming;
    int m_readPos = 0;
    QByteArray m_written;
};

#endif // MEMORYSTREAM_H
