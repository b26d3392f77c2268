#ifndef REPORTCOMMANDLINE_H
#define REPORTCOMMANDLINE_H

#include <QString>
#include <QStringList>

// The command line of capturereport: one capture for its report, or
// --compare with the earlier capture and the later one. Options may stand
// anywhere.
class ReportCommandLine
{
public:
    // The arguments, program name first.
    explicit ReportCommandLine(const QStringList &arguments);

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

private:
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
