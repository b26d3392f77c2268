#ifndef TESTLOGRECORDER_H
#define TESTLOGRECORDER_H

#include <QStringList>
#include <QtGlobal>

// Records the message text of every log record while it lives (one recorder
// at a time), and passes each record on to the handler it replaced, so
// QTest::ignoreMessage keeps working.
class TestLogRecorder
{
public:
    TestLogRecorder();
    ~TestLogRecorder();

    QStringList messages() const;
    // Records whose text contains the given text.
    QStringList matching(const QString &text) const;
    void clear();

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QStringList m_messages;
    QtMessageHandler m_previous;
};

#endif // TESTLOGRECORDER_H
