/*
 * Installs itself as Qt's message handler; the static record() finds the living recorder through a
 * file-wide pointer.
 */
#include "TestLogRecorder.h"

namespace {

TestLogRecorder *current = nullptr;

} // namespace

TestLogRecorder::TestLogRecorder()
{
    // Set before the handler is installed, so a record arriving at once is not lost.
    current = this;
    m_previous = qInstallMessageHandler(&TestLogRecorder::record);
}

TestLogRecorder::~TestLogRecorder()
{
    // The old handler returns first, while current is still valid.
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

QStringList TestLogRecorder::messages() const
{
    return m_messages;
}

QStringList TestLogRecorder::matching(const QString &text) const
{
    return m_messages.filter(text);
}

void TestLogRecorder::clear()
{
    m_messages.clear();
}

void TestLogRecorder::record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!current)
        return;
    current->m_messages.append(message);
    if (current->m_previous)
        current->m_previous(type, context, message);
}
