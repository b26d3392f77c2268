#include "Logging/MessageHandler.h"
#include "Logging/PrintLine.h"
#include "Simulator/DeviceGen/DeviceSources.h"
#include "Simulator/DeviceGen/MenuOutline.h"
#include "Simulator/DeviceGen/SampleDeviceWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

int complain(const QString &message)
{
    Logging::printLine(QStringLiteral("devicegen: ") + message);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a device directory for devicesim."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("menu"), QStringLiteral("Menu XML of the device (as readTree writes it)."),
         QStringLiteral("FILE")},
        {QStringLiteral("pages"), QStringLiteral("Make a menu of N parameter pages instead."), QStringLiteral("N")},
        {QStringLiteral("texts"), QStringLiteral("Texts by id (\"<id> <text>\" lines)."), QStringLiteral("FILE")},
        {QStringLiteral("parameters"), QStringLiteral("Parameter kinds of the pages."), QStringLiteral("FILE")},
        {QStringLiteral("large-every"), QStringLiteral("Every N-th page is large (default 4, 0: none)."),
         QStringLiteral("N"), QStringLiteral("4")},
    });
    parser.addPositionalArgument(QStringLiteral("directory"),
                                 QStringLiteral("Where to write the device (new or empty)."));
    parser.process(app);

    bool pagesOk = false;
    bool largeOk = false;
    const int pages = parser.value(QStringLiteral("pages")).toInt(&pagesOk);
    const int largeEvery = parser.value(QStringLiteral("large-every")).toInt(&largeOk);
    if (parser.positionalArguments().size() != 1
        || parser.isSet(QStringLiteral("menu")) == parser.isSet(QStringLiteral("pages"))
        || !parser.isSet(QStringLiteral("parameters"))
        || (parser.isSet(QStringLiteral("pages")) && (!pagesOk || pages < 1)) || !largeOk || largeEvery < 0)
        return complain(QStringLiteral("usage: devicegen (--menu FILE | --pages N) --parameters FILE [--texts FILE] "
                                       "[--large-every N] <directory>"));

    DeviceSources sources;
    if (!sources.readParameterKinds(parser.value(QStringLiteral("parameters"))))
        return complain(sources.errorString());
    if (parser.isSet(QStringLiteral("texts")) && !sources.readTexts(parser.value(QStringLiteral("texts"))))
        return complain(sources.errorString());

    QByteArray menuXml = MenuOutline::synthetic(pages);
    if (parser.isSet(QStringLiteral("menu"))) {
        QFile file(parser.value(QStringLiteral("menu")));
        if (!file.open(QIODevice::ReadOnly))
            return complain(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        menuXml = file.readAll();
    }
    MenuOutline menu;
    if (!menu.read(menuXml))
        return complain(QStringLiteral("menu does not parse: %1").arg(menu.errorString()));

    SampleDeviceWriter writer(menuXml, menu, sources);
    writer.setLargeEvery(largeEvery);
    if (!writer.write(parser.positionalArguments().first()))
        return complain(writer.errorString());
    std::printf("%d parameter pages, %d texts\n", int(menu.pages.size()),
                int(menu.textIds.size() + sources.parameterKinds.size()));
    return 0;
}
