/*
 * Declares the operands, options and exit codes of LabelFill to a ProgramCommandLine and gives the
 * parsed values out under names of their own. process() has to succeed before the paths are asked
 * for, as it fills the list they come from. Options are looked up in the parser at the time of the
 * call.
 */
#include "Simulator/LabelFill/CommandLine.h"

CommandLine::CommandLine()
    : m_commandLine(QStringLiteral("Writes the menu XML again with every text key replaced by its text in the "
                                   "language of the binary."))
{
    // The order of these three calls fixes the indexes 0, 1 and 2 that languageBinary(), fbNames()
    // and menu() use.
    m_commandLine.addOperand(QStringLiteral("<en_US-IEC.bin>"), QStringLiteral("The language binary."));
    m_commandLine.addOperand(QStringLiteral("<fbnames>"), QStringLiteral("The function-block naming document."));
    m_commandLine.addOperand(QStringLiteral("<menu.xml>"), QStringLiteral("The menu XML; - reads standard input."));
    // The third string names the value this option takes; custom-names has none and is a mere
    // switch.
    m_commandLine.addOption({QStringLiteral("naming"),
                             QStringLiteral("Function-block names under the naming convention NAME of the fbnames "
                                            "document (for example IEC or ANSI)."),
                             QStringLiteral("NAME")});
    m_commandLine.addOption(
        {QStringLiteral("custom-names"), QStringLiteral("Prefer the user's own function-block names (CUSTOM).")});
    m_commandLine.setMissingOperandsRecord(QStringLiteral("Usage: LabelFill <en_US-IEC.bin> <fbnames> <menu.xml>"));
    m_commandLine.addExitCode(0, QStringLiteral("done (a damaged language binary or fbnames document is logged)"));
    // Codes 1 to 3 follow the operand order: LabelFillMain returns the input's index plus one, so
    // the menu at index 2 gives 3. Moving an operand changes the codes as well.
    m_commandLine.addExitCode(1, QStringLiteral("the language binary cannot be read or is not one"));
    m_commandLine.addExitCode(2, QStringLiteral("the fbnames document cannot be read or is not XML"));
    m_commandLine.addExitCode(3, QStringLiteral("the menu cannot be read or is not text"));
    m_commandLine.addExitCode(OutputError, QStringLiteral("standard output cannot be written"));
    m_commandLine.addExitCode(ProgramCommandLine::UsageError,
                              QStringLiteral("usage error (also a naming the fbnames document does not have)"));
}

bool CommandLine::process(const QStringList &arguments)
{
    if (!m_commandLine.process(arguments))
        return false;
    // Reached only on success; after a false return from a first call the list is still empty.
    m_paths = m_commandLine.operands();
    return true;
}

int CommandLine::exitCode() const
{
    return m_commandLine.exitCode();
}

// Meant for after process() has succeeded: LabelFillMain calls it once the fbnames document is
// loaded and turns out not to have the naming asked for.
int CommandLine::usageError(const QString &what)
{
    return m_commandLine.usageError(what);
}

QString CommandLine::languageBinary() const
{
    // value() gives an empty string instead of failing when the list is too short, as it is before
    // process().
    return m_paths.value(0);
}

QString CommandLine::fbNames() const
{
    return m_paths.value(1);
}

QString CommandLine::menu() const
{
    return m_paths.value(2);
}

bool CommandLine::hasNaming() const
{
    // The option name must match the one registered in the constructor. LabelFillMain asks this
    // before it uses naming().
    return m_commandLine.isSet(QStringLiteral("naming"));
}

QString CommandLine::naming() const
{
    return m_commandLine.value(QStringLiteral("naming"));
}

bool CommandLine::customNames() const
{
    return m_commandLine.isSet(QStringLiteral("custom-names"));
}
