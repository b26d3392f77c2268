#include "CommandLine/ProgramCommandLine.h"
#include "CommandLine/BuildVersion.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QVector>

#include <cstdio>

namespace {

struct Operand
{
    QString syntax;
    QString help;
};

struct ExitCode
{
    int code;
    QString meaning;
};

void printOut(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// "--name" or "-n", as the user wrote it.
QString spelled(const QString &name)
{
    return (name.size() > 1 ? QLatin1String("--") : QLatin1String("-")) + name;
}

} // namespace

class ProgramCommandLine::Private
{
public:
    QString helpText(const QString &usage) const;
    QString parseError() const;

    QCommandLineParser parser;
    QString description;
    QVector<Operand> operands;
    QVector<ExitCode> exitCodes;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Show the program's version and exit.")};
    QCommandLineOption verbose{{QStringLiteral("v"), QStringLiteral("verbose")},
                               QStringLiteral("Write debug records to standard error.")};
    QString program;
    QString missingOperandsRecord;
    int minimum = -1;
    int maximum = -1;
    int exitCode = 0;
};

QString ProgramCommandLine::Private::helpText(const QString &usage) const
{
    // Qt's usage line names the program as it was started, path and all.
    QString text = parser.helpText();
    text.replace(0, text.indexOf(QLatin1Char('\n')), usage);
    if (!exitCodes.isEmpty()) {
        text += QLatin1String("\nExit status:\n");
        for (const ExitCode &exit : exitCodes)
            text += QStringLiteral("  %1  %2\n").arg(exit.code, 3).arg(exit.meaning);
    }
    return text;
}

QString ProgramCommandLine::Private::parseError() const
{
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty())
        return QStringLiteral("unknown option '%1'").arg(spelled(unknown.first()));
    QString error = parser.errorText();
    if (error.endsWith(QLatin1Char('.')))
        error.chop(1);
    return error.isEmpty() ? error : error.left(1).toLower() + error.mid(1);
}

ProgramCommandLine::ProgramCommandLine(const QString &description)
    : d(new Private)
{
    d->description = description;
    d->parser.setApplicationDescription(description);
    d->parser.addOption(d->help);
    d->parser.addOption(d->version);
    d->parser.addOption(d->verbose);
}

ProgramCommandLine::~ProgramCommandLine() = default;

void ProgramCommandLine::addOption(const QCommandLineOption &option)
{
    d->parser.addOption(option);
}

void ProgramCommandLine::addOperand(const QString &syntax, const QString &help)
{
    d->operands.append({syntax, help});
    d->parser.addPositionalArgument(syntax, help);
}

void ProgramCommandLine::setOperandCount(int minimum, int maximum)
{
    d->minimum = minimum;
    d->maximum = maximum;
}

void ProgramCommandLine::addExitCode(int code, const QString &meaning)
{
    d->exitCodes.append({code, meaning});
}

void ProgramCommandLine::setMissingOperandsRecord(const QString &record)
{
    d->missingOperandsRecord = record;
}

bool ProgramCommandLine::process(const QStringList &arguments)
{
    d->program = QFileInfo(arguments.value(0)).fileName();
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVI_VERSION_TEXT));
    if (!d->parser.parse(arguments)) {
        usageError(d->parseError());
        return false;
    }
    if (d->parser.isSet(d->help)) {
        printOut(d->helpText(usageLine()));
        d->exitCode = 0;
        return false;
    }
    if (d->parser.isSet(d->version)) {
        printOut(d->program + QLatin1Char(' ') + QStringLiteral(TAVI_VERSION_TEXT) + QLatin1Char('\n'));
        d->exitCode = 0;
        return false;
    }
    Logging::setVerbose(d->parser.isSet(d->verbose));
    const int count = d->parser.positionalArguments().size();
    const int minimum = d->minimum < 0 ? d->operands.size() : d->minimum;
    const int maximum = d->maximum < 0 && d->minimum < 0 ? d->operands.size() : d->maximum;
    if (count < minimum) {
        if (!d->missingOperandsRecord.isEmpty())
            qDebug().noquote() << d->missingOperandsRecord;
        usageError(QStringLiteral("missing %1").arg(d->operands.value(count).syntax));
        return false;
    }
    if (maximum >= 0 && count > maximum) {
        usageError(QStringLiteral("too many operands: '%1'").arg(d->parser.positionalArguments().at(maximum)));
        return false;
    }
    return true;
}

int ProgramCommandLine::exitCode() const
{
    return d->exitCode;
}

bool ProgramCommandLine::isSet(const QString &name) const
{
    return d->parser.isSet(name);
}

QString ProgramCommandLine::value(const QString &name) const
{
    return d->parser.value(name);
}

QStringList ProgramCommandLine::operands() const
{
    return d->parser.positionalArguments();
}

bool ProgramCommandLine::isVerbose() const
{
    return d->parser.isSet(d->verbose);
}

QString ProgramCommandLine::programName() const
{
    return d->program;
}

QString ProgramCommandLine::usageLine() const
{
    QStringList syntax;
    for (const Operand &operand : d->operands)
        syntax.append(operand.syntax);
    return QStringLiteral("Usage: %1 [options] %2").arg(d->program, syntax.join(QLatin1Char(' ')));
}

int ProgramCommandLine::usageError(const QString &what)
{
    Logging::printLine(d->program + QLatin1String(": ") + what);
    Logging::printLine(usageLine() + QStringLiteral(" (see %1 --help)").arg(d->program));
    d->exitCode = UsageError;
    return UsageError;
}
