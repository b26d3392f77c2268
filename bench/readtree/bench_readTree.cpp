// Times readTree on a menu of 65535 nodes, the most a file can hold: nine
// levels of folders three wide, then pages with value nodes, named with
// listed function blocks and, for one page in eight, a long unlisted name.
// Against it, cat writing the same bytes through the same pipe.
//
//     bench_readTree [readTree]     the readTree to time, the one built by default
#include "Logging/MessageHandler.h"
#include "MenuFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

const int NodeLimit = 0xFFFF;
const int FolderLevels = 9;
const int FolderWidth = 3;
const int ValuesPerPage = 2;
const int Runs = 7;

const char *const ListedNames[] = {
    "PHLPTOC1",  "Slot A2 (%CARDTYPE%)",
    "RESCMMXU1", "Slot B (%CARDTYPE%)",
    "HTTPLPRT1", "Protection",
    "GNRLLTMS1", "Slot G (%CARDTYPE%)",
    "EFHPTOC1",  "Control",
};

// The parent is looked up only after the node is added, since a reference taken earlier could
// dangle once the node list grows. Child indices are 16 bits wide; NodeLimit keeps the highest at
// 65534.
int addChild(MenuFileWriter *writer, int parent, const MenuFileWriter::Node &node)
{
    const int index = writer->addNode(node);
    writer->node(parent).children.append(quint16(index));
    return index;
}

// The child list starts empty and is filled by addChild as the children are made.
MenuFileWriter::Node branch(int nameId, int fbIndex, int helpId = 0)
{
    MenuFileWriter::Node node = MenuFileWriter::branch(quint32(nameId), {}, quint16(fbIndex));
    node.helpId = quint32(helpId);
    return node;
}

// Builds the folders level by level, hangs pages with their values under the deepest level until
// no whole page fits, then pads to exactly NodeLimit nodes.
QByteArray largestMenu()
{
    // Index 0 is the empty name, 1 to 10 are the listed names and 11 to 74 the long ones; the
    // fbIndex values below rely on this order.
    QVector<QByteArray> names{QByteArray()};
    for (const char *name : ListedNames)
        names.append(name);
    const int listed = names.size() - 1;
    const int longNames = 64;
    for (int i = 0; i < longNames; ++i)
        names.append(QByteArray("VENDOR_SPECIFIC_FUNCTION_BLOCK_WITH_A_RATHER_LONG_NAME_") + QByteArray::number(i));

    MenuFileWriter writer;
    writer.setHeader("MENU", "bench", "largest menu");
    writer.addStringSet(0, 0, 0, names);
    QVector<int> level{writer.addNode(branch(1, 0))};
    // Each round triples the level, from the root to 3^8 = 6561 folders at the ninth, 9841 folders
    // in all.
    for (int depth = 1; depth < FolderLevels; ++depth) {
        QVector<int> next;
        for (const int parent : qAsConst(level)) {
            // The node count is read before the node is added, so each folder's nameId equals its
            // own index.
            for (int i = 0; i < FolderWidth; ++i)
                next.append(addChild(&writer, parent, branch(writer.nodeCount(), 1 + next.size() % listed)));
        }
        level = next;
    }
    // A page takes three nodes with its values, so 18564 pages fit into the 55694 nodes left after
    // the folders.
    for (int page = 0; writer.nodeCount() + 1 + ValuesPerPage <= NodeLimit; ++page) {
        // Page 7 takes 1 + 10 + 7 = 18, a long name, while page 8 takes 1 + 8 = 9, a listed one.
        const int fbIndex = page % 8 == 7 ? 1 + listed + page % longNames : 1 + page % listed;
        // Deals the pages out in turn, so each of the deepest folders ends up with two or three.
        const int index = addChild(&writer, level.at(page % level.size()), branch(writer.nodeCount(), fbIndex, page));
        for (int i = 0; i < ValuesPerPage; ++i)
            addChild(&writer, index, MenuFileWriter::value(quint8(3 + page % 6)));
    }
    // Two nodes remain after the last page; they are filled with default nodes that no parent
    // refers to.
    while (writer.nodeCount() < NodeLimit)
        writer.addNode(MenuFileWriter::Node());
    return writer.data();
}

long childMaxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// The median time of a program's runs in milliseconds, and what it wrote.
bool timeRuns(const QString &program, const QString &argument, double *median, QByteArray *output)
{
    QVector<double> times;
    for (int run = 0; run < Runs; ++run) {
        QProcess process;
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(program, {argument});
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return false;
        // The clock stops before the output is copied out, though it includes receiving the output
        // through the pipe. The caller gets the output of the last run only.
        times.append(timer.nsecsElapsed() / 1e6);
        *output = process.readAllStandardOutput();
    }
    std::sort(times.begin(), times.end());
    *median = times.at(times.size() / 2);
    return true;
}

// The flush makes a write that fails late count as a failure, before a child reads the file.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    Logging::installMessageHandler();
    QCoreApplication app(argc, argv);
    const QString readTree = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(READTREE_PATH);

    const QString path = QStringLiteral(BENCH_WORK_DIR "/largest-menu.bin");
    const QString xmlPath = QStringLiteral(BENCH_WORK_DIR "/largest-menu.xml");
    const QByteArray menu = largestMenu();
    if (!writeFile(path, menu)) {
        std::fprintf(stderr, "bench_readTree: cannot write %s\n", qPrintable(path));
        return 1;
    }
    double median = 0;
    QByteArray output;
    if (!timeRuns(readTree, path, &median, &output)) {
        std::fprintf(stderr, "bench_readTree: readTree failed\n");
        return 1;
    }
    // Must be read before cat runs, as the figure covers all children waited for so far.
    const long peakKiB = childMaxRssKiB();
    double catMedian = 0;
    QByteArray copy;
    // Comparing the copy with the output proves that cat moved the same bytes, which the ratio of
    // the two times rests on.
    if (!writeFile(xmlPath, output) || !timeRuns(QStringLiteral("cat"), xmlPath, &catMedian, &copy) || copy != output) {
        std::fprintf(stderr, "bench_readTree: cat of the output failed\n");
        return 1;
    }

    std::printf("readTree on a menu of %d nodes: %s\n", NodeLimit, qPrintable(readTree));
    std::printf("input:  %lld bytes\n", static_cast<long long>(menu.size()));
    std::printf("output: %lld bytes\n", static_cast<long long>(output.size()));
    std::printf("time:   median %.1f ms over %d runs, %.0f nodes/s\n", median, Runs, NodeLimit / median * 1000);
    std::printf("cat:    median %.1f ms writing the same bytes; readTree takes %.1f times as long\n", catMedian,
                median / catMedian);
    // The size is taken as at least 1, so that an empty output does not divide by zero.
    std::printf("memory: max RSS %ld KiB (%.1f times the output)\n", peakKiB,
                peakKiB * 1024.0 / double(std::max<int>(output.size(), 1)));
    return 0;
}
