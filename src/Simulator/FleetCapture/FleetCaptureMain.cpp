/*
 * Runs the command line program in one of two forms, chosen by the first operand. With "approve"
 * it records an existing capture as a device's baseline and returns without an event loop.
 * Otherwise it reads the devices file, makes a directory for the run and lets a FleetRun crawl the
 * devices while the event loop turns, printing a line as each device is done. When the run has
 * finished, its results go to a FleetSummary, which is printed, written to the run's directory and
 * asked for the exit status. Problems found before the crawl end the program with nothing crawled.
 */
#include "CommandLine/InterruptNotifier.h"
#include "CommandLine/ProgramCommandLine.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Simulator/FleetCapture/DeviceDirectory.h"
#include "Simulator/FleetCapture/DevicesFile.h"
#include "Simulator/FleetCapture/FleetRun.h"
#include "Simulator/FleetCapture/FleetSummary.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using Logging::printLine;

namespace {

// A run that cannot be done shares its exit status with a run in which some device was not
// captured, as the text for exit code 2 in describe() says.
const int CannotRun = FleetSummary::SomeNotCaptured;

void describe(ProgramCommandLine *commandLine)
{
    commandLine->addOperand(QStringLiteral("<devices-file>"),
                            QStringLiteral("CSV with a header: name, address, optionally thumbprint and group. "
                                           "\"fleetcapture approve <root> <name> [<capture>]\" approves a capture "
                                           "(the newest complete one by default) as the device's baseline."));
    // The range spans both forms: one operand for a run, three or four for approve. Two operands
    // pass here and are refused by approve() or runFleet().
    commandLine->setOperandCount(1, 4);
    commandLine->addOption({QStringLiteral("root"),
                            QStringLiteral("Keep the captures below DIR (default: the working directory)."),
                            QStringLiteral("DIR")});
    commandLine->addOption(
        {QStringLiteral("jobs"), QStringLiteral("Crawl at most N devices at once (default 4)."), QStringLiteral("N")});
    commandLine->addOption(
        {QStringLiteral("in-flight"), QStringLiteral("Passed on to pagecrawler."), QStringLiteral("N")});
    commandLine->addOption({QStringLiteral("wait"), QStringLiteral("Passed on to pagecrawler."), QStringLiteral("MS")});
    commandLine->addOption(
        {QStringLiteral("timeout"), QStringLiteral("Passed on to pagecrawler."), QStringLiteral("SECONDS")});
    commandLine->addExitCode(0, QStringLiteral("every device captured and unchanged (approve: done)"));
    commandLine->addExitCode(1, QStringLiteral("some device changed or has no baseline yet"));
    commandLine->addExitCode(2,
                             QStringLiteral("some device could not be captured or compared; the run or the "
                                            "approval could not be done"));
}

// The operands are the word "approve", the root, the device's name and, optionally, the capture.
int approve(ProgramCommandLine *commandLine)
{
    const QStringList operands = commandLine->operands();
    if (operands.size() < 3)
        return commandLine->usageError(QStringLiteral("approve needs <root> <name> [<capture>]"));
    // The name becomes a directory below the root, so it has to meet the same rule as a name in
    // the devices file. Without this, "../x" would lead out of the root.
    const QString problem = DevicesFile::nameProblem(operands.at(2));
    if (!problem.isEmpty())
        return commandLine->usageError(problem);
    const DeviceDirectory directory(operands.at(1), operands.at(2));
    // A capture given by hand is taken as it is, and its completeness is left to
    // DeviceDirectory::approve(). An empty string means that no complete capture was found.
    const QString capture = operands.size() > 3 ? operands.at(3) : directory.newestCompleteCapture();
    if (capture.isEmpty()) {
        printLine(QStringLiteral("fleetcapture: no complete capture in %1; nothing approved").arg(directory.path()));
        return CannotRun;
    }
    QString error;
    if (!directory.approve(capture, QDateTime::currentDateTimeUtc(), &error)) {
        printLine(QStringLiteral("fleetcapture: %1; nothing approved").arg(error));
        return CannotRun;
    }
    printLine(QStringLiteral("fleetcapture: %1 approved as the baseline of %2").arg(capture, operands.at(2)));
    return 0;
}

// A number from 1 to maximum; false, with the usage error written, for anything else.
bool readNumber(ProgramCommandLine *commandLine, const QString &option, int maximum, int *value)
{
    // An option that is not set leaves *value alone, so the default the caller put there stays,
    // such as 4 for jobs.
    if (!commandLine->isSet(option))
        return true;
    bool ok = false;
    *value = commandLine->value(option).toInt(&ok);
    // With a maximum of 256, "0", "257" and "abc" are all refused; the last one because toInt()
    // clears ok.
    if (ok && *value >= 1 && *value <= maximum)
        return true;
    commandLine->usageError(QStringLiteral("bad value '%1' of --%2 (a number from 1 to %3)")
                                .arg(commandLine->value(option), option)
                                .arg(maximum));
    return false;
}

// The politeness options, checked again by every pagecrawler.
QStringList crawlerOptions(const ProgramCommandLine &commandLine)
{
    QStringList options;
    // The name and the value are separate arguments: "--wait 500" becomes "--wait" and "500".
    // Options that are not set are left out, so pagecrawler's own defaults apply.
    for (const QString &option : {QStringLiteral("in-flight"), QStringLiteral("wait"), QStringLiteral("timeout")}) {
        if (commandLine.isSet(option))
            options << QStringLiteral("--") + option << commandLine.value(option);
    }
    return options;
}

// Also makes the root and its "runs" directory where they do not exist yet. *path is set even on
// failure, as the message needs it.
bool makeRunDirectory(const QString &root, const QDateTime &started, QString *path)
{
    *path = QDir(root).filePath(QStringLiteral("runs/") + DeviceDirectory::captureName(started));
    // mkpath() succeeds on a directory that is already there, so existence is tested first.
    // Otherwise two runs with the same start name would write into one directory.
    if (QFileInfo::exists(*path) || !QDir().mkpath(*path)) {
        printLine(QStringLiteral("fleetcapture: cannot make the run's directory %1 (it exists, or no permission); "
                                 "nothing crawled")
                      .arg(*path));
        return false;
    }
    return true;
}

// The order matters: options and devices are checked before anything is created, and the run's
// directory is made before the first crawl starts.
int runFleet(ProgramCommandLine *commandLine)
{
    if (commandLine->operands().size() != 1)
        return commandLine->usageError(QStringLiteral("one devices file, or approve <root> <name> [<capture>]"));
    FleetRun::Options options;
    // readNumber() has already written the usage error, so just the status is returned.
    if (!readNumber(commandLine, QStringLiteral("jobs"), 256, &options.jobs))
        return ProgramCommandLine::UsageError;
    DevicesFile devices;
    if (!devices.read(commandLine->operands().first())) {
        for (const QString &error : devices.errors())
            printLine(QStringLiteral("fleetcapture: %1: %2").arg(commandLine->operands().first(), error));
        printLine(QStringLiteral("fleetcapture: nothing crawled; correct the devices file and run again"));
        return CannotRun;
    }
    // Taken once, so that the directory's name and the summary speak of the same moment.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    options.root
        = commandLine->isSet(QStringLiteral("root")) ? commandLine->value(QStringLiteral("root")) : QDir::currentPath();
    // Expected beside this program, not looked up in PATH.
    options.crawler = QCoreApplication::applicationDirPath() + QStringLiteral("/pagecrawler");
    options.crawlerOptions = crawlerOptions(*commandLine);
    if (!makeRunDirectory(options.root, started, &options.runDirectory))
        return CannotRun;

    FleetRun run(devices.devices(), options);
    QObject::connect(&run, &FleetRun::deviceDone, [](const DeviceResult &result) {
        printLine(QStringLiteral("fleetcapture: ") + FleetSummary::line(result));
    });
    // Queued because start() can emit finished() before exec() is entered, when no crawl gets
    // going. A direct quit() would then have no effect and the event loop would wait for ever.
    QObject::connect(&run, &FleetRun::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // SIGINT and SIGTERM stop the running crawls and the run ends with its summary.
    InterruptNotifier interrupts;
    // The run goes on until the stopped crawlers have ended; finished() then leads out of exec()
    // as usual, so an interrupted run still writes its summary.
    QObject::connect(&interrupts, &InterruptNotifier::interrupted, &run, [&run] {
        printLine(QStringLiteral("fleetcapture: interrupted; stopping the running crawls"));
        run.interrupt();
    });
    run.start();
    QCoreApplication::exec();

    const FleetSummary summary(run.results(), started);
    // Printed and flushed before the files are written, so the outcome is visible even when
    // writing fails.
    std::fputs(qPrintable(summary.lines().join(QLatin1Char('\n')) + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
    QString error;
    // Outranks the devices' own outcome: even a run without changes ends with CannotRun when its
    // summary could not be written.
    if (!summary.write(options.runDirectory, &error)) {
        printLine(QStringLiteral("fleetcapture: %1").arg(error));
        return CannotRun;
    }
    printLine(QStringLiteral("fleetcapture: summary in %1").arg(QDir(options.runDirectory).filePath("index.html")));
    return summary.exitStatus();
}

} // namespace

int main(int argc, char *argv[])
{
    // Installed before the application object, so that messages from its construction go through
    // the handler too.
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);
    ProgramCommandLine commandLine(
        QStringLiteral("Captures every device of a list with pagecrawler and compares each new capture with the "
                       "device's approved baseline."));
    describe(&commandLine);
    // False means that there is nothing more to do, and exitCode() has the status to end with.
    if (!commandLine.process(QCoreApplication::arguments()))
        return commandLine.exitCode();
    // A devices file that is itself called "approve" has to be given as "./approve".
    if (commandLine.operands().first() == QLatin1String("approve"))
        return approve(&commandLine);
    return runFleet(&commandLine);
}
