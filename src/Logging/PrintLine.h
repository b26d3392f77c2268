#ifndef PRINTLINE_H
#define PRINTLINE_H

class QString;

namespace Logging {

// Writes one line of a program's own, not a log record, to standard error:
// usage texts, questions to the user, summaries.
void printLine(const QString &line);

} // namespace Logging

#endif // PRINTLINE_H
