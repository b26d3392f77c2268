/*
 * Runs one crawl of a device from the command line. main() turns the arguments into an Options,
 * enters the capture's directory, loads the client certificate, writes a manifest marked as in
 * progress and then leaves the work to signals handled inside app.exec(). The connection, the
 * trust decision, the connection watch and the crawler are joined there by lambdas that share the
 * progress line, the manifest and the reason for an early end. Order matters: relative paths are
 * fixed before the working directory changes, and endManifest() runs after the event loop to
 * settle the outcome and the exit code.
 */
#include "Capture/CaptureManifest.h"
#include "Capture/CaptureRules.h"
#include "CommandLine/InterruptNotifier.h"
#include "CommandLine/ProgramCommandLine.h"
#include "DataAccess/HostPort.h"
#include "DataAccess/ServerConnection.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Logging/ProgressLine.h"
#include "Models/CertificateModel.h"
#include "Simulator/ConnectionWatch.h"
#include "Simulator/CrawlManifest.h"
#include "Simulator/DeviceTrust.h"
#include "Simulator/PageCrawler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <limits>

using Logging::printLine;

namespace {

// Each default is the value that holds when its option is absent; parseArguments() overwrites a
// field only when its option was given, apart from the target, which comes from the operand.
struct Options
{
    HostPort target{QString()};
    bool acceptNewCertificate = false;
    int timeoutSeconds = PageCrawler::DefaultTimeoutSeconds;
    // Building an Options asks the shared connection for its limit, so main() creates one only
    // after the QCoreApplication exists.
    qint64 maxAnswerSize = ServerConnection::instance()->maxAnswerSize();
    int inFlight = ServerConnection::MaxInFlight;
    int waitMs = 0;
    // Empty: the working directory.
    QString directory;
    bool overwrite = false;
};

// A wait longer than this is a mistake, not gentleness.
const int MaxWaitMs = 3600 * 1000;

// A number above 0 from an option; 0, with the usage error written, when it is not one.
qint64 positiveNumber(ProgramCommandLine *commandLine, const QString &option, const QString &unit, qint64 maximum)
{
    bool ok = false;
    const qint64 value = commandLine->value(option).toLongLong(&ok);
    // Text that is no number, or one too large for 64 bits, fails the conversion and is an error.
    // A readable number above the maximum is lowered to it without a message: with a maximum of
    // 2147483, 3000000 becomes 2147483.
    if (ok && value > 0)
        return qMin(value, maximum);
    commandLine->usageError(QStringLiteral("bad value '%1' of --%2 (a number of %3 above 0)")
                                .arg(commandLine->value(option), option, unit));
    // 0 can serve as the failure sign because no accepted value is ever 0.
    return 0;
}

// A number from minimum to maximum; false, with the usage error written, for anything else.
bool numberInRange(ProgramCommandLine *commandLine, const QString &option, int minimum, int maximum, int *value)
{
    bool ok = false;
    const int number = commandLine->value(option).toInt(&ok);
    // Unlike positiveNumber(), a number outside the range is refused, not lowered, and *value then
    // keeps what it held. The separate bool is needed because 0 is a valid result here, as in
    // --wait 0.
    if (ok && number >= minimum && number <= maximum) {
        *value = number;
        return true;
    }
    commandLine->usageError(QStringLiteral("bad value '%1' of --%2 (a number from %3 to %4)")
                                .arg(commandLine->value(option), option)
                                .arg(minimum)
                                .arg(maximum));
    return false;
}

// One table serves both the help, through describe(), and the manifest, through meaningOf(). A new
// exit code has to be added here, or the manifest gets an empty meaning for it.
QList<QPair<int, QString>> exitCodes()
{
    return {
        {PageCrawler::AllAnswersSaved, QStringLiteral("every answer saved")},
        {PageCrawler::CaptureNotCreated,
         QStringLiteral("the capture cannot be created (directory, manifest, all-pages "
                        "file)")},
        {PageCrawler::FilesNotWritten, QStringLiteral("some files were not written")},
        {PageCrawler::AnswersMissing, QStringLiteral("some answers are missing (timeout, interrupted)")},
        {PageCrawler::CertificateNotTrusted, QStringLiteral("the device's certificate is not trusted")},
        {PageCrawler::DirectoryHoldsCapture, QStringLiteral("the directory holds a capture already; nothing done")},
        {PageCrawler::MenuNotParsed, QStringLiteral("the menu cannot be read")},
        {PageCrawler::ErrorStatus, QStringLiteral("some answers carried an error status")},
        {PageCrawler::HostNotFound, QStringLiteral("the host name does not resolve")},
        {PageCrawler::Unreachable, QStringLiteral("the device refused or did not take the connection")},
        {PageCrawler::NoClientCertificate, QStringLiteral("no client certificate pair could be read")},
        {PageCrawler::ClientCertificateRefused, QStringLiteral("the device refused the client certificate")},
        {ProgramCommandLine::UsageError, QStringLiteral("usage error (a bad server address, a bad option)")},
    };
}

QString meaningOf(int exitCode)
{
    // The list returned by exitCodes() lives until the loop ends, and the text is returned as a
    // copy, so nothing refers to the list afterwards.
    for (const auto &known : exitCodes()) {
        if (known.first == exitCode)
            return known.second;
    }
    return QString();
}

void describe(ProgramCommandLine *commandLine)
{
    commandLine->addOperand(QStringLiteral("<server address>"),
                            QStringLiteral("The device: host or address, optionally with :port (443 by default); "
                                           "\"https://\" may stand before it, \"/\" after it."));
    commandLine->addOption({QStringLiteral("accept-new-certificate"),
                            QStringLiteral("Trust the device's certificate when it is not yet trusted.")});
    commandLine->addOption(
        {QStringLiteral("timeout"),
         QStringLiteral("Give up after SECONDS without progress (default %1).").arg(PageCrawler::DefaultTimeoutSeconds),
         QStringLiteral("SECONDS")});
    // The default in the help is read from the same place as the one in Options, so the two agree
    // as long as nothing changes the limit before describe() runs.
    commandLine->addOption({QStringLiteral("max-answer-size"),
                            QStringLiteral("Take no answer larger than BYTES, as sent or decoded (default %1).")
                                .arg(ServerConnection::instance()->maxAnswerSize()),
                            QStringLiteral("BYTES")});
    commandLine->setMissingOperandsRecord(QStringLiteral("Usage: pagecrawler <server address>"));
    // The single arg() fills both places marked %1, since QString::arg() replaces each occurrence
    // of the lowest numbered marker.
    commandLine->addOption({QStringLiteral("in-flight"),
                            QStringLiteral("Keep at most N requests at the device at a time, 1 to %1 (default %1; "
                                           "1 with --wait).")
                                .arg(ServerConnection::MaxInFlight),
                            QStringLiteral("N")});
    commandLine->addOption({QStringLiteral("wait"),
                            QStringLiteral("Pause MS milliseconds before each request, and before connecting again "
                                           "after the device closed, to crawl a device in service gently."),
                            QStringLiteral("MS")});
    commandLine->addOption({QStringLiteral("directory"),
                            QStringLiteral("Crawl into DIR, made when missing, instead of the working directory."),
                            QStringLiteral("DIR")});
    commandLine->addOption({QStringLiteral("overwrite"),
                            QStringLiteral("Crawl into a directory that holds a capture already, replacing it.")});
    for (const auto &exitCode : exitCodes())
        commandLine->addExitCode(exitCode.first, exitCode.second);
}

// The address is checked before anything else: a bad one would only make
// the crawl wait for a host that cannot exist.
bool parseArguments(ProgramCommandLine *commandLine, const QStringList &arguments, Options *options)
{
    // A false result means the program should end now; main() then returns the exit code that the
    // command line object holds, and so do the usage errors below.
    if (!commandLine->process(arguments))
        return false;
    QString problem;
    // constFirst() needs a list that is not empty, so this line relies on process() having
    // returned false when the address is missing.
    options->target = HostPort::fromAddress(commandLine->operands().constFirst(), &problem);
    if (!problem.isEmpty()) {
        commandLine->usageError(problem);
        return false;
    }
    options->acceptNewCertificate = commandLine->isSet(QStringLiteral("accept-new-certificate"));
    options->overwrite = commandLine->isSet(QStringLiteral("overwrite"));
    if (commandLine->isSet(QStringLiteral("directory"))) {
        options->directory = commandLine->value(QStringLiteral("directory"));
        // An empty Options::directory stands for the working directory. Without this check,
        // --directory "$DIR" with DIR unset would crawl into whatever directory the user happens
        // to be in.
        if (options->directory.isEmpty()) {
            commandLine->usageError(QStringLiteral("no directory given to --directory"));
            return false;
        }
    }
    if (commandLine->isSet(QStringLiteral("timeout"))) {
        // The maximum keeps the seconds, once multiplied by 1000, within an int: INT_MAX / 1000 is
        // 2147483, and 2147483000 still fits. It also makes the narrowing to int lossless.
        options->timeoutSeconds
            = int(positiveNumber(commandLine, QStringLiteral("timeout"), QStringLiteral("seconds"), INT_MAX / 1000));
        if (options->timeoutSeconds == 0)
            return false;
    }
    if (commandLine->isSet(QStringLiteral("max-answer-size"))) {
        options->maxAnswerSize = positiveNumber(commandLine, QStringLiteral("max-answer-size"), QStringLiteral("bytes"),
                                                std::numeric_limits<qint64>::max());
        if (options->maxAnswerSize == 0)
            return false;
    }
    if (commandLine->isSet(QStringLiteral("wait"))) {
        if (!numberInRange(commandLine, QStringLiteral("wait"), 0, MaxWaitMs, &options->waitMs))
            return false;
        // A pause between requests means little with several of them under way, so --wait lowers
        // the default to one. This must stay before --in-flight is read: --wait 50 --in-flight 3
        // gives 3, in whichever order the user wrote them. Even --wait 0 sets 1.
        options->inFlight = 1;
    }
    if (commandLine->isSet(QStringLiteral("in-flight"))
        && !numberInRange(commandLine, QStringLiteral("in-flight"), 1, ServerConnection::MaxInFlight,
                          &options->inFlight))
        return false;
    return true;
}

// The capture's root becomes the working directory, as with make -C: every
// name of the capture, on disk and in messages, stays relative to it. A
// capture there is not mixed with another unless the user says so.
int enterCaptureRoot(const Options &options)
{
    // root is the path to work with, shown is the wording for messages, so that the user reads
    // "the working directory" and not a bare dot.
    const QString root = options.directory.isEmpty() ? QStringLiteral(".") : options.directory;
    const QString shown = options.directory.isEmpty() ? QStringLiteral("the working directory") : options.directory;
    const QFileInfo info(root);
    if (info.exists() && !info.isDir()) {
        printLine(QStringLiteral("pagecrawler: %1 is not a directory; name another with --directory").arg(root));
        return PageCrawler::CaptureNotCreated;
    }
    // Looked up before anything is made or entered, so a refusal leaves the disk and the working
    // directory as they were.
    const QString found = CaptureRules::captureFileIn(root);
    if (!found.isEmpty() && !options.overwrite) {
        printLine(QStringLiteral("pagecrawler: %1 holds a capture already (%2 is there); nothing done. Crawl into a "
                                 "new directory with --directory DIR, or replace that capture with --overwrite")
                      .arg(shown, found));
        return PageCrawler::DirectoryHoldsCapture;
    }
    // mkpath() also succeeds when the directory exists already. From setCurrent() on, a relative
    // name means a file below the capture's root, which is why main() makes its own directories
    // absolute first.
    if (!QDir().mkpath(root) || !QDir::setCurrent(root)) {
        printLine(QStringLiteral("pagecrawler: cannot make the directory %1: %2").arg(root, qt_error_string(errno)));
        return PageCrawler::CaptureNotCreated;
    }
    // Reached with a capture found only when --overwrite was given, since the check above returned
    // otherwise. Nothing is deleted here.
    if (!found.isEmpty()) {
        printLine(QStringLiteral("pagecrawler: replacing the capture in %1; files this crawl does not write stay, "
                                 "outside its manifest")
                      .arg(shown));
    }
    // Used as "go on": main() ends the program on any other value.
    return PageCrawler::AllAnswersSaved;
}

// What the manifest says before the crawl begins.
CaptureManifest manifestStart(const Options &options, const QString &clientThumbprint)
{
    // Holds what is known without the device. Its certificate is added in main() once the trust
    // decision is made, the files and the outcome in endManifest().
    CaptureManifest start;
    start.tool = QStringLiteral("pagecrawler");
    start.toolVersion = QCoreApplication::applicationVersion();
    start.host = options.target.name();
    start.port = options.target.port();
    start.clientSha1 = clientThumbprint;
    // The values are matched by position, so their order has to follow the fields of the
    // manifest's options: requests in flight, wait, timeout, size limit, overwrite.
    start.options
        = {options.inFlight, options.waitMs, options.timeoutSeconds, options.maxAnswerSize, options.overwrite};
    start.log = CaptureRules::logFile();
    return start;
}

// The manifest's last word, however the crawl ended: the outcome and every
// file written. The exit code is the program's.
int endManifest(CrawlManifest *manifest, PageCrawler *crawler, int result, const QString &reason)
{
    // The event loop can end while the crawl is unfinished, as when the connection fails before
    // the menu is asked for. The crawler is then given the code and reason, so that the outcome
    // read below reflects them.
    if (!crawler->hasFinished())
        crawler->abandon(result, reason);
    // A result other than 0 comes from endEarly() and wins. 0 comes from quit() after the
    // crawler's done signal, and then the crawler knows how it went.
    const int exitCode = result != 0 ? result : crawler->exitCode();
    CaptureManifest::Outcome outcome = crawler->outcome();
    outcome.exitCode = exitCode;
    outcome.meaning = meaningOf(exitCode);
    // Stricter than "the crawl reached its end": a crawl that ran through but got one error status
    // has another exit code and is recorded as not complete.
    outcome.complete = exitCode == PageCrawler::AllAnswersSaved;
    QString error;
    if (manifest->end(outcome, crawler->files(), &error))
        return exitCode;
    printLine(QStringLiteral("pagecrawler: cannot write %1: %2; the capture stays marked as in progress")
                  .arg(CaptureManifest::fileName(), error));
    // Success cannot be reported without a finished manifest, so it turns into FilesNotWritten. A
    // failure keeps its own code when that is the lower number; otherwise FilesNotWritten replaces
    // it.
    return exitCode == PageCrawler::AllAnswersSaved ? int(PageCrawler::FilesNotWritten)
                                                    : std::min(exitCode, int(PageCrawler::FilesNotWritten));
}

// Every record of the crawl, debug included, is kept with the capture.
void keepLog()
{
    // A log that cannot be opened is reported, but the crawl goes on without it.
    QString error;
    if (!Logging::setLogFile(CaptureRules::logFile(), &error))
        printLine(QStringLiteral("pagecrawler: cannot write the log %1: %2").arg(CaptureRules::logFile(), error));
}

} // namespace

int main(int argc, char *argv[])
{
    // Installed before the application object, so that messages Qt writes while that is being
    // created pass through the handler too.
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    Options options;
    ProgramCommandLine commandLine(QStringLiteral("Downloads a device's menu, configuration lists, language binary "
                                                  "and every parameter page into files below the working "
                                                  "directory, or the one given with --directory."));
    describe(&commandLine);
    if (!parseArguments(&commandLine, app.arguments(), &options))
        return commandLine.exitCode();

    ServerConnection *connection = ServerConnection::instance();
    // Fixed before the working directory changes: either may be relative.
    connection->setAppHomeDir(QDir(connection->appHomeDir()).absolutePath());
    const QString dataDir = QDir(connection->appDataDir()).absolutePath();
    // A directory that is refused ends the program before keepLog(), so no log is started on
    // account of the refused crawl.
    const int entered = enterCaptureRoot(options);
    if (entered != PageCrawler::AllAnswersSaved)
        return entered;
    keepLog();

    CertificateModel model(connection->appHomeDir(), dataDir);
    // Both connections are made before readCertificates(), so a change signalled while the files
    // are being read reaches the connection.
    QObject::connect(connection, &ServerConnection::serverCertChanged, &model,
                     &CertificateModel::slotServerCertChanged);
    QObject::connect(&model, &CertificateModel::certificateChanged, connection, &ServerConnection::setClientCert);
    model.readCertificates();
    if (!model.clientCertValid()) {
        printLine(QStringLiteral("pagecrawler: no client certificate: neither %1 nor %2 holds a readable pair "
                                 "hmi_cert.pem and hmi_private.key; make one (see the README) or name the data "
                                 "directory with TAVI_DATA_DIR")
                      .arg(connection->appHomeDir(), dataDir));
        return PageCrawler::NoClientCertificate;
    }
    connection->setMaxAnswerSize(options.maxAnswerSize);

    // Left empty for the working directory, so the record then goes straight from the address to
    // the log's name.
    const QString into = options.directory.isEmpty() ? QString() : QStringLiteral("into %1, ").arg(options.directory);
    printLine(QStringLiteral("pagecrawler: connecting to %1 (%2log: %3)")
                  .arg(options.target.toString(), into, CaptureRules::logFile()));
    connection->setHost(options.target.toString());
    // Written while the connection is being made: nothing of the capture is
    // written before the event loop runs, and a crawl killed from then on
    // leaves the manifest in progress.
    CrawlManifest manifest(manifestStart(options, model.clientThumbPrint()));
    QString error;
    // Returning here skips endManifest(), as there is no manifest on disk to finish and no request
    // has been made.
    if (!manifest.write(&error)) {
        printLine(QStringLiteral("pagecrawler: cannot write %1 in %2: %3; nothing requested")
                      .arg(CaptureManifest::fileName(), QDir::currentPath(), error));
        return PageCrawler::CaptureNotCreated;
    }

    // This and the objects below are locals that the lambdas capture by reference. They have to
    // stay in main()'s scope, since the event loop calls the lambdas until app.exec() returns.
    Logging::ProgressLine progressLine;
    PageCrawler crawler;
    crawler.setTimeout(options.timeoutSeconds);
    crawler.setInFlight(options.inFlight);
    crawler.setWait(options.waitMs);
    // SIGINT and SIGTERM end the crawl as a crawl ends, summary and all.
    InterruptNotifier interrupts;
    // The stop goes through the crawler and not through exit(), so app.exec() can return 0 and
    // endManifest() takes the exit code from the crawler.
    QObject::connect(&interrupts, &InterruptNotifier::interrupted, &crawler,
                     [&crawler] { crawler.stop(PageCrawler::AnswersMissing, QStringLiteral("interrupted")); });
    // Why the program ends before the crawl does.
    QString endReason;
    // For endings where the crawl itself has nothing to sum up. The progress line is cleared first
    // so that the message does not run into it, and the reason is kept for endManifest(). exit()
    // has an effect only while the event loop runs, so this is meant to be called from signals
    // handled inside app.exec().
    const auto endEarly = [&progressLine, &endReason](int exitCode, const QString &reason, const QString &line) {
        progressLine.setText(QString());
        printLine(QStringLiteral("pagecrawler: ") + line);
        endReason = reason;
        QCoreApplication::exit(exitCode);
    };
    ConnectionWatch watch(connection, options.target.toString());
    watch.setClientThumbprint(model.clientThumbPrint());
    // The reason serves twice, as the line for the user and as the text passed on to
    // endManifest().
    QObject::connect(&watch, &ConnectionWatch::failed, &app,
                     [&endEarly](int exitCode, const QString &reason) { endEarly(exitCode, reason, reason); });

    // The address is passed in lower case, so that Relay.local and relay.local reach the trust
    // decision as the same name.
    DeviceTrust trust(connection, &model, &crawler, options.target.toString().toLower(), options.acceptNewCertificate);
    QObject::connect(&trust, &DeviceTrust::notice, &app, [&progressLine](const QString &line) {
        progressLine.setText(QString());
        printLine(QStringLiteral("pagecrawler: ") + line);
    });
    // A crawl killed later still tells which device it was.
    QObject::connect(
        &trust, &DeviceTrust::decided, &app,
        [&manifest](const QSslCertificate &certificate, DeviceTrust::Decision decision, const QString &previous) {
            // Certificates add up, one entry for each decision, so a device that shows another one
            // after a reconnection leaves both in the manifest. A failed write is only logged,
            // because endManifest() writes again and reports its failure to the user.
            manifest.addCertificate(certificate, DeviceTrust::decisionName(decision), previous);
            QString error;
            if (!manifest.write(&error))
                qDebug().noquote() << "Manifest not written:" << error;
        });
    // A device refused after a reconnection ends a crawl under way.
    QObject::connect(&trust, &DeviceTrust::refused, &app,
                     [&crawler, &progressLine, &endEarly](const QString &line, const QString &failure) {
                         // Before the crawl has started there is no summary to give, so the
                         // program ends directly. Later, answers may have been saved, and stopping
                         // the crawler lets it account for them.
                         if (!crawler.hasStarted()) {
                             endEarly(PageCrawler::CertificateNotTrusted, failure, line);
                             return;
                         }
                         progressLine.setText(QString());
                         printLine(QStringLiteral("pagecrawler: ") + line);
                         crawler.stop(PageCrawler::CertificateNotTrusted, failure);
                     });
    QObject::connect(&crawler, &PageCrawler::progressChanged, &app, [&progressLine](int answered, int issued) {
        progressLine.setText(QStringLiteral("%1/%2 answers").arg(answered).arg(issued));
    });
    // quit() makes app.exec() return 0, which endManifest() reads as "ask the crawler for the exit
    // code".
    QObject::connect(&crawler, &PageCrawler::done, &app, [&progressLine, &crawler] {
        progressLine.setText(QString());
        for (const QString &line : crawler.summary())
            printLine(QStringLiteral("pagecrawler: ") + line);
        QCoreApplication::quit();
    });
    // This is what sets the crawl going: main() does not call loadMenu() itself, the connection's
    // change of state does, once the event loop runs.
    QObject::connect(connection, &ServerConnection::connectionStateChanged, &crawler, &PageCrawler::loadMenu);

    const int result = app.exec();
    // From the first written manifest on, this is the way out of main(), so early ends and
    // interrupted crawls get their outcome recorded too.
    return endManifest(&manifest, &crawler, result, endReason);
}
