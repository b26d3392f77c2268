#include "Simulator/CaptureReport/ReportCommandLine.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTextCodec>

ReportCommandLine::ReportCommandLine(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        m_arguments.append(QByteArray(argv[i]));
        arguments.append(QFile::decodeName(m_arguments.last()));
    }
    QCommandLineParser parser;
    const QCommandLineOption compare(QStringLiteral("compare"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")}, QString(), QStringLiteral("FILE"));
    const QCommandLineOption text(QStringLiteral("text"));
    const QCommandLineOption naming(QStringLiteral("naming"), QString(), QStringLiteral("NAME"));
    const QCommandLineOption customNames(QStringLiteral("custom-names"));
    parser.addOptions({compare, output, text, naming, customNames});
    if (!parser.parse(arguments)) {
        m_error = parser.errorText();
        return;
    }
    m_comparison = parser.isSet(compare);
    m_text = parser.isSet(text);
    m_output = parser.value(output);
    m_hasNaming = parser.isSet(naming);
    m_naming = parser.value(naming);
    m_customNames = parser.isSet(customNames);
    m_captures = parser.positionalArguments();

    const int expected = m_comparison ? 2 : 1;
    if (m_captures.size() != expected)
        m_error = m_comparison ? QStringLiteral("--compare needs the old and the new capture directory")
                               : QStringLiteral("one capture directory is needed");
    else if (m_text && !m_comparison)
        m_error = QStringLiteral("--text lists the changes of --compare");
    else if (parser.isSet(output) && m_output.isEmpty())
        m_error = QStringLiteral("-o needs a FILE");
}

bool ReportCommandLine::isValid() const
{
    return m_error.isEmpty();
}

QString ReportCommandLine::error() const
{
    return m_error;
}

QString ReportCommandLine::usage()
{
    return QStringLiteral("Usage: capturereport [--naming NAME] [--custom-names] [-o FILE] <capture-dir>\n"
                          "       capturereport --compare [--text] [--naming NAME] [--custom-names] [-o FILE] "
                          "<old-dir> <new-dir>");
}

bool ReportCommandLine::isComparison() const
{
    return m_comparison;
}

QString ReportCommandLine::capture() const
{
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
    const QByteArray bytes = QFile::encodeName(name);
    for (const QByteArray &argument : m_arguments) {
        if (argument.contains(bytes))
            return QString();
    }
    return QStringLiteral("the name is not valid %1").arg(QString::fromLatin1(QTextCodec::codecForLocale()->name()));
}
