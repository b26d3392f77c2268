#include "DataAccess/ServerConnection.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Logging/ProgressLine.h"
#include "Models/CertificateModel.h"
#include "Simulator/PageCrawler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QStringList>

#include <climits>
#include <signal.h>
#include <unistd.h>

using Logging::printLine;

namespace {

struct Options
{
    QString address;
    bool acceptNewCertificate = false;
    int timeoutSeconds = PageCrawler::DefaultTimeoutSeconds;
    qint64 maxAnswerSize = ServerConnection::instance()->maxAnswerSize();
};

// Written by the signal handler, read by the event loop.
int interruptPipe[2] = {-1, -1};

void printUsage()
{
    qDebug() << "Usage: pagecrawler <server address>";
    printLine(
        QStringLiteral("Options after the address:\n"
                       "  --accept-new-certificate  trust the device's certificate when it is not yet trusted\n"
                       "  --timeout SECONDS         give up after SECONDS without progress (default %1)\n"
                       "  --max-answer-size BYTES   take no answer larger than BYTES, as sent or decoded (default %2)")
            .arg(PageCrawler::DefaultTimeoutSeconds)
            .arg(ServerConnection::instance()->maxAnswerSize()));
}

// The value after an option, a number above 0; 0 when there is none.
qint64 positiveNumber(const QStringList &arguments, int i)
{
    bool ok = false;
    const qint64 value = arguments.value(i).toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

// Argument 1 is the address; the options may follow it in any order, and
// anything else is ignored. An option in the address's place would only
// make the program wait for a host that cannot exist.
bool parseArguments(const QStringList &arguments, Options *options)
{
    if (arguments.size() < 2 || arguments.at(1).startsWith(QLatin1Char('-')))
        return false;
    options->address = arguments.at(1);
    for (int i = 2; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--accept-new-certificate")) {
            options->acceptNewCertificate = true;
        } else if (arguments.at(i) == QLatin1String("--timeout")) {
            options->timeoutSeconds = int(qMin<qint64>(positiveNumber(arguments, ++i), INT_MAX / 1000));
            if (options->timeoutSeconds == 0) {
                printLine(QStringLiteral("pagecrawler: --timeout needs a number of seconds above 0"));
                return false;
            }
        } else if (arguments.at(i) == QLatin1String("--max-answer-size")) {
            options->maxAnswerSize = positiveNumber(arguments, ++i);
            if (options->maxAnswerSize == 0) {
                printLine(QStringLiteral("pagecrawler: --max-answer-size needs a number of bytes above 0"));
                return false;
            }
        }
    }
    return true;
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
    if (!parseArguments(app.arguments(), &options)) {
        printUsage();
        return -1;
    }

    ServerConnection *connection = ServerConnection::instance();
    CertificateModel model(connection->appHomeDir(), connection->appDataDir());
    QObject::connect(connection, &ServerConnection::serverCertChanged, &model,
                     &CertificateModel::slotServerCertChanged);
    QObject::connect(&model, &CertificateModel::certificateChanged, connection, &ServerConnection::setClientCert);
    model.readCertificates();
    connection->setMaxAnswerSize(options.maxAnswerSize);
    connection->setHost(options.address);

    Logging::ProgressLine progressLine;
    PageCrawler crawler;
    crawler.setTimeout(options.timeoutSeconds);
    stopOnInterrupt(&crawler);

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
