#include "Capture/Thumbprint.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Simulator/DeviceSim/DeviceSimulator.h"
#include "Simulator/DeviceSim/DocumentDirectory.h"
#include "Simulator/DeviceSim/ServerIdentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

namespace {

enum ExitCode { ExitUsage = 1, ExitCertificate = 2, ExitListen = 3 };

void complain(const QString &message)
{
    Logging::printLine(QStringLiteral("devicesim: ") + message);
}

bool toCount(const QCommandLineParser &parser, const QString &option, int *value)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    *value = parser.value(option).toInt(&ok);
    return ok && *value >= 0;
}

// Fills settings from the command line; false (with a message) on a usage fault.
bool parseArguments(const QStringList &arguments, SimulatorSettings *settings, QString *certFile,
                    QString *keyFile)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Plays a device's HTTPS web server on a directory laid out as pagecrawler saves a crawl."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port to listen on (default: a free one)."), QStringLiteral("N")},
        {QStringLiteral("address"), QStringLiteral("Address to listen on (default: 127.0.0.1)."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."), QStringLiteral("FILE")},
        {QStringLiteral("key"), QStringLiteral("Server private key (PEM)."), QStringLiteral("FILE")},
        {QStringLiteral("require-client-cert"), QStringLiteral("Refuse clients without a certificate.")},
        {QStringLiteral("close-after"), QStringLiteral("Close each connection after N answers."),
         QStringLiteral("N")},
        {QStringLiteral("delay"), QStringLiteral("Answer every request MS milliseconds after it arrived."), QStringLiteral("MS")},
    });
    parser.addPositionalArgument(QStringLiteral("directory"), QStringLiteral("The device to serve."));
    if (!parser.parse(arguments)) {
        complain(parser.errorText());
        return false;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.positionalArguments().size() != 1) {
        complain(QStringLiteral("one directory expected\n%1").arg(parser.helpText()));
        return false;
    }
    settings->directory = parser.positionalArguments().first();
    if (!DocumentDirectory(settings->directory).isValid()) {
        complain(QStringLiteral("not a directory: %1").arg(settings->directory));
        return false;
    }
    int port = 0;
    if (!toCount(parser, QStringLiteral("port"), &port) || port > 65535) {
        complain(QStringLiteral("bad --port"));
        return false;
    }
    settings->port = quint16(port);
    if (parser.isSet(QStringLiteral("address")) && !settings->address.setAddress(parser.value(QStringLiteral("address")))) {
        complain(QStringLiteral("bad --address"));
        return false;
    }
    if (!toCount(parser, QStringLiteral("close-after"), &settings->closeAfter)
        || !toCount(parser, QStringLiteral("delay"), &settings->delayMs)) {
        complain(QStringLiteral("--close-after and --delay take a number"));
        return false;
    }
    settings->requireClientCert = parser.isSet(QStringLiteral("require-client-cert"));
    if (parser.isSet(QStringLiteral("cert")) != parser.isSet(QStringLiteral("key"))) {
        complain(QStringLiteral("--cert and --key go together"));
        return false;
    }
    *certFile = parser.value(QStringLiteral("cert"));
    *keyFile = parser.value(QStringLiteral("key"));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    SimulatorSettings settings;
    QString certFile;
    QString keyFile;
    if (!parseArguments(app.arguments(), &settings, &certFile, &keyFile))
        return ExitUsage;
    ServerIdentity identity;
    const bool loaded = certFile.isEmpty() ? identity.loadOrCreate(ServerIdentity::defaultDirectory())
                                           : identity.load(certFile, keyFile);
    if (!loaded) {
        complain(identity.errorString());
        return ExitCertificate;
    }
    settings.certificate = identity.certificate();
    settings.key = identity.key();

    DeviceSimulator simulator(settings);
    if (!simulator.start()) {
        complain(simulator.errorText());
        return ExitListen;
    }
    // The first lines of standard output are for scripts.
    std::printf("port %u\nthumbprint %s\n", unsigned(simulator.serverPort()),
                qPrintable(Thumbprint::of(settings.certificate)));
    std::fflush(stdout);
    qDebug().noquote() << "Serving" << simulator.documents().path() << "on"
                       << simulator.serverAddress().toString() << simulator.serverPort();
    return app.exec();
}
