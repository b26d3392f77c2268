#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "CommandLine/ProgramCommandLine.h"

#include <QString>
#include <QStringList>

// The command line of LabelFill, in the language every program shares: the
// three inputs in their order, options anywhere.
class CommandLine
{
public:
    static constexpr int OutputError = 4;

    CommandLine();

    // Reads the arguments, program name first. False when the program ends
    // at once with exitCode(): after --help or --version, or a usage error,
    // whose line has been written.
    bool process(const QStringList &arguments);
    int exitCode() const;
    // A value only the inputs can judge is wrong: its line, and the exit code.
    int usageError(const QString &what);

    QString languageBinary() const;
    QString fbNames() const;
    // "-" stands for standard input.
    QString menu() const;
    bool hasNaming() const;
    QString naming() const;
    bool customNames() const;

private:
    ProgramCommandLine m_commandLine;
    QStringList m_paths;
};

#endif // COMMANDLINE_H
