// Times capturereport on devices that devicegen makes, of 3000 and 20000
// parameter pages (every hundredth a large one, as in the crawl benchmark),
// and shows the size of the report and the program's peak memory; then a
// comparison of the larger device with itself, every page read twice.
#include "Logging/MessageHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

const int PageCounts[] = {3000, 20000};
const int Runs = 3;
const int ProcessTimeout = 600000;

QString workPath(const QString &name)
{
    return QStringLiteral(BENCH_WORK_DIR "/") + name;
}

long childMaxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Milliseconds, or a negative number when the program failed.
double run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(ProcessTimeout) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// The best of the runs, or a negative number when one failed.
double bestOf(const QStringList &arguments)
{
    QVector<double> times;
    for (int i = 0; i < Runs; ++i)
        times.append(run(QStringLiteral(CAPTUREREPORT_PATH), arguments));
    std::sort(times.begin(), times.end());
    return times.first() < 0 ? -1 : times.first();
}

bool makeDevice(const QString &directory, int pages)
{
    QDir(directory).removeRecursively();
    return run(QStringLiteral(DEVICEGEN_PATH), {QStringLiteral("--pages"), QString::number(pages),
                                               QStringLiteral("--large-every"), QStringLiteral("100"),
                                               QStringLiteral("--parameters"), QStringLiteral(PARAMETERS_FILE),
                                               directory})
        >= 0;
}

qint64 directorySize(const QString &directory)
{
    qint64 size = 0;
    for (const QFileInfo &file : QDir(directory + QStringLiteral("/cgi")).entryInfoList(QDir::Files))
        size += file.size();
    return size;
}

int fail(const char *what)
{
    std::fprintf(stderr, "bench_capturereport: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    std::printf("capturereport on devices of devicegen (every 100th page large), best of %d runs\n", Runs);
    QString device;
    for (const int pages : PageCounts) {
        device = workPath(QStringLiteral("device-%1").arg(pages));
        const QString report = workPath(QStringLiteral("report-%1.html").arg(pages));
        if (!makeDevice(device, pages))
            return fail("devicegen failed");
        const double best = bestOf({device, QStringLiteral("-o"), report});
        if (best < 0)
            return fail("capturereport failed");
        std::printf("%6d pages: %7.0f ms, capture %.1f MB, report %.1f MB, max RSS so far %ld KiB\n", pages, best,
                    directorySize(device) / 1e6, QFileInfo(report).size() / 1e6, childMaxRssKiB());
    }
    const double compare = bestOf({QStringLiteral("--compare"), device, device, QStringLiteral("-o"),
                                   workPath(QStringLiteral("compare.html"))});
    if (compare < 0)
        return fail("capturereport --compare failed");
    std::printf("--compare of the %d pages with themselves: %.0f ms\n", PageCounts[1], compare);
    return 0;
}
