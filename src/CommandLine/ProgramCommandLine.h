#ifndef PROGRAMCOMMANDLINE_H
#define PROGRAMCOMMANDLINE_H

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <memory>

// The one command-line language of every program, as GNU tools speak it:
// options before, between and after the operands, "--" ends the options,
// -h/--help (usage, options and exit codes on standard output), --version,
// -v/--verbose (debug records on standard error). A usage error is one line
// "<program>: <what is wrong>" and the usage line on standard error, exit 255.
class ProgramCommandLine
{
public:
    static constexpr int UsageError = 255;

    explicit ProgramCommandLine(const QString &description);
    ~ProgramCommandLine();

    void addOption(const QCommandLineOption &option);
    // An operand as the usage line shows it ("<in-file>"), with a line of help.
    void addOperand(const QString &syntax, const QString &help);
    // How many operands are taken; by default exactly those added.
    void setOperandCount(int minimum, int maximum);
    void addExitCode(int code, const QString &meaning);
    // A debug record to log, besides the user's line, when operands are
    // missing: the one the program has always logged then.
    void setMissingOperandsRecord(const QString &record);

    // Reads the arguments, the program's name first. False when the program
    // ends at once with exitCode(): 0 after --help or --version, 255 after a
    // usage error, whose line has been written.
    bool process(const QStringList &arguments);
    int exitCode() const;

    bool isSet(const QString &name) const;
    QString value(const QString &name) const;
    QStringList operands() const;
    bool isVerbose() const;

    QString programName() const;
    QString usageLine() const;
    // Writes "<program>: <what>" and the usage line to standard error and
    // returns UsageError, for a check of a value that only the program knows.
    int usageError(const QString &what);

private:
    class Private;
    std::unique_ptr<Private> d;
};

#endif // PROGRAMCOMMANDLINE_H
