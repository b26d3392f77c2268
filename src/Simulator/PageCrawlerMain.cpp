#include "CommandLine/ProgramCommandLine.h"
#include "DataAccess/HostPort.h"
#include "DataAccess/ServerConnection.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Logging/ProgressLine.h"
#include "Models/CertificateModel.h"
#include "Simulator/ConnectionWatch.h"
#include "Simulator/PageCrawler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QStringList>

#include <climits>
#include <limits>
#include <signal.h>
#include <unistd.h>

using Logging::printLine;

namespace {

const char LogFileName[] = "pagecrawler.log";

struct Options
{
    HostPort target{QString()};
    bool acceptNewCertificate = false;
    int timeoutSeconds = PageCrawler::DefaultTimeoutSeconds;
    qint64 maxAnswerSize = ServerConnection::instance()->maxAnswerSize();
    int inFlight = ServerConnection::MaxInFlight;
    int waitMs = 0;
};

// A wait longer than this is a mistake, not gentleness.
const int MaxWaitMs = 3600 * 1000;

// Written by the signal handler, read by the event loop.
int interruptPipe[2] = {-1, -1};

// A number above 0 from an option; 0, with the usage error written, when it is not one.
qint64 positiveNumber(ProgramCommandLine *commandLine, const QString &option, const QString &unit, qint64 maximum)
{
    bool ok = false;
    const qint64 value = commandLine->value(option).toLongLong(&ok);
    if (ok && value > 0)
        return qMin(value, maximum);
    commandLine->usageError(QStringLiteral("bad value '%1' of --%2 (a number of %3 above 0)")
                                .arg(commandLine->value(option), option, unit));
    return 0;
}

// A number from minimum to maximum; false, with the usage error written, for anything else.
bool numberInRange(ProgramCommandLine *commandLine, const QString &option, int minimum, int maximum, int *value)
{
    bool ok = false;
    const int number = commandLine->value(option).toInt(&ok);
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
    commandLine->addOption({QStringLiteral("max-answer-size"),
                            QStringLiteral("Take no answer larger than BYTES, as sent or decoded (default %1).")
                                .arg(ServerConnection::instance()->maxAnswerSize()),
                            QStringLiteral("BYTES")});
    commandLine->setMissingOperandsRecord(QStringLiteral("Usage: pagecrawler <server address>"));
    commandLine->addOption({QStringLiteral("in-flight"),
                            QStringLiteral("Keep at most N requests at the device at a time, 1 to %1 (default %1; "
                                           "1 with --wait).")
                                .arg(ServerConnection::MaxInFlight),
                            QStringLiteral("N")});
    commandLine->addOption({QStringLiteral("wait"),
                            QStringLiteral("Pause MS milliseconds before each request, and before connecting again "
                                           "after the device closed, to crawl a device in service gently."),
                            QStringLiteral("MS")});
    const QList<QPair<int, QString>> exitCodes = {
        {PageCrawler::AllAnswersSaved, QStringLiteral("every answer saved")},
        {PageCrawler::CaptureNotCreated, QStringLiteral("the capture cannot be created")},
        {PageCrawler::FilesNotWritten, QStringLiteral("some files were not written")},
        {PageCrawler::AnswersMissing, QStringLiteral("some answers are missing (timeout, interrupted)")},
        {PageCrawler::CertificateNotTrusted, QStringLiteral("the device's certificate is not trusted")},
        {PageCrawler::MenuNotParsed, QStringLiteral("the menu cannot be read")},
        {PageCrawler::ErrorStatus, QStringLiteral("some answers carried an error status")},
        {PageCrawler::HostNotFound, QStringLiteral("the host name does not resolve")},
        {PageCrawler::Unreachable, QStringLiteral("the device refused or did not take the connection")},
        {PageCrawler::NoClientCertificate, QStringLiteral("no client certificate pair could be read")},
        {PageCrawler::ClientCertificateRefused, QStringLiteral("the device refused the client certificate")},
        {ProgramCommandLine::UsageError, QStringLiteral("usage error (a bad server address, a bad option)")},
    };
    for (const auto &exitCode : exitCodes)
        commandLine->addExitCode(exitCode.first, exitCode.second);
}

// The address is checked before anything else: a bad one would only make
// the crawl wait for a host that cannot exist.
bool parseArguments(ProgramCommandLine *commandLine, const QStringList &arguments, Options *options)
{
    if (!commandLine->process(arguments))
        return false;
    QString problem;
    options->target = HostPort::fromAddress(commandLine->operands().constFirst(), &problem);
    if (!problem.isEmpty()) {
        commandLine->usageError(problem);
        return false;
    }
    options->acceptNewCertificate = commandLine->isSet(QStringLiteral("accept-new-certificate"));
    if (commandLine->isSet(QStringLiteral("timeout"))) {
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
        options->inFlight = 1;
    }
    if (commandLine->isSet(QStringLiteral("in-flight"))
        && !numberInRange(commandLine, QStringLiteral("in-flight"), 1, ServerConnection::MaxInFlight,
                          &options->inFlight))
        return false;
    return true;
}

// Every record of the crawl, debug included, is kept with the capture.
void keepLog()
{
    QString error;
    if (!Logging::setLogFile(QLatin1String(LogFileName), &error))
        printLine(QStringLiteral("pagecrawler: cannot write the log %1: %2").arg(QLatin1String(LogFileName), error));
}

// Runs after the model has looked the certificate up in the trusted list.
// A device refused after a reconnection ends a crawl under way.
void decideOnUntrusted(CertificateModel *model, ServerConnection *connection, PageCrawler *crawler, bool acceptNew)
{
    if (model->serverCertTrusted())
        return;
    if (acceptNew) {
        printLine(QStringLiteral("pagecrawler: trusting the certificate of %1 from now on, thumbprint %2")
                      .arg(connection->host(), model->serverThumbPrint()));
        model->trustServer();
        return;
    }
    const bool crawling = crawler->hasStarted();
    printLine(QStringLiteral("pagecrawler: the certificate of %1 is not trusted, %2; "
                             "thumbprint %3. If the device shows this thumbprint, run again with "
                             "--accept-new-certificate, or add it as an entry trustedThumbs of the "
                             "array trustedCertificates in %4/settings.ini")
                  .arg(connection->host(),
                       crawling ? QStringLiteral("nothing more requested") : QStringLiteral("nothing requested"),
                       model->serverThumbPrint(), connection->appHomeDir()));
    if (crawling) {
        crawler->stop(PageCrawler::CertificateNotTrusted,
                      QStringLiteral("the certificate of %1 is not trusted, thumbprint %2")
                          .arg(connection->host(), model->serverThumbPrint()));
    } else {
        QCoreApplication::exit(PageCrawler::CertificateNotTrusted);
    }
}

void onInterrupt(int)
{
    const char byte = 0;
    const ssize_t written = ::write(interruptPipe[1], &byte, 1);
    Q_UNUSED(written)
}

// SIGINT and SIGTERM end the crawl as a crawl ends, summary and all. The
// handler only writes a byte: the event loop does the rest.
void stopOnInterrupt(PageCrawler *crawler)
{
    if (::pipe(interruptPipe) != 0) {
        qDebug() << "No pipe for interrupts:" << qt_error_string();
        return;
    }
    auto *notifier = new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, crawler);
    QObject::connect(notifier, &QSocketNotifier::activated, crawler, [crawler, notifier] {
        notifier->setEnabled(false);
        crawler->stop(PageCrawler::AnswersMissing, QStringLiteral("interrupted"));
    });
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    Options options;
    ProgramCommandLine commandLine(QStringLiteral("Downloads a device's menu, configuration lists, language binary "
                                                  "and every parameter page into files below the working "
                                                  "directory."));
    describe(&commandLine);
    if (!parseArguments(&commandLine, app.arguments(), &options))
        return commandLine.exitCode();
    keepLog();

    ServerConnection *connection = ServerConnection::instance();
    CertificateModel model(connection->appHomeDir(), connection->appDataDir());
    QObject::connect(connection, &ServerConnection::serverCertChanged, &model,
                     &CertificateModel::slotServerCertChanged);
    QObject::connect(&model, &CertificateModel::certificateChanged, connection, &ServerConnection::setClientCert);
    model.readCertificates();
    if (!model.clientCertValid()) {
        printLine(QStringLiteral("pagecrawler: no client certificate: neither %1 nor %2 holds a readable pair "
                                 "hmi_cert.pem and hmi_private.key; make one (see the README) or name the data "
                                 "directory with TAVI_DATA_DIR")
                      .arg(connection->appHomeDir(), connection->appDataDir()));
        return PageCrawler::NoClientCertificate;
    }
    connection->setMaxAnswerSize(options.maxAnswerSize);
    printLine(QStringLiteral("pagecrawler: connecting to %1 (log: %2)")
                  .arg(options.target.toString(), QLatin1String(LogFileName)));
    connection->setHost(options.target.toString());

    Logging::ProgressLine progressLine;
    PageCrawler crawler;
    crawler.setTimeout(options.timeoutSeconds);
    crawler.setInFlight(options.inFlight);
    crawler.setWait(options.waitMs);
    stopOnInterrupt(&crawler);
    ConnectionWatch watch(connection, options.target.toString());
    watch.setClientThumbprint(model.clientThumbPrint());
    QObject::connect(&watch, &ConnectionWatch::failed, &app, [&progressLine](int exitCode, const QString &reason) {
        progressLine.setText(QString());
        printLine(QStringLiteral("pagecrawler: ") + reason);
        QCoreApplication::exit(exitCode);
    });

    QObject::connect(connection, &ServerConnection::untrustedCert, &model, &CertificateModel::slotUntrustedServerCert);
    QObject::connect(&model, &CertificateModel::trustCertificate, connection, &ServerConnection::trustCertificate);
    QObject::connect(connection, &ServerConnection::untrustedCert, &model,
                     [&] { decideOnUntrusted(&model, connection, &crawler, options.acceptNewCertificate); });
    QObject::connect(&crawler, &PageCrawler::progressChanged, &app, [&progressLine](int answered, int issued) {
        progressLine.setText(QStringLiteral("%1/%2 answers").arg(answered).arg(issued));
    });
    QObject::connect(&crawler, &PageCrawler::done, &app, [&progressLine, &crawler] {
        progressLine.setText(QString());
        for (const QString &line : crawler.summary())
            printLine(QStringLiteral("pagecrawler: ") + line);
        QCoreApplication::quit();
    });
    QObject::connect(connection, &ServerConnection::connectionStateChanged, &crawler, &PageCrawler::loadMenu);

    const int result = app.exec();
    return result != 0 ? result : crawler.exitCode();
}
