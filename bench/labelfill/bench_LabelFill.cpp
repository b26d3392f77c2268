// Times LabelFill on a menu of 500,000 lines shaped like readTree's output
// (about 30 MB) with a language binary of 200,000 texts, against cat of the
// same file, and shows its peak memory against the language table.
#include "Logging/MessageHandler.h"
#include "Simulator/DeviceGen/LanguageBinaryWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

const int MenuLines = 500000;
const int TextCount = 200000;
const int Runs = 5;
const int ProcessTimeout = 120000;

// Used both for the entries of fbNames and for the keys of the menu, so that each block name in a
// key can be looked up.
const char *const BlockNames[] = {"PHLPTOC1", "Slot A2 (%CARDTYPE%)", "RESCMMXU1", "EFHPTOC1", "Protection"};

QString workFile(const char *name)
{
    return QStringLiteral(BENCH_WORK_DIR "/") + QLatin1String(name);
}

// Texts with the ids 1 to count, without gaps; a count of 0 gives a binary with no texts, for the
// start-up run.
QByteArray languageBinary(int count)
{
    LanguageBinaryWriter writer;
    for (int id = 1; id <= count; ++id)
        writer.addText(quint32(id), QStringLiteral("Menu text %1 of the front panel").arg(id));
    return writer.toBytes();
}

// The names go into the attributes unescaped, so BlockNames must hold no quotes, ampersands or
// angle brackets.
QByteArray fbNames()
{
    QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><fbnames>";
    for (const char *name : BlockNames)
        document += QByteArray("<item id=\"") + name + "\" IEC=\"" + name + "\" ANSI=\"A-" + name + "\"/>";
    return document + "</fbnames>";
}

// Three keys in four are plain, such as H:17, and the rest carry a block name twice, such as
// HFB:17:EFHPTOC1:EFHPTOC1. The upper bound is exclusive, so ids run from 1 to TextCount and each
// has a text; isFilledMenu counts on that, as it accepts no key left over.
QByteArray key(QRandomGenerator *random)
{
    const QByteArray id = QByteArray::number(random->bounded(1, TextCount + 1));
    if (random->bounded(4) != 0)
        return "H:" + id;
    const QByteArray name = BlockNames[random->bounded(int(std::size(BlockNames)))];
    return "HFB:" + id + ':' + name + ':' + name;
}

// Item lines and their closing lines as readTree writes them, with its
// three header lines, two footer lines and one more line end. Pages deeper
// than indentation 12 carry a help key.
QByteArray menu()
{
    // A fixed seed, so that each run of the benchmark measures the same menu.
    QRandomGenerator random(1);
    QByteArray menu = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<device name=\"ZIV\">\n  <menu>\n";
    menu.reserve(40 * 1024 * 1024);
    // Two lines for each item and six around them: (500000 - 6) / 2 = 249997 items give 499994
    // lines, and with the six exactly MenuLines, which isFilledMenu checks.
    const int items = (MenuLines - 6) / 2;
    for (int node = 0; node < items; ++node) {
        // Indentations of 4 to 28 in steps of 4, so the deeper four of the seven depths get a help
        // key.
        const QByteArray indent(4 * random.bounded(1, 8), ' ');
        const QByteArray index = QByteArray::number(node);
        QByteArray item = indent + "<item name=\"" + key(&random) + '"';
        if (random.bounded(4) != 0)
            item += " url=\"content_parameter.html?pmenu=" + index + '"';
        if (indent.size() > 12)
            item += " help=\"H:" + QByteArray::number(random.bounded(1, TextCount + 1)) + '"';
        menu += item + " mnode=\"" + index + "\" >\n" + indent + "</item>\n";
    }
    return menu + "  </menu>\n</device>\n\n";
}

// The flush brings out errors that the buffered write alone would not show, such as a full disk.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

// The peak of the largest child that has ended and been waited for, not a sum over the children.
// It never falls, so a small run after a large one cannot be measured.
long childMaxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Milliseconds, or a negative number when the program failed.
double run(const QString &program, const QStringList &arguments, const QString &output)
{
    QProcess process;
    process.setStandardOutputFile(output);
    process.setStandardErrorFile(QProcess::nullDevice());
    // The clock covers starting the process as well, for LabelFill and cat alike.
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(ProcessTimeout) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

// Leaves the times sorted for the caller, who reads the median and the worst from them; the vector
// should come in empty. A failed run is -1 and sorts to the front, so one failure makes the result
// negative.
double bestOf(const QString &program, const QStringList &arguments, QVector<double> *times)
{
    for (int i = 0; i < Runs; ++i)
        times->append(run(program, arguments, QProcess::nullDevice()));
    std::sort(times->begin(), times->end());
    return times->first();
}

bool fail(const char *what)
{
    std::fprintf(stderr, "bench_LabelFill: %s\n", what);
    return false;
}

struct Inputs
{
    qint64 menuSize = 0;
    qint64 binarySize = 0;
};

// A forked child starts with the parent's resident pages in its peak, so
// the generated data is gone before any child runs.
bool writeInputs(Inputs *inputs)
{
    {
        const QByteArray table = languageBinary(TextCount);
        const QByteArray menuData = menu();
        inputs->binarySize = table.size();
        inputs->menuSize = menuData.size();
        if (!writeFile(workFile("empty.bin"), languageBinary(0)) || !writeFile(workFile("en-US-IEC.bin"), table)
            || !writeFile(workFile("fbnames.xml"), fbNames()) || !writeFile(workFile("empty-menu.xml"), QByteArray())
            || !writeFile(workFile("menu.xml"), menuData))
            return false;
    }
    // Freed memory can stay with the allocator and remain resident; this hands it back to the
    // system, or it would still count in the children's peaks.
    malloc_trim(0);
    return true;
}

// Filling swaps keys for labels within the lines, so the line count must stay the same and neither
// kind of key may be left. The quote before H: keeps the test to the start of an attribute value.
bool isFilledMenu(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray result = file.readAll();
    return result.count('\n') == MenuLines && !result.contains("\"H:") && !result.contains("HFB:");
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);

    Inputs inputs;
    if (!writeInputs(&inputs))
        return fail("cannot write the input files");
    const QString labelFill = QStringLiteral(LABELFILL_PATH);
    const QString binary = workFile("en-US-IEC.bin");
    const QString names = workFile("fbnames.xml");
    const QString bigMenu = workFile("menu.xml");
    const QString output = workFile("menu-filled.xml");

    // The children's peak only grows, so the runs go from small to large.
    const double startUp
        = run(labelFill, {workFile("empty.bin"), names, workFile("empty-menu.xml")}, QProcess::nullDevice());
    // Read after each step, as the next run may raise the peak: first the bare program, then with
    // the texts loaded, then with the large menu.
    const long baseRss = childMaxRssKiB();
    const double load = run(labelFill, {binary, names, workFile("empty-menu.xml")}, QProcess::nullDevice());
    const long loadRss = childMaxRssKiB();
    // Only this run keeps its output, for the check further down; the timed runs write to the null
    // device.
    if (startUp < 0 || load < 0 || run(labelFill, {binary, names, bigMenu}, output) < 0)
        return fail("LabelFill failed");
    const long peakRss = childMaxRssKiB();

    QVector<double> times;
    QVector<double> catTimes;
    const double best = bestOf(labelFill, {binary, names, bigMenu}, &times);
    // Reads the same menu file into the same null device, as a floor for the time that moving the
    // bytes takes.
    const double cat = bestOf(QStringLiteral("cat"), {bigMenu}, &catTimes);
    if (best < 0 || cat < 0)
        return fail("a timed run failed");
    if (!isFilledMenu(output))
        return fail("the output is not the filled menu");

    const double megabytes = inputs.menuSize / 1e6;
    // The difference leaves out what the program needs without texts. At least 1, because the last
    // line of the report divides by it.
    const long tableKiB = std::max(loadRss - baseRss, 1L);
    std::printf("LabelFill on a menu of %d lines, %lld bytes, with %d texts (binary %lld bytes)\n", MenuLines,
                static_cast<long long>(inputs.menuSize), TextCount, static_cast<long long>(inputs.binarySize));
    std::printf("start-up:   %.1f ms without texts, %.1f ms loading the texts\n", startUp, load);
    std::printf("time:       best %.1f ms, median %.1f ms, worst %.1f ms over %d runs\n", best,
                times.at(times.size() / 2), times.last(), Runs);
    // The last figure takes the loading time off: 30 MB in 300 ms is 100 MB/s, but 150 MB/s if 100
    // ms of that went into loading.
    std::printf("throughput: %.0f lines/s, %.1f MB/s of menu input (%.1f MB/s after loading the texts)\n",
                MenuLines / best * 1000, megabytes / best * 1000, megabytes / (best - load) * 1000);
    std::printf("cat:        best %.1f ms, %.1f MB/s; LabelFill takes %.1f times as long\n", cat,
                megabytes / cat * 1000, best / cat);
    std::printf("memory:     max RSS %ld KiB: %ld KiB without texts, %ld KiB with the texts and no menu\n", peakRss,
                baseRss, loadRss);
    std::printf("            language table %ld KiB in memory (binary %lld KiB); peak %.2f times the table\n", tableKiB,
                static_cast<long long>(inputs.binarySize / 1024), double(peakRss) / double(tableKiB));
    return 0;
}
