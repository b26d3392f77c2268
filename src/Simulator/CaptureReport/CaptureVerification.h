#ifndef CAPTUREVERIFICATION_H
#define CAPTUREVERIFICATION_H

#include <QString>

// capturereport --verify: whether a capture is still what its crawl wrote.
// Every difference from the manifest goes to standard output, one a line,
// so that a record kept for an audit can be checked by a script.
class CaptureVerification
{
public:
    enum ExitCode { Matches = 0, Differs = 1, CannotVerify = 2 };

    // The capture's directory, and why its name cannot be used (or empty).
    static int run(const QString &directory, const QString &nameProblem);
};

#endif // CAPTUREVERIFICATION_H
