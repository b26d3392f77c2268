/*
 * Runs the built pagecrawler against the built devicesim over TLS on the local machine and
 * compares what was saved with the files served. serveAndCrawl() starts a simulator, crawls it
 * into a directory and stops it again; compareWithServed() then checks the capture against the
 * sample device. The crawl is repeated with connections that end early, with an earlier capture as
 * the device, and with a slow device crawled gently. The replay test needs the capture that the
 * first row of crawl() leaves behind, so the order of the test slots matters.
 */
#include "TestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Milliseconds. StartMs also bounds the wait for a process to stop.
const int StartMs = 30000;
const int CrawlMs = 120000;

// A file that cannot be opened yields a marker text instead of nothing, so it is not mistaken for
// an empty file in the comparisons.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Files below a directory, by relative path.
QMap<QString, QByteArray> filesBelow(const QString &root)
{
    // QMap keeps its keys sorted, so the key lists of two trees can be compared directly, whatever
    // order the directory iterator gives. Hidden files are included so that a stray one shows up
    // as a difference.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

const QString AllPages = QStringLiteral("config/parameterex_pmenu_all.xml");
const QString Manifest = QStringLiteral("capture-manifest.json");
const QString Log = QStringLiteral("pagecrawler.log");
const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The crawler's own lines of its log (summary, failures), without the debug records.
QByteArray crawlerLines(const QString &log)
{
    QByteArrayList lines;
    for (const QByteArray &line : readFile(log).split('\n')) {
        if (line.startsWith("pagecrawler"))
            lines << line;
    }
    return lines.join('\n');
}

// What the crawler saves of a served document: tags on lines of their own, binaries unchanged.
QByteArray asSaved(const QString &name, QByteArray content)
{
    // For example, "<a><b/></a>" becomes "<a>\n<b/>\n</a>". The content is taken by value because
    // replace() changes it in place.
    return name.endsWith(QLatin1String(".bin")) ? content : content.replace("><", ">\n<");
}

} // namespace

// One devicesim process, stopped by its process id.
class Simulator
{
public:
    // Standard error goes to a file, set before the start, because crawl() later counts the client
    // certificate lines in it.
    Simulator(const QString &directory, const QStringList &options, const QString &log)
    {
        m_process.setStandardErrorFile(log);
        m_process.start(QStringLiteral(TAVI_BIN_DIR "/devicesim"),
                        options
                            + QStringList{QStringLiteral("-v"), QStringLiteral("--require-client-cert"), directory});
    }

    // Waiting for the end here means the log is complete once serveAndCrawl() has returned, and
    // its callers read it only then.
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(StartMs))
                m_process.kill();
        }
    }

    // The port from the first line of its output; 0 when it did not start.
    quint16 waitForPort()
    {
        // Waits in slices of at most 500 ms so that an early exit or the time limit is noticed.
        // canReadLine() holds back until the whole line is there; half a line could give a
        // shortened port number.
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < StartMs && m_process.state() != QProcess::NotRunning)
            m_process.waitForReadyRead(500);
        const QByteArray line = m_process.readLine().trimmed();
        // "port 40123" gives 40123 from the sixth character on; a number that does not parse gives
        // 0 as well.
        return line.startsWith("port ") ? quint16(line.mid(5).toUInt()) : 0;
    }

private:
    QProcess m_process;
};

// Qt Test runs the slots in the order they are declared here, which puts crawl() before the replay
// that uses its result.
class tst_CrawlEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void crawl_data();
    void crawl();
    void replayedCaptureCrawlsTheSame();
    void gentleCrawlOfABusyDevice();

private:
    // Serves the directory and crawls it into a fresh directory; returns the crawler's exit code.
    int serveAndCrawl(const QString &served, const QStringList &options, const QString &capture,
                      const QStringList &crawlerOptions = QStringList());
    void compareWithServed(const QString &capture);

    // The captures and logs lie below the work path of m_home. m_firstCapture stays empty until
    // the "sample device" row of crawl() gets to its end.
    TestHome m_home;
    QString m_firstCapture;
};

void tst_CrawlEndToEnd::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(TAVI_SAMPLE_DEVICE "/cgi/menu")), TAVI_SAMPLE_DEVICE);
}

// Negative results are failures of the test's own steps: -100 when the capture directory cannot be
// made, -101 when the simulator gives no port, -102 when the crawl exceeds CrawlMs, -103 when the
// crawler crashed. Callers accept only 0.
int tst_CrawlEndToEnd::serveAndCrawl(const QString &served, const QStringList &options, const QString &capture,
                                     const QStringList &crawlerOptions)
{
    if (!QDir().mkpath(capture))
        return -100;
    // The logs are named after the capture but lie beside it: for ".../first" the file is
    // ".../first.devicesim.log". Inside the capture they would count as saved files and break the
    // comparison with the served tree.
    Simulator simulator(served, options, capture + QStringLiteral(".devicesim.log"));
    const quint16 port = simulator.waitForPort();
    if (port == 0)
        return -101;
    // Declared after the simulator and so destroyed before it; the device is there for as long as
    // the crawler may run.
    QProcess crawler;
    // No argument names an output directory. The crawler writes its files where it runs, so its
    // working directory must be the capture.
    crawler.setWorkingDirectory(capture);
    crawler.setStandardOutputFile(capture + QStringLiteral(".out"));
    crawler.setStandardErrorFile(capture + QStringLiteral(".log"));
    crawler.start(QStringLiteral(TAVI_BIN_DIR "/pagecrawler"),
                  QStringList{QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--accept-new-certificate")}
                      + crawlerOptions);
    if (!crawler.waitForFinished(CrawlMs)) {
        // kill() only asks for the end; the second wait collects the process before the QProcess
        // object goes away.
        crawler.kill();
        crawler.waitForFinished(StartMs);
        return -102;
    }
    return crawler.exitStatus() == QProcess::NormalExit ? crawler.exitCode() : -103;
}

// Takes the crawler's own files out of the saved map one by one until only the device's files are
// left, which must then match the served tree key by key. The check macros contain a plain return,
// hence the void result.
void tst_CrawlEndToEnd::compareWithServed(const QString &capture)
{
    const QMap<QString, QByteArray> served = filesBelow(QStringLiteral(TAVI_SAMPLE_DEVICE));
    QMap<QString, QByteArray> saved = filesBelow(capture);
    // Every record of the crawl, debug included, stays with the capture;
    // standard error holds the crawler's own lines only.
    const QByteArray log = saved.take(Log);
    // The manifest lists every other file, as it lies on disk.
    const QJsonObject manifest = QJsonDocument::fromJson(saved.take(Manifest)).object();
    // A missing manifest gives an empty array from take(), then an empty JSON object, and so fails
    // here on its state.
    QCOMPARE(manifest.value(QLatin1String("state")).toString(), QStringLiteral("ended"));
    QCOMPARE(manifest.value(QLatin1String("outcome")).toObject().value(QLatin1String("complete")).toBool(), true);
    QMap<QString, QByteArray> listed;
    for (const QJsonValue &entry : manifest.value(QLatin1String("files")).toArray()) {
        const QJsonObject file = entry.toObject();
        const QString path = file.value(QLatin1String("path")).toString();
        // A path that is listed but not on disk gives empty content here; if its recorded size is
        // 0 and its hash fits, the comparison of the key lists still finds it.
        const QByteArray content = saved.value(path);
        QCOMPARE(file.value(QLatin1String("size")).toInt(), content.size());
        QCOMPARE(file.value(QLatin1String("sha256")).toString().toLatin1(),
                 QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        listed.insert(path, content);
    }
    // The log and the manifest are out of the map by now, so neither may be listed, while the file
    // of all pages is still in it and must be.
    QCOMPARE(listed.keys(), saved.keys());
    QVERIFY(saved.contains(AllPages));
    const QByteArray allPages = saved.take(AllPages);
    QVERIFY(log.contains("debug Simulator/PageCrawler:"));
    // Splitting leaves an empty piece after the last line break, so empty lines are let through.
    for (const QByteArray &line : readFile(capture + QStringLiteral(".log")).split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith("pagecrawler: "), line.constData());
    QCOMPARE(saved.keys(), served.keys());

    QList<QByteArray> entries;
    for (auto it = served.cbegin(); it != served.cend(); ++it) {
        QCOMPARE(saved.value(it.key()), asSaved(it.key(), it.value()));
        // The combined file has one declaration at its top, so each page is expected there without
        // its own, followed by a line break. asSaved() runs first, as it is what puts the line
        // break after the declaration that is removed here.
        if (it.key().contains(QLatin1String("parameterex_cmd_read_pmenu")))
            entries << asSaved(it.key(), it.value()).replace(Declaration + '\n', "") + '\n';
    }
    // Without this check, a sample with no such pages would let an empty combined file pass.
    QVERIFY(!entries.isEmpty());

    // Every page once, in whatever order the answers came.
    const QByteArray head = Declaration + "\n<MainData>\n";
    const QByteArray tail = "</MainData>\n";
    QVERIFY(allPages.startsWith(head));
    QVERIFY(allPages.endsWith(tail));
    QByteArray body = allPages.mid(head.size(), allPages.size() - head.size() - tail.size());
    // Each turn cuts one known page off the front and strikes it from the list, so a page that
    // appears twice fails the second time. Every entry ends in a line break and is therefore not
    // empty, so the body shrinks each turn and the loop ends.
    while (!body.isEmpty()) {
        const auto entry
            = std::find_if(entries.begin(), entries.end(), [&](const QByteArray &e) { return body.startsWith(e); });
        QVERIFY2(entry != entries.end(), body.left(200).constData());
        body.remove(0, entry->size());
        entries.erase(entry);
    }
    // What is left in the list was served but never reached the combined file.
    QVERIFY2(entries.isEmpty(), qPrintable(QStringLiteral("%1 pages missing").arg(entries.size())));
}

void tst_CrawlEndToEnd::crawl_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name");
    // Tells whether the options make the device end connections, and so whether more than one is
    // expected.
    QTest::addColumn<bool>("reconnects");

    QTest::newRow("sample device") << QStringList() << QStringLiteral("first") << false;
    QTest::newRow("connection closed every 7 answers")
        << QStringList{QStringLiteral("--close-after"), QStringLiteral("7")} << QStringLiteral("closing") << true;
    QTest::newRow("connection dropped every 7 answers")
        << QStringList{QStringLiteral("--drop-after"), QStringLiteral("7")} << QStringLiteral("dropping") << true;
}

void tst_CrawlEndToEnd::crawl()
{
    QFETCH(QStringList, options);
    QFETCH(QString, name);
    QFETCH(bool, reconnects);

    const QString capture = m_home.workPath() + QLatin1Char('/') + name;
    const int exitCode = serveAndCrawl(QStringLiteral(TAVI_SAMPLE_DEVICE), options, capture);
    QVERIFY2(exitCode == 0, crawlerLines(capture + QStringLiteral(".log")).constData());
    compareWithServed(capture);
    // What LabelFill reads: the language binary, the function-block names and the menu.
    for (const QString &input :
         {QStringLiteral("/en-US-IEC.bin"), QStringLiteral("/cgi/fbnames"), QStringLiteral("/cgi/menu")})
        QVERIFY2(QFileInfo(capture + input).size() > 0, qPrintable(input));
    const QByteArray fbNames = readFile(capture + QStringLiteral("/cgi/fbnames"));
    // The line breaks on both sides also prove that the tag was put on a line of its own.
    QVERIFY2(fbNames.contains("\n<item id=\"PHLPTOC1\" IEC=\"PHLPTOC1\" ANSI=\"PHL1\"/>\n"),
             fbNames.left(300).constData());
    // devicesim logs the client certificate of every connection.
    const int connections = readFile(capture + QStringLiteral(".devicesim.log")).count("Client certificate");
    // An undisturbed crawl must keep to a single connection; a device that ends it after 7 answers
    // must see the crawler come back.
    QVERIFY2(reconnects ? connections > 1 : connections == 1, qPrintable(QString::number(connections)));
    // Only the plain row is remembered, and only after the checks in this method have passed.
    if (name == QLatin1String("first"))
        m_firstCapture = capture;
}

void tst_CrawlEndToEnd::replayedCaptureCrawlsTheSame()
{
    QVERIFY2(!m_firstCapture.isEmpty(), "the first crawl failed");
    const QString capture = m_home.workPath() + QStringLiteral("/replayed");
    // A capture can stand in for a device because saving is stable: text that already has ">\n<"
    // holds no "><", so a second crawl leaves it as it is.
    const int exitCode = serveAndCrawl(m_firstCapture, QStringList(), capture);
    QVERIFY2(exitCode == 0, crawlerLines(capture + QStringLiteral(".log")).constData());
    QMap<QString, QByteArray> first = filesBelow(m_firstCapture);
    QMap<QString, QByteArray> second = filesBelow(capture);
    // The crawl's own files tell of the crawl, not of the device.
    for (const QString &own : {Manifest, Log}) {
        // remove() returns how many entries went, so this also proves that each crawl wrote the
        // file.
        QVERIFY(first.remove(own) == 1);
        QVERIFY(second.remove(own) == 1);
    }
    // The file of all pages stays in both maps, so here its pages must come in the same order as
    // well.
    QCOMPARE(second.keys(), first.keys());
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        QVERIFY2(second.value(it.key()) == it.value(), qPrintable(it.key()));
}

// One request at a time with a pause before each, against a device that is
// slow to answer: every answer arrives, one after the other.
void tst_CrawlEndToEnd::gentleCrawlOfABusyDevice()
{
    const QString capture = m_home.workPath() + QStringLiteral("/gentle");
    const int waitMs = 50;
    // Every answer is logged with the requests still out beside it.
    qputenv("DEBUG_IN_DATA", "1");
    QElapsedTimer clock;
    clock.start();
    const int exitCode = serveAndCrawl(
        QStringLiteral(TAVI_SAMPLE_DEVICE), {QStringLiteral("--delay"), QStringLiteral("20")}, capture,
        {QStringLiteral("--in-flight"), QStringLiteral("1"), QStringLiteral("--wait"), QString::number(waitMs)});
    const qint64 elapsed = clock.elapsed();
    // The child processes inherit the test's environment, so the variable had to be set before the
    // crawl. It is cleared before the checks because a failing one returns at once and would leave
    // it set.
    qunsetenv("DEBUG_IN_DATA");
    QVERIFY2(exitCode == 0, crawlerLines(capture + QStringLiteral(".log")).constData());
    compareWithServed(capture);

    QByteArrayList answers;
    for (const QByteArray &line : readFile(capture + QStringLiteral("/pagecrawler.log")).split('\n')) {
        if (line.contains("round-trip:"))
            answers << line;
    }
    // The crawler is expected to make exactly one request for each served file, with no repeats.
    const int requests = filesBelow(QStringLiteral(TAVI_SAMPLE_DEVICE)).size();
    QCOMPARE(answers.size(), requests);
    // With one request allowed at a time, none may still be out when an answer is logged.
    for (const QByteArray &line : qAsConst(answers))
        QVERIFY2(line.endsWith("queue: 0"), line.constData());
    // Only a lower limit is possible, since the time includes starting both programs. With 100
    // files, the pauses of 50 ms alone come to 5000 ms.
    QVERIFY2(elapsed >= qint64(requests) * waitMs, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(tst_CrawlEndToEnd)
#include "tst_CrawlEndToEnd.moc"
