// Times capturereport on devices that devicegen makes, of 3000 and 20000
// parameter pages (every hundredth a large one, as in the crawl benchmark),
// and shows the size of the report and the program's peak memory; then a
// comparison of the larger device with itself, every page read twice; then
// a search in the larger report in headless Chromium, for a value of one
// row, for a label of thousands and for a letter in nearly every row.
#include "Logging/MessageHandler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <sys/resource.h>

#include <cstdio>

namespace {

const int PageCounts[] = {3000, 20000};
const int Runs = 3;
const int ProcessTimeout = 600000;
// Where Chromium or its driver cannot start.
const int CannotStart = 77;

QString workPath(const QString &name)
{
    return QStringLiteral(BENCH_WORK_DIR "/") + name;
}

// Covers every child waited for so far, devicegen included, and takes the largest single one, not
// their sum. On Linux ru_maxrss is in KiB.
long childMaxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// The time of one run of a program, or why it failed.
struct Timing
{
    // A negative time marks a failure, so a fresh Timing counts as failed until timed() stores a
    // result.
    double milliseconds = -1;
    QString failure;

    bool failed() const { return milliseconds < 0; }
};

Timing timed(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    Timing timing;
    if (!process.waitForFinished(ProcessTimeout))
        timing.failure = QStringLiteral("%1 did not finish: %2").arg(program, process.errorString());
    else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        timing.failure
            = QString::fromLocal8Bit(process.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -3);
    else
        timing.milliseconds = timer.nsecsElapsed() / 1e6;
    return timing;
}

// The best of the runs, or the first failure.
Timing bestOf(const QStringList &arguments)
{
    // Starts out as failed, which makes the loop take the first good run whatever its time.
    Timing best;
    for (int i = 0; i < Runs; ++i) {
        const Timing timing = timed(QStringLiteral(CAPTUREREPORT_PATH), arguments);
        if (timing.failed())
            return timing;
        if (best.failed() || timing.milliseconds < best.milliseconds)
            best = timing;
    }
    return best;
}

Timing makeDevice(const QString &directory, int pages)
{
    QDir(directory).removeRecursively();
    return timed(QStringLiteral(DEVICEGEN_PATH),
                 {QStringLiteral("--pages"), QString::number(pages), QStringLiteral("--large-every"),
                  QStringLiteral("100"), QStringLiteral("--parameters"), QStringLiteral(PARAMETERS_FILE), directory});
}

// Adds up only the files directly in cgi, without its subdirectories; a missing directory gives 0.
qint64 directorySize(const QString &directory)
{
    qint64 size = 0;
    for (const QFileInfo &file : QDir(directory + QStringLiteral("/cgi")).entryInfoList(QDir::Files))
        size += file.size();
    return size;
}

int fail(const Timing &timing)
{
    std::fprintf(stderr, "bench_capturereport: %s\n", qPrintable(timing.failure));
    return 1;
}

// The script's lines as they come; no browser is no failure of the report.
int searchInBrowser(const QString &report)
{
    QProcess browser;
    browser.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    browser.start(QStringLiteral(PYTHON_PATH),
                  {QStringLiteral(SEARCH_SCRIPT), report, workPath(QStringLiteral("chromium-profile")),
                   QStringLiteral("58171"), QStringLiteral("trip pulse"), QStringLiteral("a")});
    std::printf("search in the report of %d pages in Chromium:\n", PageCounts[1]);
    std::fflush(stdout);
    if (!browser.waitForFinished(ProcessTimeout)) {
        browser.kill();
        browser.waitForFinished();
        return fail({-1, QStringLiteral("the search in Chromium did not finish")});
    }
    const QString err = QString::fromLocal8Bit(browser.readAllStandardError()).trimmed();
    if (browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == CannotStart) {
        std::printf("  skipped: %s\n", qPrintable(err));
        return 0;
    }
    if (browser.exitStatus() != QProcess::NormalExit || browser.exitCode() != 0)
        return fail({-1, err.section(QLatin1Char('\n'), -3)});
    return 0;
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
        const Timing made = makeDevice(device, pages);
        if (made.failed())
            return fail(made);
        const Timing best = bestOf({device, QStringLiteral("-o"), report});
        if (best.failed())
            return fail(best);
        std::printf("%6d pages: %7.0f ms, capture %.1f MB, report %.1f MB, max RSS so far %ld KiB\n", pages,
                    best.milliseconds, directorySize(device) / 1e6, QFileInfo(report).size() / 1e6, childMaxRssKiB());
    }
    const Timing compare = bestOf(
        {QStringLiteral("--compare"), device, device, QStringLiteral("-o"), workPath(QStringLiteral("compare.html"))});
    if (compare.failed())
        return fail(compare);
    std::printf("--compare of the %d pages with themselves: %.0f ms\n", PageCounts[1], compare.milliseconds);
    std::fflush(stdout);
    return searchInBrowser(workPath(QStringLiteral("report-%1.html").arg(PageCounts[1])));
}
