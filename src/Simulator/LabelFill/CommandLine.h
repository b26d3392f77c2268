#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QString>
#include <QStringList>

// The command line of LabelFill: the options may stand anywhere, the three
// paths keep their order, and arguments after the third path are ignored.
class CommandLine
{
public:
    // The arguments, program name first.
    explicit CommandLine(const QStringList &arguments);

    bool isValid() const;
    // What is wrong with an invalid command line besides its length, or empty.
    QString error() const;
    static QString usage();

    QString languageBinary() const;
    QString fbNames() const;
    // "-" stands for standard input.
    QString menu() const;
    bool hasNaming() const;
    QString naming() const;
    bool customNames() const;

private:
    QStringList m_paths;
    QString m_error;
    QString m_naming;
    bool m_hasNaming = false;
    bool m_customNames = false;
};

#endif // COMMANDLINE_H
