/*
 * Command-line program that generates a sample device directory. It checks the options first, then
 * reads the parameter kinds and optional texts, takes the menu XML from a file or makes one,
 * parses it into an outline, and hands XML, outline and sources to the writer. Nothing is written
 * until all inputs have been read, so a bad option or input leaves the target directory untouched.
 * Usage errors and failed work end with different exit codes.
 */
#include "CommandLine/ProgramCommandLine.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Simulator/DeviceGen/DeviceSources.h"
#include "Simulator/DeviceGen/MenuOutline.h"
#include "Simulator/DeviceGen/SampleDeviceWriter.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

// Returns the exit code for failed work, so main() can report and leave in one statement.
int complain(const QString &message)
{
    Logging::printLine(QStringLiteral("devicegen: ") + message);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Installed before the application object, so that messages from its construction go through
    // the handler too.
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    ProgramCommandLine commandLine(QStringLiteral("Writes a device directory for devicesim."));
    commandLine.addOption({QStringLiteral("menu"), QStringLiteral("Menu XML of the device (as readTree writes it)."),
                           QStringLiteral("FILE")});
    commandLine.addOption(
        {QStringLiteral("pages"), QStringLiteral("Make a menu of N parameter pages instead."), QStringLiteral("N")});
    commandLine.addOption(
        {QStringLiteral("texts"), QStringLiteral("Texts by id (\"<id> <text>\" lines)."), QStringLiteral("FILE")});
    commandLine.addOption({QStringLiteral("parameters"), QStringLiteral("Parameter kinds of the pages (required)."),
                           QStringLiteral("FILE")});
    commandLine.addOption({QStringLiteral("large-every"),
                           QStringLiteral("Every N-th page is large (default 4, 0: none)."), QStringLiteral("N"),
                           QStringLiteral("4")});
    commandLine.addOperand(QStringLiteral("<directory>"), QStringLiteral("Where to write the device (new or empty)."));
    commandLine.addExitCode(0, QStringLiteral("the device was written"));
    commandLine.addExitCode(1, QStringLiteral("an input cannot be read or the device cannot be written"));
    commandLine.addExitCode(ProgramCommandLine::UsageError, QStringLiteral("usage error"));
    if (!commandLine.process(app.arguments()))
        return commandLine.exitCode();

    bool pagesOk = false;
    bool largeOk = false;
    // toInt() gives 0 and a false flag for missing or malformed text; the flags are judged below,
    // once it is known which options were given.
    const int pages = commandLine.value(QStringLiteral("pages")).toInt(&pagesOk);
    const int largeEvery = commandLine.value(QStringLiteral("large-every")).toInt(&largeOk);
    // Equal flags mean that both options were given or neither was; one comparison refuses both
    // cases.
    if (commandLine.isSet(QStringLiteral("menu")) == commandLine.isSet(QStringLiteral("pages")))
        return commandLine.usageError(QStringLiteral("give either --menu FILE or --pages N"));
    if (!commandLine.isSet(QStringLiteral("parameters")))
        return commandLine.usageError(QStringLiteral("--parameters FILE is required"));
    // Checked only when --pages was given: with --menu the value is empty and pagesOk is false
    // without any mistake by the user.
    if (commandLine.isSet(QStringLiteral("pages")) && (!pagesOk || pages < 1))
        return commandLine.usageError(
            QStringLiteral("bad page count '%1' (a number above 0)").arg(commandLine.value(QStringLiteral("pages"))));
    // The default of 4 parses, so this refuses only a value the user typed. Zero passes and turns
    // large pages off.
    if (!largeOk || largeEvery < 0)
        return commandLine.usageError(QStringLiteral("bad value '%1' of --large-every (a number from 0)")
                                          .arg(commandLine.value(QStringLiteral("large-every"))));

    DeviceSources sources;
    if (!sources.readParameterKinds(commandLine.value(QStringLiteral("parameters"))))
        return complain(sources.errorString());
    if (commandLine.isSet(QStringLiteral("texts")) && !sources.readTexts(commandLine.value(QStringLiteral("texts"))))
        return complain(sources.errorString());

    // With --menu, pages is 0 here and the file's content replaces this result.
    QByteArray menuXml = MenuOutline::synthetic(pages);
    if (commandLine.isSet(QStringLiteral("menu"))) {
        QFile file(commandLine.value(QStringLiteral("menu")));
        if (!file.open(QIODevice::ReadOnly))
            return complain(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        menuXml = file.readAll();
    }
    MenuOutline menu;
    // A generated menu is parsed just like one from a file, so the writer gets its outline the
    // same way in both cases.
    if (!menu.read(menuXml))
        return complain(QStringLiteral("menu does not parse: %1").arg(menu.errorString()));

    // The writer keeps references to menu and sources, so both must outlive it.
    SampleDeviceWriter writer(menuXml, menu, sources);
    writer.setLargeEvery(largeEvery);
    if (!writer.write(commandLine.operands().constFirst()))
        return complain(writer.errorString());
    // The casts match %d whatever integer type size() returns.
    std::printf("%d parameter pages, %d texts\n", int(menu.pages.size()),
                int(menu.textIds.size() + sources.parameterKinds.size()));
    return 0;
}
