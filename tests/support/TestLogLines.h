#ifndef TESTLOGLINES_H
#define TESTLOGLINES_H

#include <QByteArray>

// Log records as a program writes them to standard error: "<level>
// <file>:<line> <function>: <message>". Compilers render a function's
// signature differently (GCC "const QByteArray&", clang "const QByteArray &"),
// so a record is found by the function's qualified name and its message.
namespace TestLogLines {

// Whether some line of the log is a record of the function (its qualified
// name, for example "MenuReader::parseData") whose message begins with the
// given text.
bool hasRecord(const QByteArray &log, const QByteArray &function, const QByteArray &message);

} // namespace TestLogLines

#endif // TESTLOGLINES_H
