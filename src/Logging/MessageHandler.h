#ifndef MESSAGEHANDLER_H
#define MESSAGEHANDLER_H

#include <QtGlobal>

class QString;

namespace Logging {

// Formats one record: level, source file below src/ without extension,
// line, function and message.
QString formatRecord(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Routes every record of the process to standard error in that form.
void installMessageHandler();

// Whether debug and info records go to standard error (warnings and worse
// always do). Verbose until a program's command line says otherwise.
void setVerbose(bool verbose);

// Writes every record, whatever the verbosity, to the file as well, from now
// on; false, with the reason in the error, when it cannot be opened.
bool setLogFile(const QString &path, QString *error);

} // namespace Logging

#endif // MESSAGEHANDLER_H
