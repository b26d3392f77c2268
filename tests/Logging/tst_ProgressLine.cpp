/*
 * Checks the exact bytes a progress line puts on a terminal, and that it adds none to a pipe,
 * while log records go to the same stream. Each test opens a Stream, points recordStream at its
 * writing end, installs writeRecord and only then constructs the ProgressLine. Once the line is
 * destroyed, writeRecord must be the handler in force, and received() returns the bytes to
 * compare.
 */
#include "Logging/ProgressLine.h"

#include <QtTest>

#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the process's record writer would do: one record a line, on the same stream.
std::FILE *recordStream = nullptr;

void writeRecord(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::fprintf(recordStream, "%s\n", qPrintable(message));
}

// The writing end of a pseudo-terminal (raw, so bytes pass unchanged) or of
// a pipe, and what arrived at the other end.
class Stream
{
public:
    explicit Stream(bool terminal)
    {
        if (terminal) {
            m_reader = posix_openpt(O_RDWR | O_NOCTTY);
            // On an early return m_writer stays null, which tells the test that there is no
            // terminal; m_reader is still closed by the destructor.
            if (m_reader < 0 || grantpt(m_reader) != 0 || unlockpt(m_reader) != 0)
                return;
            const int writer = open(ptsname(m_reader), O_RDWR | O_NOCTTY);
            termios mode;
            if (writer < 0 || tcgetattr(writer, &mode) != 0)
                return;
            // Without raw mode the terminal would turn "\n" into "\r\n", and no row with a record
            // would match.
            cfmakeraw(&mode);
            tcsetattr(writer, TCSANOW, &mode);
            m_writer = fdopen(writer, "w");
        } else {
            int ends[2];
            if (pipe(ends) != 0)
                return;
            m_reader = ends[0];
            // The FILE takes over the descriptor, so the fclose in the destructor closes both.
            m_writer = fdopen(ends[1], "w");
        }
    }

    ~Stream()
    {
        if (m_writer)
            std::fclose(m_writer);
        if (m_reader >= 0)
            close(m_reader);
    }

    std::FILE *writer() const { return m_writer; }

    // Everything written so far: a marker is written after it and read up to,
    // within a bound.
    QByteArray received()
    {
        // Needs a writer that is not null. The marker shows where the output ends without closing
        // the stream or knowing its length in advance.
        const QByteArray marker("<end>");
        std::fputs(marker.constData(), m_writer);
        std::fflush(m_writer);
        QByteArray bytes;
        pollfd reader{m_reader, POLLIN, 0};
        char buffer[256];
        // The marker may arrive split over two reads, so the test is on the collected bytes. The
        // 5000 ms apply to each wait, not to the whole loop.
        while (!bytes.endsWith(marker) && poll(&reader, 1, 5000) > 0) {
            const ssize_t got = ::read(m_reader, buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.append(buffer, int(got));
        }
        // The prefix makes a comparison fail visibly when the marker did not arrive.
        return bytes.endsWith(marker) ? bytes.chopped(marker.size()) : QByteArray("<cut off>") + bytes;
    }

private:
    int m_reader = -1;
    std::FILE *m_writer = nullptr;
};

} // namespace

class tst_ProgressLine : public QObject
{
    Q_OBJECT

private slots:
    void onTerminal_data();
    void onTerminal();
    void elsewhereNothingDrawn();
};

// A step is a record to log, or "> text" to show, or ">" alone to remove the line.
void tst_ProgressLine::onTerminal_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("written");

    // In the rows "\r" plus text plus "\033[K" draws the line from column 0 and clears what is
    // right of it; "\r\033[K" alone erases it.
    QTest::newRow("record before any line") << QStringList{"first"} << QByteArray("first\n");
    // Erase, record, draw again. The line is still shown when the ProgressLine is destroyed, and
    // the expected bytes end with it, so destruction writes nothing more.
    QTest::newRow("record written above the line") << QStringList{"> 3/9 answers", "saved"}
                                                   << QByteArray("\r3/9 answers\033[K"
                                                                 "\r\033[K"
                                                                 "saved\n"
                                                                 "\r3/9 answers\033[K");
    QTest::newRow("new text replaces the line") << QStringList{"> 3/9 answers", "> 4/9 answers"}
                                                << QByteArray("\r3/9 answers\033[K"
                                                              "\r\033[K"
                                                              "\r4/9 answers\033[K");
    QTest::newRow("removed line leaves records plain") << QStringList{"> 9/9 answers", ">", "summary"}
                                                       << QByteArray("\r9/9 answers\033[K"
                                                                     "\r\033[K"
                                                                     "summary\n");
}

void tst_ProgressLine::onTerminal()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, written);
    Stream terminal(true);
    if (!terminal.writer())
        QSKIP("no pseudo-terminal");
    recordStream = terminal.writer();
    const QtMessageHandler previous = qInstallMessageHandler(writeRecord);
    {
        Logging::ProgressLine line(terminal.writer());
        // For ">" alone, mid(2) lies past the end and gives a null string, which removes the line.
        // Records need noquote(), as qDebug() would put a QString in quotes.
        for (const QString &step : qAsConst(steps)) {
            if (step.startsWith(QLatin1Char('>')))
                line.setText(step.mid(2));
            else
                qDebug().noquote() << step;
        }
    }
    // The call returns the handler it replaces, so it restores the old one and checks the current
    // one in one step.
    QVERIFY(qInstallMessageHandler(previous) == writeRecord);
    QCOMPARE(terminal.received(), written);
}

void tst_ProgressLine::elsewhereNothingDrawn()
{
    Stream pipe(false);
    QVERIFY(pipe.writer());
    recordStream = pipe.writer();
    const QtMessageHandler previous = qInstallMessageHandler(writeRecord);
    {
        Logging::ProgressLine line(pipe.writer());
        line.setText(QStringLiteral("3/9 answers"));
        qDebug() << "saved";
        line.setText(QString());
    }
    QVERIFY(qInstallMessageHandler(previous) == writeRecord);
    QCOMPARE(pipe.received(), QByteArray("saved\n"));
}

QTEST_GUILESS_MAIN(tst_ProgressLine)
#include "tst_ProgressLine.moc"
