/*
 * Keeps one status line below the log output by putting its own message handler in front of the
 * previous one. For each record it erases the line, lets the previous handler print, and draws the
 * line again.
 */
#include "Logging/ProgressLine.h"

#include <QString>

#include <unistd.h>

namespace Logging {

namespace {

// The message handler is process-wide, so is the line it keeps below the records.
ProgressLine *installed = nullptr;

} // namespace

ProgressLine::ProgressLine(std::FILE *stream)
    : m_stream(stream)
    , m_onTerminal(isatty(fileno(stream)))
{
    Q_ASSERT(!installed);
    if (m_onTerminal) {
        // Set before the handler goes in, because writeRecord reaches the object through this
        // pointer.
        installed = this;
        m_chained = qInstallMessageHandler(writeRecord);
    }
}

ProgressLine::~ProgressLine()
{
    if (m_onTerminal) {
        qInstallMessageHandler(m_chained);
        installed = nullptr;
    }
}

void ProgressLine::setText(const QString &text)
{
    if (!m_onTerminal)
        return;
    QMutexLocker locker(&m_mutex);
    clear();
    m_text = text.toLocal8Bit();
    draw();
}

void ProgressLine::writeRecord(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QMutexLocker locker(&installed->m_mutex);
    installed->clear();
    installed->m_chained(type, context, message);
    installed->draw();
}

void ProgressLine::clear()
{
    // Carriage return plus the erase sequence empties the row and leaves the cursor at its start.
    if (!m_text.isEmpty())
        std::fputs("\r\033[K", m_stream);
}

void ProgressLine::draw()
{
    if (!m_text.isEmpty())
        std::fprintf(m_stream, "\r%s\033[K", m_text.constData());
    std::fflush(m_stream);
}

} // namespace Logging
