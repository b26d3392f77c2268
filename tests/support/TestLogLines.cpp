/*
 * Searches a log line by line for a record of one function, cutting the function name and the
 * message out of the line by position and not by comparing whole signatures.
 */
#include "TestLogLines.h"

#include <QByteArrayList>

namespace TestLogLines {

namespace {

// The end of the parameter list that opens at the given position.
int closingParenthesis(const QByteArray &line, int open)
{
    // Depth counting skips parentheses inside the list, as in "f(void (*)(int))", where the third
    // closing one ends it.
    int depth = 0;
    for (int i = open; i < line.size(); ++i) {
        if (line.at(i) == '(')
            ++depth;
        else if (line.at(i) == ')' && --depth == 0)
            return i;
    }
    return -1;
}

bool matches(const QByteArray &line, const QByteArray &function, const QByteArray &message)
{
    const int fileEnd = line.indexOf(' ', line.indexOf(' ') + 1);
    if (fileEnd < 0)
        return false;
    const int open = line.indexOf('(', fileEnd);
    if (open < 0)
        return false;
    // A return type may precede the name, so the name starts after the last space before the
    // parenthesis.
    const int nameStart = line.lastIndexOf(' ', open) + 1;
    if (line.mid(nameStart, open - nameStart) != function)
        return false;
    const int close = closingParenthesis(line, open);
    return close >= 0 && line.mid(close + 1).startsWith(": " + message);
}

} // namespace

bool hasRecord(const QByteArray &log, const QByteArray &function, const QByteArray &message)
{
    for (const QByteArray &line : log.split('\n')) {
        if (matches(line, function, message))
            return true;
    }
    return false;
}

} // namespace TestLogLines
