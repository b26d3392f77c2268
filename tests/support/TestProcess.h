#ifndef TESTPROCESS_H
#define TESTPROCESS_H

#include <QByteArray>

class QProcess;

// What a program run by a test left: its exit code (-1 when it crashed, -2
// when it did not end in time), its standard output and its standard error.
struct ProcessRun
{
    int exitCode = -2;
    QByteArray out;
    QByteArray err;
};

// Waits for a started process, for at most timeoutMs; one that does not end
// by then is killed.
ProcessRun finishProcess(QProcess *process, int timeoutMs = 30000);

#endif // TESTPROCESS_H
