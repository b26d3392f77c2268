#ifndef PROGRESSLINE_H
#define PROGRESSLINE_H

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>

#include <cstdio>

class QString;

namespace Logging {

// A line at the foot of a terminal that says how far a long task has got.
// While it exists, every log record of the process is written above it; on
// a stream that is not a terminal it draws nothing. One at a time; records
// may come from any thread.
class ProgressLine
{
public:
    explicit ProgressLine(std::FILE *stream = stderr);
    ~ProgressLine();

    // Replaces the line; an empty text removes it.
    void setText(const QString &text);

private:
    static void writeRecord(QtMsgType type, const QMessageLogContext &context, const QString &message);
    void clear();
    void draw();

    std::FILE *const m_stream;
    const bool m_onTerminal;
    QMutex m_mutex;
    QByteArray m_text;
    QtMessageHandler m_chained = nullptr;

    Q_DISABLE_COPY(ProgressLine)
};

} // namespace Logging

#endif // PROGRESSLINE_H
