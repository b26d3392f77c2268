/*
 * Writes text to standard error in the local 8-bit encoding, flushed at once.
 */
#include "Logging/PrintLine.h"

#include <QString>

#include <cstdio>

namespace Logging {

void printLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace Logging
