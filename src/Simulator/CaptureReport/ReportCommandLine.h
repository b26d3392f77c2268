#ifndef REPORTCOMMANDLINE_H
#define REPORTCOMMANDLINE_H

#include <QByteArrayList>
#include <QString>
#include <QStringList>

// The command line of capturereport: one capture for its report, or
// --compare with the earlier capture and the later one. Options may stand
// anywhere. The bytes of the arguments are kept: a file name that is not
// valid in the locale's encoding cannot be read as text, and the text it
// becomes names another file.
class ReportCommandLine
{
public:
    // The arguments as main has them, program name first.
    ReportCommandLine(int argc, char *argv[]);

    bool isValid() const;
    // What is wrong with an invalid command line.
    QString error() const;
    static QString usage();

    bool isComparison() const;
    // The capture reported on; of a comparison, the later one.
    QString capture() const;
    QString earlierCapture() const;
    // Empty for standard output.
    QString output() const;
    bool isText() const;
    bool hasNaming() const;
    QString naming() const;
    bool customNames() const;
    // Why a file name of the command line cannot be used; empty when it can.
    QString nameProblem(const QString &name) const;

private:
    QByteArrayList m_arguments;
    QStringList m_captures;
    QString m_error;
    QString m_output;
    QString m_naming;
    bool m_comparison = false;
    bool m_text = false;
    bool m_hasNaming = false;
    bool m_customNames = false;
};

#endif // REPORTCOMMANDLINE_H
