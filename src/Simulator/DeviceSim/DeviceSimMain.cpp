/*
 * Turns the command line into a SimulatorSettings, adds a certificate and key, and runs a
 * DeviceSimulator in the event loop. parseArguments() declares the options, then checks them in
 * turn and stops at the first fault, after which main() returns the parser's exit code. The limits
 * share one table that drives both the help text and the parsing. The settings must be complete
 * before the simulator is built, because it keeps its own copy.
 */
#include "Capture/Thumbprint.h"
#include "CommandLine/ProgramCommandLine.h"
#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Simulator/DeviceSim/DeviceSimulator.h"
#include "Simulator/DeviceSim/DocumentDirectory.h"
#include "Simulator/DeviceSim/ServerIdentity.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

namespace {

enum ExitCode { ExitCertificate = 2, ExitListen = 3 };

void complain(const QString &message)
{
    Logging::printLine(QStringLiteral("devicesim: ") + message);
}

// An absent option leaves *value as it was and counts as success, so defaults survive. A present
// one is written even when it is refused: toInt() gives 0 for "abc", and a number below the
// minimum is stored as read. Callers must therefore not use the value after false.
bool toCount(const ProgramCommandLine &parser, const QString &option, int *value, int minimum = 0)
{
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    *value = parser.value(option).toInt(&ok);
    return ok && *value >= minimum;
}

// The faults and bounds, each a number of the settings.
struct Limit
{
    const char *option;
    const char *description;
    const char *valueName;
    // Pointer to member, so that one loop can read or write the field in whichever settings object
    // it is given.
    int SimulatorSettings::*value;
    int minimum;
};

// A row here is enough to add an option to both the help and the parsing, provided its field is an
// int.
const Limit Limits[] = {
    {"close-after", "Close each connection after N answers, the last with \"Connection: close\"", "N",
     &SimulatorSettings::closeAfter, 0},
    {"drop-after", "Drop each connection after N answers, without notice", "N", &SimulatorSettings::dropAfter, 0},
    {"delay", "Answer every request MS milliseconds after it arrived", "MS", &SimulatorSettings::delayMs, 0},
    {"handshake-timeout", "Close a TLS handshake unfinished after MS", "MS", &SimulatorSettings::handshakeTimeoutMs, 1},
    {"idle-timeout", "Close a connection idle for MS", "MS", &SimulatorSettings::idleTimeoutMs, 1},
    {"head-timeout", "Close a request head unfinished after MS", "MS", &SimulatorSettings::headTimeoutMs, 1},
    {"max-connections", "Refuse connections beyond N open ones", "N", &SimulatorSettings::maxConnections, 1},
};

// The default shown is read from a freshly made SimulatorSettings, so the help follows the
// settings' own initial values. A default of 0 is not mentioned.
QCommandLineOption limitOption(const Limit &limit)
{
    const int byDefault = SimulatorSettings().*limit.value;
    QString description = QLatin1String(limit.description);
    if (byDefault != 0)
        description += QStringLiteral(" (default: %1)").arg(byDefault);
    return QCommandLineOption(QLatin1String(limit.option), description + QLatin1Char('.'),
                              QLatin1String(limit.valueName));
}

// False (with the usage error written) on a value that is not a number or below the limit's minimum.
bool parseLimits(ProgramCommandLine *parser, SimulatorSettings *settings)
{
    for (const Limit &limit : Limits) {
        // With "--max-connections 0", toCount() reads 0, finds it below the minimum of 1 and
        // returns false, so the error names the value 0, the option and the bound 1. Without the
        // option the field keeps its default.
        if (!toCount(*parser, QLatin1String(limit.option), &(settings->*limit.value), limit.minimum)) {
            parser->usageError(QStringLiteral("bad value '%1' of --%2 (a number of at least %3)")
                                   .arg(parser->value(QLatin1String(limit.option)), QLatin1String(limit.option))
                                   .arg(limit.minimum));
            return false;
        }
    }
    return true;
}

void describe(ProgramCommandLine *parser)
{
    parser->addOption(
        {QStringLiteral("port"), QStringLiteral("Port to listen on (default: a free one)."), QStringLiteral("N")});
    parser->addOption({QStringLiteral("address"), QStringLiteral("Address to listen on (default: 127.0.0.1)."),
                       QStringLiteral("ADDRESS")});
    parser->addOption({QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."), QStringLiteral("FILE")});
    parser->addOption({QStringLiteral("key"), QStringLiteral("Server private key (PEM)."), QStringLiteral("FILE")});
    parser->addOption({QStringLiteral("require-client-cert"), QStringLiteral("Refuse clients without a certificate.")});
    for (const Limit &limit : Limits)
        parser->addOption(limitOption(limit));
    parser->addOperand(QStringLiteral("<directory>"), QStringLiteral("The device to serve."));
    parser->addExitCode(ExitCertificate, QStringLiteral("the server certificate cannot be read or made"));
    parser->addExitCode(ExitListen, QStringLiteral("the address cannot be listened on"));
    parser->addExitCode(ProgramCommandLine::UsageError, QStringLiteral("usage error (also: not a directory)"));
}

// Fills settings from the command line; false (with the usage error written) on a usage fault.
bool parseArguments(ProgramCommandLine *parser, const QStringList &arguments, SimulatorSettings *settings,
                    QString *certFile, QString *keyFile)
{
    describe(parser);
    if (!parser->process(arguments))
        return false;
    settings->directory = parser->operands().constFirst();
    if (!DocumentDirectory(settings->directory).isValid()) {
        parser->usageError(QStringLiteral("not a directory: %1").arg(settings->directory));
        return false;
    }
    // Kept as an int until it is checked: cast straight to quint16, 65536 would wrap to 0 and
    // pass. 0 itself is allowed and is the value when the option is absent; listening on it lets
    // the system choose a free port.
    int port = 0;
    if (!toCount(*parser, QStringLiteral("port"), &port) || port > 65535) {
        parser->usageError(QStringLiteral("bad port '%1' (0 to 65535)").arg(parser->value(QStringLiteral("port"))));
        return false;
    }
    settings->port = quint16(port);
    if (parser->isSet(QStringLiteral("address"))
        && !settings->address.setAddress(parser->value(QStringLiteral("address")))) {
        parser->usageError(QStringLiteral("bad address '%1'").arg(parser->value(QStringLiteral("address"))));
        return false;
    }
    if (!parseLimits(parser, settings))
        return false;
    settings->requireClientCert = parser->isSet(QStringLiteral("require-client-cert"));
    // True when just one of the two is given. With neither, both names stay empty, which main()
    // takes as the sign to use the stored pair.
    if (parser->isSet(QStringLiteral("cert")) != parser->isSet(QStringLiteral("key"))) {
        parser->usageError(QStringLiteral("--cert and --key go together"));
        return false;
    }
    *certFile = parser->value(QStringLiteral("cert"));
    *keyFile = parser->value(QStringLiteral("key"));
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
    ProgramCommandLine parser(
        QStringLiteral("Plays a device's HTTPS web server on a directory laid out as pagecrawler saves a crawl."));
    if (!parseArguments(&parser, app.arguments(), &settings, &certFile, &keyFile))
        return parser.exitCode();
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
    // Listening starts before the port is printed, so a script that reads the line can connect at
    // once; its connection is handled when exec() runs the event loop.
    if (!simulator.start()) {
        complain(simulator.errorText());
        return ExitListen;
    }
    // The first lines of standard output are for scripts.
    std::printf("port %u\nthumbprint %s\n", unsigned(simulator.serverPort()),
                qPrintable(Thumbprint::of(settings.certificate)));
    // Standard output to a pipe is buffered in blocks, and exec() does not return while the
    // simulator serves; without the flush a waiting script would not get the two lines.
    std::fflush(stdout);
    qDebug().noquote() << "Serving" << simulator.documents().path() << "on" << simulator.serverAddress().toString()
                       << simulator.serverPort();
    return app.exec();
}
