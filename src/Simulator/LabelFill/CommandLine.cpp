/*
 * Sorts the arguments into options and paths in one pass in the constructor; the getters only read
 * back what that pass stored. The pass stops at the first error, so whatever follows it is not
 * recorded, and the paths form a complete set only when isValid() is true.
 */
#include "Simulator/LabelFill/CommandLine.h"

namespace {

// A lone "-" has size 1 and so counts as a path, which lets it stand for the menu.
bool isOption(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

} // namespace

CommandLine::CommandLine(const QStringList &arguments)
{
    for (int i = 1; i < arguments.size() && m_error.isEmpty(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--naming")) {
            // The next argument is taken whatever it looks like: "--naming --custom-names" sets
            // the naming to "--custom-names" and leaves that flag off.
            if (++i == arguments.size()) {
                m_error = QStringLiteral("--naming needs a NAME");
            } else {
                m_naming = arguments.at(i);
                m_hasNaming = true;
            }
        } else if (argument == QLatin1String("--custom-names")) {
            m_customNames = true;
        } else if (isOption(argument)) {
            m_error = QStringLiteral("unknown option %1").arg(argument);
        } else {
            m_paths.append(argument);
        }
    }
}

bool CommandLine::isValid() const
{
    return m_error.isEmpty() && m_paths.size() >= 3;
}

QString CommandLine::error() const
{
    return m_error;
}

QString CommandLine::usage()
{
    return QStringLiteral("Usage: LabelFill [--naming NAME] [--custom-names] <en_US-IEC.bin> <fbnames> <menu.xml | ->");
}

QString CommandLine::languageBinary() const
{
    // value() gives an empty string when the path is absent, where at() would assert.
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
    // Tells an empty name that was given from no --naming at all.
    return m_hasNaming;
}

QString CommandLine::naming() const
{
    return m_naming;
}

bool CommandLine::customNames() const
{
    return m_customNames;
}
