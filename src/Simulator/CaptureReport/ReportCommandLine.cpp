/*
 * Declares the report's options, reads them from argv into plain fields and turns away
 * combinations that do not go together. The constructor sets up the help text and exit codes,
 * process() parses and then lets check() judge the combination, and the getters hand out the
 * fields, so they hold the user's choices once process() has returned true. The raw arguments are
 * kept beside the decoded ones because nameProblem() compares against them.
 */
#include "Simulator/CaptureReport/ReportCommandLine.h"

#include <QFile>
#include <QTextCodec>

ReportCommandLine::ReportCommandLine()
    : m_commandLine(QStringLiteral("Writes a capture as one self-contained HTML page, or with --compare what "
                                   "changed between two captures."))
{
    m_commandLine.addOperand(QStringLiteral("<capture-dir>"),
                             QStringLiteral("The capture; with --compare the earlier one."));
    m_commandLine.addOperand(QStringLiteral("[<new-dir>]"), QStringLiteral("With --compare: the later capture."));
    // The parser takes one or two; which of them is right depends on --compare and is settled in
    // check().
    m_commandLine.setOperandCount(1, 2);
    m_commandLine.addOption({QStringLiteral("compare"), QStringLiteral("Show what changed between two captures.")});
    m_commandLine.addOption({QStringLiteral("verify"),
                             QStringLiteral("Check the capture against its manifest and list every difference "
                                            "(exit 0 when it matches, 1 when not, 2 when it cannot be verified).")});
    m_commandLine.addOption({QStringLiteral("text"), QStringLiteral("With --compare: the changes as lines of text.")});
    m_commandLine.addOption({QStringLiteral("csv"),
                             QStringLiteral("Comma-separated values for a spreadsheet: a row per "
                                            "element of every page, or with --compare per "
                                            "change.")});
    m_commandLine.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                             QStringLiteral("Write to FILE (whole or not at all) instead of standard output."),
                             QStringLiteral("FILE")});
    m_commandLine.addOption({QStringLiteral("naming"),
                             QStringLiteral("Function-block names under the naming convention NAME of the fbnames "
                                            "document (for example IEC or ANSI)."),
                             QStringLiteral("NAME")});
    m_commandLine.addOption(
        {QStringLiteral("custom-names"), QStringLiteral("Prefer the user's own function-block names.")});
    // The codes change their meaning with --compare, where 0 says that nothing changed;
    // captureError() has to agree with this table.
    m_commandLine.addExitCode(0, QStringLiteral("the report was written; with --compare: no changes"));
    m_commandLine.addExitCode(CaptureError, QStringLiteral("the capture cannot be read; with --compare: changes"));
    m_commandLine.addExitCode(OutputError,
                              QStringLiteral("the report cannot be written; with --compare: also a "
                                             "capture or a file of one cannot be read"));
    m_commandLine.addExitCode(ProgramCommandLine::UsageError, QStringLiteral("usage error"));
}

bool ReportCommandLine::process(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // Kept as bytes: decoding can lose what is not valid in the locale, and nameProblem()
        // looks for just that.
        m_arguments.append(QByteArray(argv[i]));
        arguments.append(QFile::decodeName(m_arguments.last()));
    }
    if (!m_commandLine.process(arguments))
        return false;
    m_comparison = m_commandLine.isSet(QStringLiteral("compare"));
    m_text = m_commandLine.isSet(QStringLiteral("text"));
    m_csv = m_commandLine.isSet(QStringLiteral("csv"));
    m_verification = m_commandLine.isSet(QStringLiteral("verify"));
    m_output = m_commandLine.value(QStringLiteral("output"));
    // The flag is kept apart from the value, so that an empty NAME can be told from no --naming at
    // all.
    m_hasNaming = m_commandLine.isSet(QStringLiteral("naming"));
    m_naming = m_commandLine.value(QStringLiteral("naming"));
    m_customNames = m_commandLine.isSet(QStringLiteral("custom-names"));
    m_captures = m_commandLine.operands();
    return check();
}

bool ReportCommandLine::check()
{
    QString error;
    // The first broken rule is the one reported, and the operand count is judged first: --verify
    // --compare with one directory is told that --compare needs two.
    if (m_comparison && m_captures.size() != 2)
        error = QStringLiteral("--compare needs the old and the new capture directory");
    else if (!m_comparison && m_captures.size() != 1)
        error = QStringLiteral("one capture directory is needed");
    else if (m_verification && (m_comparison || m_text || m_csv || m_commandLine.isSet(QStringLiteral("output"))))
        error = QStringLiteral("--verify checks one capture and writes no report");
    else if (m_text && !m_comparison)
        error = QStringLiteral("--text lists the changes of --compare");
    else if (m_text && m_csv)
        error = QStringLiteral("--text and --csv are two forms of the output: choose one");
    else if (m_commandLine.isSet(QStringLiteral("output")) && m_output.isEmpty())
        error = QStringLiteral("-o needs a FILE");
    if (error.isEmpty())
        return true;
    m_commandLine.usageError(error);
    return false;
}

int ReportCommandLine::exitCode() const
{
    return m_commandLine.exitCode();
}

int ReportCommandLine::usageError(const QString &what)
{
    return m_commandLine.usageError(what);
}

bool ReportCommandLine::isComparison() const
{
    return m_comparison;
}

int ReportCommandLine::captureError() const
{
    // With --compare, CaptureError already says that there are changes, so a capture that cannot
    // be read needs another code.
    return m_comparison ? ComparisonError : CaptureError;
}

bool ReportCommandLine::isVerification() const
{
    return m_verification;
}

QString ReportCommandLine::capture() const
{
    // The capture the report is about: for --compare old new this is new, and earlierCapture()
    // gives old. value() yields an empty string when the operand is absent.
    return m_captures.value(m_comparison ? 1 : 0);
}

QString ReportCommandLine::earlierCapture() const
{
    return m_comparison ? m_captures.value(0) : QString();
}

QString ReportCommandLine::output() const
{
    return m_output;
}

bool ReportCommandLine::isText() const
{
    return m_text;
}

bool ReportCommandLine::isCsv() const
{
    return m_csv;
}

bool ReportCommandLine::hasNaming() const
{
    return m_hasNaming;
}

QString ReportCommandLine::naming() const
{
    return m_naming;
}

bool ReportCommandLine::customNames() const
{
    return m_customNames;
}

// A name read without loss stands as it is in an argument, alone or after
// its option.
QString ReportCommandLine::nameProblem(const QString &name) const
{
    // Encoding the decoded name again gives the user's bytes back if nothing was lost. In a UTF-8
    // locale a stray byte FF becomes U+FFFD, which encodes to EF BF BD and does not match the byte
    // in the argument, so the name is reported.
    const QByteArray bytes = QFile::encodeName(name);
    for (const QByteArray &argument : m_arguments) {
        // An empty name is contained in whatever argument comes first, so it gives no problem.
        if (argument.contains(bytes))
            return QString();
    }
    return QStringLiteral("the name is not valid %1").arg(QString::fromLatin1(QTextCodec::codecForLocale()->name()));
}
