#ifndef REPORTCOMMANDLINE_H
#define REPORTCOMMANDLINE_H

#include "CommandLine/ProgramCommandLine.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>

// The command line of capturereport, in the language every program shares:
// one capture for its report, or --compare with the earlier capture and the
// later one. The bytes of the arguments are kept: a file name that is not
// valid in the locale's encoding cannot be read as text, and the text it
// becomes names another file.
class ReportCommandLine
{
public:
    static constexpr int CaptureError = 1;
    static constexpr int OutputError = 2;
    // A comparison answers as diff does: 0 the same, 1 changes, 2 trouble.
    static constexpr int Changes = 1;
    static constexpr int ComparisonError = 2;

    ReportCommandLine();

    // Reads the arguments as main has them, program name first. False when
    // the program ends at once with exitCode(): after --help or --version,
    // or a usage error, whose line has been written.
    bool process(int argc, char *argv[]);
    int exitCode() const;
    // A value only the captures can judge is wrong: its line, and the exit code.
    int usageError(const QString &what);

    bool isComparison() const;
    // The exit code when a capture cannot be read.
    int captureError() const;
    // --verify: the capture held against its manifest, no report.
    bool isVerification() const;
    // The capture reported on; of a comparison, the later one.
    QString capture() const;
    QString earlierCapture() const;
    // Empty for standard output.
    QString output() const;
    bool isText() const;
    bool isCsv() const;
    bool hasNaming() const;
    QString naming() const;
    bool customNames() const;
    // Why a file name of the command line cannot be used; empty when it can.
    QString nameProblem(const QString &name) const;

private:
    bool check();

    ProgramCommandLine m_commandLine;
    QByteArrayList m_arguments;
    QStringList m_captures;
    QString m_output;
    QString m_naming;
    bool m_comparison = false;
    bool m_verification = false;
    bool m_text = false;
    bool m_csv = false;
    bool m_hasNaming = false;
    bool m_customNames = false;
};

#endif // REPORTCOMMANDLINE_H
