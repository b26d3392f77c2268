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

} // namespace Logging

#endif // MESSAGEHANDLER_H
