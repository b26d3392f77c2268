/*
 * Turns each Qt log message into one line of text and writes it to standard error, to a log file,
 * or to both. Once installMessageHandler() has run, Qt hands messages to writeRecord(), which
 * picks the targets from verboseRecords and logFile and formats the record once for both.
 * setVerbose() and setLogFile() change these two variables, with effect from the next record on.
 */
#include "Logging/MessageHandler.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Logging {

namespace {

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "debug";
}

// The compiler already strips the source root; this also covers files
// compiled from elsewhere (generated sources, other prefixes).
QString sourceName(const char *file)
{
    // Qt leaves file and function null in release builds unless QT_MESSAGELOGCONTEXT is defined.
    if (!file)
        return QStringLiteral("?");
    QString path = QString::fromUtf8(file);
    const int src = path.lastIndexOf(QLatin1String("/src/"));
    if (src >= 0)
        path = path.mid(src + 5);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // Only a dot after the first character of the file name starts an extension:
    // "/x/src/Models/A.cpp" gives "Models/A", while ".profile" stays whole.
    if (dot > slash + 1)
        path.truncate(dot);
    return path;
}

bool verboseRecords = true;
std::FILE *logFile = nullptr;

bool isQuiet(QtMsgType type)
{
    return type == QtDebugMsg || type == QtInfoMsg;
}

void writeRecord(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool toTerminal = verboseRecords || !isQuiet(type);
    // Returns before formatting, so a quiet record costs little when there is no log file.
    if (!toTerminal && !logFile)
        return;
    const QByteArray record = formatRecord(type, context, message).toLocal8Bit();
    if (toTerminal) {
        std::fprintf(stderr, "%s\n", record.constData());
        std::fflush(stderr);
    }
    if (logFile)
        std::fprintf(logFile, "%s\n", record.constData());
}

} // namespace

QString formatRecord(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Concatenated, not arg()-substituted: messages may contain "%1".
    return QLatin1String(levelName(type)) + QLatin1Char(' ') + sourceName(context.file) + QLatin1Char(':')
        + QString::number(context.line) + QLatin1Char(' ') + QLatin1String(context.function ? context.function : "?")
        + QLatin1String(": ") + message;
}

void installMessageHandler()
{
    qInstallMessageHandler(writeRecord);
}

void setVerbose(bool verbose)
{
    verboseRecords = verbose;
}

bool setLogFile(const QString &path, QString *error)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "a");
    if (!file) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Line-buffered: a crawl that is killed keeps its records up to the end.
    std::setvbuf(file, nullptr, _IOLBF, 0);
    // The old file is closed only once the new one is open, so a failed call leaves logging as it
    // was.
    if (logFile)
        std::fclose(logFile);
    logFile = file;
    return true;
}

} // namespace Logging
