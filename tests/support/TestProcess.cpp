/*
 * Collects the result of a process that the caller has started and still owns.
 */
#include "TestProcess.h"

#include <QProcess>

ProcessRun finishProcess(QProcess *process, int timeoutMs)
{
    ProcessRun run;
    if (!process->waitForFinished(timeoutMs)) {
        process->kill();
        process->waitForFinished(timeoutMs);
        // The untouched run keeps exit code -2 and empty output, also when the program never
        // started.
        return run;
    }
    run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    run.out = process->readAllStandardOutput();
    run.err = process->readAllStandardError();
    return run;
}
