/*
 * Runs the built readTree program as a child process and checks its exit code, the XML on its
 * standard output and its messages on standard error. Most menus are built in memory with
 * MenuFileWriter or MenuShapes, written to a scratch directory by writeFile and passed by path.
 * runReadTree hands back the finished run with its output, while streamReadTree counts an output
 * too large to keep. outputNearTheLimit also runs MenuReader inside the test, to learn how many
 * bytes the program must write.
 */
#include "MenuFileWriter.h"
#include "MenuShapes.h"
#include "Simulator/MenuParser/MenuReader.h"
#include "TestFileWriter.h"
#include "TestHome.h"
#include "TestLogLines.h"
#include "TestProcess.h"

#include <QXmlStreamReader>
#include <QtTest>

#include <sys/resource.h>

namespace {

// Milliseconds. In streamReadTree it bounds a single wait and not the whole run, so a long output
// may take longer as long as data keeps coming.
const int ProcessTimeout = 30000;

// With an outputFile the child writes straight to that file, so the returned run holds none of its
// output.
ProcessRun runReadTree(const QStringList &arguments, const QString &outputFile = QString())
{
    QProcess process;
    // The redirection takes effect when the process starts, so it has to be set before start().
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(QStringLiteral(TAVI_BIN_DIR "/readTree"), arguments);
    return finishProcess(&process, ProcessTimeout);
}

// What readTree writes, counted as it comes and not kept but for its end.
struct Stream
{
    // Stays -2 when the child crashed or had to be killed; a normal exit gives 0 to 255, so the
    // two cannot be confused.
    int exitCode = -2;
    qint64 size = 0;
    QByteArray tail;
};

// Reading empties the buffer of the process, which keeps the test's own memory small. The tail is
// cut from old tail plus new piece: after a last piece of 10 bytes it still holds the 54 bytes
// before them.
void take(QProcess *process, Stream *stream)
{
    const QByteArray piece = process->readAllStandardOutput();
    stream->size += piece.size();
    stream->tail = (stream->tail + piece).right(64);
}

Stream streamReadTree(const QString &file)
{
    QProcess process;
    // Messages are dropped at the source, as nothing here reads them and QProcess would otherwise
    // collect them in memory.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral(TAVI_BIN_DIR "/readTree"), {file});
    Stream stream;
    // The wait returns false when the output ends as well as when nothing came in time; the code
    // below tells the two apart.
    while (process.waitForReadyRead(ProcessTimeout))
        take(&process, &stream);
    // waitForFinished() returns false for a process that has already ended during the loop, so the
    // state is asked too.
    if (process.waitForFinished(ProcessTimeout) || process.state() == QProcess::NotRunning) {
        // Picks up what arrived while waiting for the end; without it the size could come out
        // short.
        take(&process, &stream);
        if (process.exitStatus() == QProcess::NormalExit)
            stream.exitCode = process.exitCode();
    } else {
        process.kill();
        // Waits for the killed child to be gone before its QProcess is destroyed.
        process.waitForFinished(ProcessTimeout);
    }
    return stream;
}

// The system gives the peak of the largest child waited for so far, not a sum and not that of the
// last one. It can only rise during the test run, so children of earlier tests count too. On Linux
// the unit is KiB.
qint64 childrenPeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Nodes are numbered from 0 in the order they are added, and the lists in braces hold such
// numbers: 0 leads to 1 and 4, 1 to 2, 2 to the value 3, and 4 to the value 5. The last argument
// of branch picks a text from the string set, so 1 gives PHLPTOC1. Reordering the calls changes
// the tree.
MenuFileWriter exampleMenu()
{
    MenuFileWriter writer;
    writer.addStringSet(0, 0, 0, {"", "PHLPTOC1", "Slot A2 (%CARDTYPE%)"});
    writer.addNode(MenuFileWriter::branch(100, {1, 4}));
    writer.addNode(MenuFileWriter::branch(101, {2}));
    writer.addNode(MenuFileWriter::branch(102, {3}, 1));
    writer.addNode(MenuFileWriter::value(3));
    writer.addNode(MenuFileWriter::branch(104, {5}, 2));
    writer.addNode(MenuFileWriter::value(4));
    return writer;
}

// The value nodes 3 and 5 get no item of their own; the folders holding them, 2 and 4, get a url
// with their own number instead. The last newline is one that readTree adds after the XML.
const QByteArray exampleOutput
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<device name=\"ZIV\">\n"
      "  <menu>\n"
      "    <item name=\"H:100\" mnode=\"0\" >\n"
      "        <item name=\"H:101\" mnode=\"1\" >\n"
      "            <item name=\"HFB:102:PHLPTOC1:PHLPTOC1\" url=\"content_parameter.html?pmenu=2\" mnode=\"2\" >\n"
      "            </item>\n"
      "        </item>\n"
      "        <item name=\"HFB:104:Slot A2 (%CARDTYPE%):Slot A2 (%CARDTYPE%)\" url=\"content_parameter.html?pmenu=4\" "
      "cardtype=\"COM\" mnode=\"4\" >\n"
      "        </item>\n"
      "    </item>\n"
      "  </menu>\n"
      "</device>\n"
      "\n";

} // namespace

// Qt Test runs the slots in the order declared here, and a slot ending in _data supplies the rows
// for the one it is named after. The order matters to outputNearTheLimit, whose memory check
// covers the children of the tests before it.
class tst_readTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noArgument();
    void unopenableFile();
    void outputExample();
    void readerFailure_data();
    void readerFailure();
    void wrongInput_data();
    void wrongInput();
    void outputTooLarge();
    void outputNearTheLimit();
    void tooTangled();
    void fileTooLarge_data();
    void fileTooLarge();
    void unreadableFile();
    void writeFailure();
    void sampleMenu();

private:
    QString writeFile(const QString &name, const QByteArray &data);

    // One scratch directory for the whole run: a row that reuses a file name overwrites the file
    // of the row before.
    TestHome m_home;
};

void tst_readTree::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QFileInfo::exists(QStringLiteral(TAVI_BIN_DIR "/readTree")));
}

// Returns an empty path when writing fails, so that a run does not quietly read a file left by an
// earlier row.
QString tst_readTree::writeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_home.workPath() + QLatin1Char('/') + name;
    return writeTestFile(path, data) ? path : QString();
}

void tst_readTree::noArgument()
{
    const ProcessRun run = runReadTree({});
    // An exit status keeps eight bits, so a -1 returned by a program arrives as 255.
    QCOMPARE(run.exitCode, 255);
    QCOMPARE(run.err, QByteArray("Usage: readTree <in-file>\n"));
    QVERIFY(run.out.isEmpty());
}

void tst_readTree::unopenableFile()
{
    const QString missing = m_home.workPath() + QStringLiteral("/missing.bin");
    // The option stands before the file here and after it in readerFailure, so both orders have to
    // work.
    const ProcessRun run = runReadTree({QStringLiteral("-v"), missing});
    QCOMPARE(run.exitCode, 255);
    QVERIFY2(run.err.contains("Failed to open \"" + missing.toUtf8() + '"'), run.err.constData());
    QVERIFY2(run.err.contains("readTree: cannot open " + missing.toUtf8() + ": No such file or directory\n"),
             run.err.constData());
    QVERIFY(run.err.contains("Simulator/MenuParser/MenuBinParser:"));
    QVERIFY(run.out.isEmpty());
}

void tst_readTree::outputExample()
{
    const QString path = writeFile(QStringLiteral("example.bin"), exampleMenu().data());
    const ProcessRun run = runReadTree({path});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, exampleOutput);
}

void tst_readTree::readerFailure_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("message");

    // Records of the reading name the function whose texts they are.
    const QByteArray example = exampleMenu().data();
    // The file ends on the child list of node 4: nodes 4 and 5 are lost, and
    // node 0 skips its child index 4.
    QByteArray cut = exampleOutput;
    cut.replace("        <item name=\"HFB:104:Slot A2 (%CARDTYPE%):Slot A2 (%CARDTYPE%)\" "
                "url=\"content_parameter.html?pmenu=4\" cardtype=\"COM\" mnode=\"4\" >\n"
                "        </item>\n",
                "");
    // The message names the offset at which reading stopped, which is the length of the shortened
    // file.
    QTest::newRow("node table cut short") << example.left(example.size() - 23) << cut
                                          << "Unexpected end of file " + QByteArray::number(example.size() - 23);

    MenuFileWriter broken = exampleMenu();
    // Refusing node 5 also costs node 4 its item, so the output equals that of the cut file. The
    // message shows the kind in decimal: 0x0E is 14.
    broken.node(5).kind = 0x0E;
    QTest::newRow("refused kind") << broken.data() << cut << QByteArray("BROKEN read!!! 14");
    QTest::newRow("header strings") << example << exampleOutput << QByteArray("\"\" \"\" \"\"");
    // Even with nothing read, the final newline is written.
    QTest::newRow("empty file") << QByteArray() << QByteArray("\n") << QByteArray("Unexpected end of file 0");
}

void tst_readTree::readerFailure()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, message);
    const ProcessRun run = runReadTree({writeFile(QStringLiteral("failing.bin"), data), QStringLiteral("-v")});
    // A reading failure is no failure of the program: it writes what it has and exits with 0.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, output);
    QVERIFY2(TestLogLines::hasRecord(run.err, "MenuReader::parseData", message), run.err.constData());
}

void tst_readTree::wrongInput_data()
{
    QTest::addColumn<QByteArray>("data");
    // %1 stands for the path of the input, which wrongInput fills in once the file is written.
    QTest::addColumn<QByteArray>("warning");

    const QByteArray example = exampleMenu().data();
    QTest::newRow("menu XML") << QByteArray("<?xml version=\"1.0\"?>\n<device><menu/></device>\n")
                              << QByteArray("not a menu file: %1 (it is XML, not a binary menu)");
    QTest::newRow("empty file") << QByteArray() << QByteArray("not a menu file: %1 (the file is empty)");
    // The length is given because the data contains zero bytes; without it the array would end
    // after "LANG" and the message would name byte 4. The warning is compared by its start, so its
    // end may stay open.
    QTest::newRow("other binary") << QByteArray("LANG\0\0\0\x01\0\0\0\x02", 12)
                                  << QByteArray("not a menu file: %1 (no node could be read: it ends at byte 12");
    QTest::newRow("cut short") << example.left(example.size() - 23)
                               << "%1 is damaged, read as far as it goes: it ends at byte "
            + QByteArray::number(example.size() - 23);
}

// Written as far as it was read, exit 0, and a warning that says why.
void tst_readTree::wrongInput()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, warning);
    const QString path = writeFile(QStringLiteral("input"), data);
    const ProcessRun run = runReadTree({path});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.startsWith("readTree: warning: " + warning.replace("%1", path.toUtf8())), run.err.constData());
    // Without -v the warning is the single line on standard error.
    QCOMPARE(run.err.count('\n'), 1);
}

void tst_readTree::outputTooLarge()
{
    MenuFileWriter writer;
    // Every folder lists the next one twice, so the ways down double at each step and node 59 is
    // reached in 2^59 ways. The file is tiny, but its XML could not even be counted by walking all
    // the ways.
    for (int i = 0; i < 59; ++i)
        writer.addNode(MenuFileWriter::branch(quint32(i), {quint16(i + 1), quint16(i + 1)}));
    writer.addNode(MenuFileWriter::branch(59, {60}));
    writer.addNode(MenuFileWriter::value(3));
    const ProcessRun run = runReadTree({writeFile(QStringLiteral("shared.bin"), writer.data())});
    QCOMPARE(run.exitCode, 255);
    // The size has to be known before the first byte goes out, or part of the XML would already be
    // written.
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("readTree: the menu XML would be longer than 1000000000 characters; nothing written"),
             run.err.constData());
}

// Below the limit, but more than a QString could take in UTF-16 and local
// 8-bit at once: written as it is made, in little memory.
void tst_readTree::outputNearTheLimit()
{
    const MenuFileWriter writer = MenuShapes::doublingChain(21);
    MenuReader reader;
    QVERIFY(reader.parseData(writer.data()));
    qint64 size = 0;
    // Counts the pieces without keeping them, so the test does not need the memory that it denies
    // the program.
    QCOMPARE(reader.writeXml([&](const char *, int piece) {
        size += piece;
        return true;
    }),
             MenuReader::XmlWritten);
    // At two bytes in UTF-16 and one in 8-bit, 716,000,000 characters need 2,148,000,000 bytes,
    // just above 2^31. If the shape is changed, this check tells whether it still tests that
    // range.
    QVERIFY(size > 716 * 1000 * 1000 && size < MenuReader::MaxXmlSize);

    const Stream stream = streamReadTree(writeFile(QStringLiteral("doubling.bin"), writer.data()));
    QCOMPARE(stream.exitCode, 0);
    // One byte more than writeXml made: the final newline of the program.
    QCOMPARE(stream.size, size + 1);
    QVERIFY(stream.tail.endsWith("    </item>\n  </menu>\n</device>\n\n"));
    // 256 MiB is far less than the output, so the program cannot have held it whole.
    QVERIFY2(childrenPeakKiB() < 256 * 1024, qPrintable(QString::number(childrenPeakKiB())));
}

// Each of the 2^19 ways down searches a ring of 1000 folders again: beyond
// the steps readTree may spend on cycles, which it reaches in about two seconds.
void tst_readTree::tooTangled()
{
    const QString path = writeFile(QStringLiteral("tangle.bin"), MenuShapes::tangle(19, 1000, 254, true).data());
    const ProcessRun run = runReadTree({path});
    QCOMPARE(run.exitCode, 255);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("readTree: the menu's cycles would take more than 200000000 steps to resolve; "
                              "nothing written"),
             run.err.constData());
}

void tst_readTree::fileTooLarge_data()
{
    QTest::addColumn<qint64>("size");

    // The value must have exactly the type of the column, here qint64, or Qt Test stops the run.
    QTest::newRow("a byte over the bound") << MenuReader::MaxFileSize + 1;
    // The cast comes before the shift, since 3 << 30 is 3221225472 and overflows an int.
    QTest::newRow("more than a QByteArray holds") << (qint64(3) << 30);
}

// Sparse files: no disk is used.
void tst_readTree::fileTooLarge()
{
    QFETCH(qint64, size);
    const QString path = m_home.workPath() + QStringLiteral("/large.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    file.close();
    const ProcessRun run = runReadTree({path});
    // Removed before the checks, because a failing check returns at once and would leave the file
    // behind.
    QFile::remove(path);
    QCOMPARE(run.exitCode, 255);
    QVERIFY(run.out.isEmpty());
    QVERIFY2(run.err.contains("readTree: " + path.toUtf8()
                              + " is larger than a menu file can be (1073741824 bytes); "
                                "nothing written"),
             run.err.constData());
}

// The memory of the process itself, at address 0, cannot be read.
void tst_readTree::unreadableFile()
{
    const QString path = QStringLiteral("/proc/self/mem");
    if (!QFileInfo::exists(path))
        QSKIP("needs /proc/self/mem");
    const ProcessRun run = runReadTree({path});
    QCOMPARE(run.exitCode, 255);
    QVERIFY(run.out.isEmpty());
    // The reason after the colon comes from the system, so it is left out of the comparison.
    QVERIFY2(run.err.contains("readTree: cannot read /proc/self/mem whole: "), run.err.constData());
}

void tst_readTree::writeFailure()
{
    // This Linux device opens like a file but refuses every write for lack of space.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full");
    const QString path = writeFile(QStringLiteral("example.bin"), exampleMenu().data());
    const ProcessRun run = runReadTree({path}, QStringLiteral("/dev/full"));
    // An output this short may wait in a buffer until it is flushed, so the failure has to be
    // noticed there too.
    QCOMPARE(run.exitCode, 255);
    QVERIFY2(run.err.contains("readTree: failed to write the menu XML to standard output"), run.err.constData());
}

void tst_readTree::sampleMenu()
{
    const ProcessRun run = runReadTree({QStringLiteral(TAVI_BIN_DIR "/../sample/menu.bin")});
    QCOMPARE(run.exitCode, 0);
    QXmlStreamReader xml(run.out);
    int items = 0;
    int parameterPages = 0;
    int helps = 0;
    QSet<QString> cardTypes;
    // atEnd() is also true after a parse error, so broken XML ends the loop and is reported by the
    // check below it.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("item"))
            continue;
        ++items;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("url")).startsWith(QLatin1String("content_parameter.html?pmenu=")))
            ++parameterPages;
        if (attributes.hasAttribute(QLatin1String("help")))
            ++helps;
        if (attributes.hasAttribute(QLatin1String("cardtype")))
            cardTypes.insert(attributes.value(QLatin1String("cardtype")).toString());
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Lower bounds, which leave room for the sample to grow; the set of card types must match
    // exactly.
    QVERIFY(items > 50);
    QVERIFY(parameterPages >= 15);
    QVERIFY(helps > 0);
    QCOMPARE(cardTypes,
             (QSet<QString>{QStringLiteral("COM"), QStringLiteral("BIO"), QStringLiteral("SIM"), QStringLiteral("AIM"),
                            QStringLiteral("PSM")}));
    QVERIFY(!run.out.contains("DPHLPDOC1"));
    QVERIFY(!run.out.contains("Slot C"));
}

// Needs no display, as it creates a QCoreApplication. The moc file is included because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_readTree)
#include "tst_readTree.moc"
