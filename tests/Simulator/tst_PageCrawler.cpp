/*
 * Runs the built pagecrawler program as a child process against a TLS server living in the test
 * process, then checks its exit code, its messages, the requests the server saw and the files left
 * on disk. init() gives each case a new working directory, a new HOME and a server that is not yet
 * started. A case normally starts the server, scripts its answers and calls crawl(), which goes
 * through start() and finish(). The server answers from the event loop, so a wait for the child
 * has to keep that loop running. Cases that act in mid-crawl call start() and finish() themselves.
 */
#include "Capture/Thumbprint.h"

#include "TestDeviceServer.h"
#include "TestFileReader.h"
#include "TestFileWriter.h"
#include "TestHome.h"
#include "TestLogLines.h"
#include "TestSelfSignedPair.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QResource>
#include <QSettings>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmlStreamReader>

#include <signal.h>

namespace {

const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const QByteArray pagePrefix = "/cgi/parameterex?cmd=read&pmenu=";
// What a crawl asks for whatever the menu says, in the order expected at the server. Pages named
// by the menu come after these, so many checks append page targets to this list.
const QByteArrayList firstRequests
    = {"/cgi/menu",      "/cgi/confnodes", "/cgi/funclist", "/cgi/io", "/cgi/eventex?cmd=all",
       "/en-US-IEC.bin", "/cgi/fbnames"};

struct Crawl
{
    int exitCode = 0;
    QByteArray errors;
};

// Puts the items under one root item that has no url, in the order given. The urls go in
// unescaped, so they must hold no quote, ampersand or "<".
QByteArray menuXml(const QStringList &pageUrls)
{
    QByteArray items;
    for (const QString &url : pageUrls)
        items += "<item name=\"H:1\" url=\"" + url.toUtf8() + "\"/>";
    return "<device><menu><item name=\"root\">" + items + "</item></menu></device>";
}

// The url as a menu item carries it. The crawler is expected to turn it into the request that
// pageTarget() gives for the same number.
QString parameterPage(int number)
{
    return QStringLiteral("content_parameter.html?pmenu=%1").arg(number);
}

QByteArray pageTarget(int number)
{
    return pagePrefix + QByteArray::number(number);
}

// A single tag, so the crawler has no place to insert a line break: the saved page file and its
// line in the all-pages file both equal this text.
QByteArray pageBody(int number)
{
    return "<P n=\"" + QByteArray::number(number) + "\"/>";
}

TestDeviceServer::Answer answer(const QByteArray &body, int status = 200, const QByteArrayList &headLines = {})
{
    TestDeviceServer::Answer a;
    a.bytes = TestDeviceServer::response(status, body, headLines);
    return a;
}

// The marker text keeps an absent file apart from an empty one, and lets a check that polls for a
// file simply fail until the file is there.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Each entry has to bring its own line break, unlike the entries that allPageEntries() returns,
// which have theirs removed.
QByteArray allPages(const QByteArrayList &entries)
{
    return declaration + "\n<MainData>\n" + entries.join() + "</MainData>\n";
}

const QString manifestName = QStringLiteral("capture-manifest.json");

// A file that is absent or is not JSON gives an empty object. Checks for which a default value
// would look like success therefore pass another default, such as toInt(-1) for an exit code.
QJsonObject manifestIn(const QString &root)
{
    return QJsonDocument::fromJson(readFile(root + QLatin1Char('/') + manifestName)).object();
}

QJsonObject outcomeOf(const QJsonObject &manifest)
{
    return manifest.value(QLatin1String("outcome")).toObject();
}

// The files the manifest lists, by path.
QMap<QString, QJsonObject> listedFiles(const QJsonObject &manifest)
{
    // A path listed twice would leave one element here. manifestOfCompleteCrawl() compares the
    // sizes of the array and the map to catch that.
    QMap<QString, QJsonObject> files;
    for (const QJsonValue &file : manifest.value(QLatin1String("files")).toArray())
        files.insert(file.toObject().value(QLatin1String("path")).toString(), file.toObject());
    return files;
}

// The files below the root but the crawl's own, by path.
QStringList capturedFiles(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(root).relativeFilePath(it.next());
        if (path != manifestName && path != QLatin1String("pagecrawler.log"))
            files << path;
    }
    // Sorted so that the list can be compared directly with the keys of listedFiles(), which a
    // QMap gives in ascending order.
    files.sort();
    return files;
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// What the directory already holds when the crawl under test begins; captureDirectory() prepares
// it. The enums are passed through the data tables as int, so their values are cast on the way in.
enum Before { CrawlBefore, CrawlIntoDirectoryBefore, RefusedBefore, LogBefore, PageFileBefore };

enum Ending { Interrupted, Killed, TimedOut, PageNotFound, CertificateRefused };

// Which device answers the second crawl in changedCertificate(), and what the crawler was told
// about it: nothing, the option to accept it, or an entry in the trusted list.
enum SecondDevice { SameDevice, OtherDevice, OtherDeviceAccepted, OtherDeviceTrustedToo };

// A device that answers the first request with one head line after another, without end.
class TricklingServer : public QTcpServer
{
public:
    TricklingServer()
        : m_pair(QStringLiteral("127.0.0.1"))
    {
    }

    bool start() { return m_pair.isValid() && listen(QHostAddress::LocalHost); }

protected:
    // Taken over to build an encrypted socket from the raw descriptor. The socket belongs to the
    // server and the timer to the socket, so closing down the server ends the trickle as well.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_pair.certificate());
        socket->setPrivateKey(m_pair.key());
        auto *lines = new QTimer(socket);
        connect(lines, &QTimer::timeout, socket, [socket] { socket->write("X-Trickle: 1\r\n"); });
        connect(socket, &QSslSocket::readyRead, socket, [socket, lines] {
            socket->readAll();
            // Only the first bytes of a request start the timer; whatever arrives later is read
            // and dropped. The blank line that would end the head is not sent, so no answer is
            // ever complete although bytes keep coming.
            if (!lines->isActive()) {
                socket->write("HTTP/1.1 200 OK\r\n");
                lines->start(200);
            }
        });
        // Comes after the certificate and key are set, as the handshake needs both.
        socket->startServerEncryption();
    }

private:
    TestSelfSignedPair m_pair;
};

} // namespace

class tst_PageCrawler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void exampleMenu();
    void pageNamedTwiceIsRequestedOnce();
    void crawlWithoutPagesEnds_data();
    void crawlWithoutPagesEnds();
    void brokenMenuPartlyCrawled_data();
    void brokenMenuPartlyCrawled();
    void allPagesFileNotCreated();
    void pathsStayInsideWorkingDirectory();
    void unwritableFile();
    void failuresInAnswerOrder();
    void reconnectionsKeepOneCrawl_data();
    void reconnectionsKeepOneCrawl();
    void answerLostThreeTimes();
    void certificateRefusedAfterReconnection();
    void interruptEndsTheCrawl_data();
    void interruptEndsTheCrawl();
    void answerBeyondTheBoundLost();
    void gentleCrawl_data();
    void gentleCrawl();
    void largePageSavedInOnePass();
    void errorStatus_data();
    void errorStatus();
    void deepMenus_data();
    void deepMenus();
    void captureDirectory_data();
    void captureDirectory();
    void manifestOfCompleteCrawl();
    void manifestOfUnfinishedCrawl_data();
    void manifestOfUnfinishedCrawl();
    void changedCertificate_data();
    void changedCertificate();
    void trustedListAccepts();
    void acceptNewCertificateStoresIt();
    void untrustedCertificateRefused();
    void noProgressBound();
    void tricklingBytesAreNoProgress();
    void progressLineOnTerminal_data();
    void progressLineOnTerminal();
    void usage_data();
    void usage();
    void trailingSlashAccepted();
    void cannotBegin_data();
    void cannotBegin();
    void clientCertificateRefused();
    void resources();

private:
    QString workPath() const { return m_run->path() + QStringLiteral("/work"); }
    QString homePath() const { return m_run->path() + QStringLiteral("/home"); }
    bool startServer();
    bool crawl(const QStringList &arguments, Crawl *result, int boundMs = 60000);
    bool run(const QString &program, const QStringList &arguments, Crawl *result, int boundMs);
    bool start(QProcess *process, const QString &program, const QStringList &arguments) const;
    bool finish(QProcess *process, Crawl *result, int boundMs);
    bool crawl(Crawl *result);
    void scriptPages(const QList<int> &numbers, const QByteArrayList &headLines = {});
    void trust(const QStringList &thumbprints);
    QByteArray allPagesSoFar() const;
    QByteArrayList allPageEntries() const;

    // Holds the directories of all cases. It is declared before m_run and therefore destroyed
    // after it, so the run directory is removed while its parent still exists.
    TestHome m_home;
    QScopedPointer<QTemporaryDir> m_run;
    QScopedPointer<TestDeviceServer> m_server;
    // Handed to the program as TAVI_DATA_DIR. cannotBegin() points it at a directory without a
    // certificate pair, and init() sets it back for the next case.
    QString m_dataDir = QStringLiteral(TAVI_DATA_DIR_BUILD);
};

void tst_PageCrawler::init()
{
    QVERIFY(m_home.isValid());
    // Each crawl gets its own working directory and HOME.
    m_run.reset(new QTemporaryDir(m_home.workPath() + QStringLiteral("/run-XXXXXX")));
    QVERIFY(m_run->isValid());
    QVERIFY(QDir(m_run->path()).mkpath(QStringLiteral("work")));
    QVERIFY(QDir(m_run->path()).mkpath(QStringLiteral("home")));
    // Not started here, because the cases about bad arguments or an address where nothing listens
    // need no server.
    m_server.reset(new TestDeviceServer);
    m_dataDir = QStringLiteral(TAVI_DATA_DIR_BUILD);
}

// Reports the reason itself and returns a bool for the caller's QVERIFY: a QVERIFY in here would
// leave only this function, and the test would go on.
bool tst_PageCrawler::startServer()
{
    if (!m_server->start()) {
        qWarning() << m_server->startError();
        return false;
    }
    return true;
}

bool tst_PageCrawler::crawl(const QStringList &arguments, Crawl *result, int boundMs)
{
    // The records are what most checks look at: -v writes them to standard error.
    return run(QStringLiteral(TAVI_BIN_DIR "/pagecrawler"), QStringList{QStringLiteral("-v")} + arguments, result,
               boundMs);
}

// Runs a program in the test's working directory while this process serves.
bool tst_PageCrawler::run(const QString &program, const QStringList &arguments, Crawl *result, int boundMs)
{
    QProcess process;
    // A program that did not start is not waited for. The result is left as it was in that case,
    // so callers have to check the return value before they read it.
    return start(&process, program, arguments) && finish(&process, result, boundMs);
}

bool tst_PageCrawler::start(QProcess *process, const QString &program, const QStringList &arguments) const
{
    // Starts from the environment of the test and changes only what a case depends on.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program keeps its settings under HOME, so trusted certificates of one case, or of the
    // person running the tests, cannot reach another.
    environment.insert(QStringLiteral("HOME"), homePath());
    environment.insert(QStringLiteral("TAVI_DATA_DIR"), m_dataDir);
    // Removed in case they are set where the tests are run; the program must not inherit them.
    environment.remove(QStringLiteral("DEBUG_OUT_DATA"));
    environment.remove(QStringLiteral("DEBUG_IN_DATA"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(workPath());
    process->start(program, arguments);
    return process->waitForStarted(10000);
}

// Waits, serving, for the program's end; a program that does not end within the bound is killed.
bool tst_PageCrawler::finish(QProcess *process, Crawl *result, int boundMs)
{
    // Set up before the state is looked at, so a program that ends after that look is still
    // noticed.
    QSignalSpy finished(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // wait() runs the event loop, in which the server answers the child;
    // QProcess::waitForFinished() would block it, and the crawl would stand still. A program that
    // has already ended is not waited for, since its signal would not come again.
    if (process->state() != QProcess::NotRunning && !finished.wait(boundMs)) {
        process->kill();
        process->waitForFinished(5000);
        qWarning().noquote() << process->program() << "did not end:" << process->readAllStandardError().right(3000);
        return false;
    }
    // The system passes on only the low 8 bits of an exit code. Read as signed, 255 becomes the -1
    // that usage() expects, while codes such as 12 stay as they are.
    result->exitCode = qint8(process->exitCode());
    // Standard error comes first and standard output after it, so the order between the two
    // streams is lost. Under the script program in progressLineOnTerminal() the text arrives on
    // standard output.
    result->errors = process->readAllStandardError() + process->readAllStandardOutput();
    if (process->exitStatus() != QProcess::NormalExit)
        qWarning() << process->program() << "crashed";
    return process->exitStatus() == QProcess::NormalExit;
}

bool tst_PageCrawler::crawl(Crawl *result)
{
    // The usual crawl: a device not seen before, whose certificate is accepted by option.
    return crawl({m_server->hostAndPort(), QStringLiteral("--accept-new-certificate")}, result);
}

// Scripts the pages and a menu that names them in the same order. An answer set later for one of
// these targets replaces the one set here, so cases that want a lost or refused page do that after
// this call.
void tst_PageCrawler::scriptPages(const QList<int> &numbers, const QByteArrayList &headLines)
{
    QStringList urls;
    for (int number : numbers) {
        urls << parameterPage(number);
        m_server->setAnswer(pageTarget(number), answer(pageBody(number), 200, headLines));
    }
    m_server->setAnswer("/cgi/menu", answer(menuXml(urls), 200, headLines));
}

// Writes the trusted list in the file and array format the program reads. Writing starts at index
// 0, so entries stored by an earlier crawl are replaced.
void tst_PageCrawler::trust(const QStringList &thumbprints)
{
    QSettings settings(homePath() + QStringLiteral("/.tavi/settings.ini"), QSettings::IniFormat);
    settings.beginWriteArray(QStringLiteral("trustedCertificates"));
    for (int i = 0; i < thumbprints.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("trustedThumbs"), thumbprints.at(i));
    }
    settings.endArray();
    // Puts the file on disk before the program is started, which reads it from another process.
    settings.sync();
}

// The all-pages file as it stands, also while the crawl runs.
QByteArray tst_PageCrawler::allPagesSoFar() const
{
    return readFile(workPath() + QStringLiteral("/config/parameterex_pmenu_all.xml"));
}

// The entries between the wrapper lines of the all-pages file.
QByteArrayList tst_PageCrawler::allPageEntries() const
{
    // The text ends with a line break, so split() gives an empty last piece. Two entries make 6
    // pieces, and the two in the middle are returned. This works for entries of one line, as
    // pageBody() makes them; one broken over three lines would count as three.
    QByteArrayList lines = allPagesSoFar().split('\n');
    if (lines.size() < 4 || lines.first() != declaration || lines.at(1) != "<MainData>"
        || lines.at(lines.size() - 2) != "</MainData>" || !lines.last().isEmpty())
        return {"<not wrapped>"};
    return lines.mid(2, lines.size() - 4);
}

void tst_PageCrawler::exampleMenu()
{
    QVERIFY(startServer());
    const QByteArray binary("AB><CD\n\r\nEF\0><", 15);
    // A clear page is requested in the same way as a parameter page, with the number from its url.
    // The events page is neither, so it is reported and left out.
    m_server->setAnswer(
        "/cgi/menu",
        answer(menuXml({QStringLiteral("content_parameter.html?pmenu=3"), QStringLiteral("content_clear.html?pmenu=7"),
                        QStringLiteral("content_events.html")})));
    m_server->setAnswer("/en-US-IEC.bin", answer(binary));
    m_server->setAnswer(pageTarget(3), answer("<a><b/></a>"));
    m_server->setAnswer(pageTarget(7), answer(declaration + "<P>7</P>"));
    m_server->setAnswer("/cgi/eventex?cmd=all", answer("<e><v/></e>"));
    m_server->setAnswer("/cgi/fbnames", answer(declaration + "<fbnames><item id=\"A1\" IEC=\"A1\"/></fbnames>"));

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 0);

    // Compares the order too: the fixed requests first, then the pages in menu order.
    QCOMPARE(m_server->receivedTargets(), firstRequests + QByteArrayList({pageTarget(3), pageTarget(7)}));
    QCOMPARE(run.errors.count("Not a parameter or clear page: content_events.html"), 1);
    // The menu answered first: 7 - 1 + 2 outstanding when the next answer comes.
    QVERIFY2(QRegularExpression(QStringLiteral("saveParamPage.*: /cgi/confnodes 8\\n"))
                 .match(QString::fromUtf8(run.errors))
                 .hasMatch(),
             run.errors.constData());

    QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_3")), QByteArray("<a>\n<b/>\n</a>"));
    QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_7")), declaration + "\n<P>7</P>");
    QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/eventex_cmd_all")), QByteArray("<e>\n<v/>\n</e>"));
    QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/fbnames")),
             declaration + "\n<fbnames>\n<item id=\"A1\" IEC=\"A1\"/>\n</fbnames>");
    QCOMPARE(readFile(workPath() + QStringLiteral("/en-US-IEC.bin")), binary);
    // An answer that was not scripted leaves a file as well.
    for (const QString &file : {QStringLiteral("/cgi/menu"), QStringLiteral("/cgi/confnodes"),
                                QStringLiteral("/cgi/funclist"), QStringLiteral("/cgi/io")})
        QVERIFY2(QFile::exists(workPath() + file), qPrintable(file));
    QCOMPARE(readFile(workPath() + QStringLiteral("/config/parameterex_pmenu_all.xml")),
             allPages({"<a>\n<b/>\n</a>\n", "<P>7</P>\n"}));

    // The 9 are the seven fixed requests and the two pages. The summary line goes on with figures
    // that vary from run to run.
    QVERIFY2(run.errors.contains("pagecrawler: 9 answers saved, 2 pages, "), run.errors.constData());
    QVERIFY2(run.errors.contains(" 0 retries, 0 failures, "), run.errors.constData());
    // A carriage return is how the progress line is redrawn, which is meant for a terminal only;
    // here standard error is a pipe.
    QVERIFY2(!run.errors.contains('\r'), "progress line written to a pipe");
}

void tst_PageCrawler::pageNamedTwiceIsRequestedOnce()
{
    QVERIFY(startServer());
    // Page 4 is named three times, twice as a parameter page and once as a clear page, and all
    // three lead to the same request. The first mention decides its place, ahead of page 5.
    m_server->setAnswer("/cgi/menu",
                        answer(menuXml({parameterPage(4), parameterPage(5),
                                        QStringLiteral("content_clear.html?pmenu=4"), parameterPage(4)})));
    m_server->setAnswer(pageTarget(4), answer(pageBody(4)));
    m_server->setAnswer(pageTarget(5), answer(pageBody(5)));

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(m_server->receivedTargets().count(pageTarget(4)), 1);
    QCOMPARE(allPageEntries(), QByteArrayList({pageBody(4), pageBody(5)}));
}

void tst_PageCrawler::crawlWithoutPagesEnds_data()
{
    // An empty menu, or one that leads to no page, must not leave the crawl waiting for pages. The
    // rows differ in whether other answers are still to come when the menu is read.
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<bool>("menuLast");
    const QByteArray noPages = menuXml({QStringLiteral("content_events.html")});
    QTest::newRow("empty menu answer") << QByteArray() << false;
    QTest::newRow("menu without parameter pages") << noPages << false;
    QTest::newRow("empty menu answer comes last") << QByteArray() << true;
    QTest::newRow("menu without pages comes last") << noPages << true;
}

void tst_PageCrawler::crawlWithoutPagesEnds()
{
    QFETCH(QByteArray, menu);
    QFETCH(bool, menuLast);
    QVERIFY(startServer());
    TestDeviceServer *server = m_server.data();
    server->setAnswer("/cgi/menu", answer(menu));
    if (menuLast) {
        // A body that does not decode is lost, and the menu asked for again
        // at once, ahead of the documents not yet requested; it decodes once
        // the last of them is requested, so its answer comes last.
        TestDeviceServer::Answer undecodable;
        undecodable.bytes = TestDeviceServer::response(200, "not gzip", {"Content-Encoding: gzip"});
        server->setAnswer("/cgi/menu", undecodable);
        // The answer is exchanged when the last fixed request reaches the server, so the menu's
        // third and last attempt is the first that decodes.
        connect(server, &TestDeviceServer::requestReceived, server,
                [server, menu](const TestDeviceServer::Request &request) {
                    if (request.target == firstRequests.last())
                        server->setAnswer("/cgi/menu", answer(menu));
                });
    }

    Crawl run;
    QVERIFY(crawl({m_server->hostAndPort(), QStringLiteral("--accept-new-certificate")}, &run));
    QCOMPARE(run.exitCode, 0);
    // Five requests go out at once. The menu's first loss makes it the sixth request, ahead of the
    // last two, and its second loss makes it the ninth.
    const QByteArrayList lostTwice
        = firstRequests.mid(0, 5) + QByteArrayList{"/cgi/menu"} + firstRequests.mid(5) + QByteArrayList{"/cgi/menu"};
    QCOMPARE(m_server->receivedTargets(), menuLast ? lostTwice : firstRequests);
    // With no entries the file consists of its wrapper alone, which shows that it was still
    // closed.
    QCOMPARE(readFile(workPath() + QStringLiteral("/config/parameterex_pmenu_all.xml")), allPages({}));
}

void tst_PageCrawler::brokenMenuPartlyCrawled_data()
{
    QTest::addColumn<QByteArray>("menu");
    QTest::addColumn<QByteArrayList>("pages");
    QTest::addColumn<QByteArray>("reason");

    const QByteArray items = "<menu><item name=\"A\"><item url=\"" + parameterPage(1).toUtf8() + "\"/><item url=\""
        + parameterPage(2).toUtf8() + "\">";
    // Both complete items come before the cut, so their pages are crawled although the menu as a
    // whole fails to parse.
    QTest::newRow("cut off in an item") << items + "<item" << QByteArrayList({pageTarget(1), pageTarget(2)})
                                        << QByteArray("Parse error at line");
    // Refused before the first item: nothing to crawl, the rest goes on.
    const QByteArray entity = "<!DOCTYPE menu [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>";
    // The entity holds 4000 characters and is used 300 times, which makes 1200000, above the bound
    // of 1048576.
    QTest::newRow("entities expanding beyond the bound")
        << entity + items + "<item name=\"" + QByteArray("&e;").repeated(300) + "\"/></item></item></menu>"
        << QByteArrayList() << QByteArray("entities expand to more than 1048576 characters");
    QTest::newRow("entity with markup") << "<!DOCTYPE menu [<!ENTITY e \"<item url='" + parameterPage(3).toUtf8()
            + "'/>\">]>" + items + "&e;</item></item></menu>"
                                        << QByteArrayList() << QByteArray("entity \"e\" holds markup");
}

void tst_PageCrawler::brokenMenuPartlyCrawled()
{
    QFETCH(QByteArray, menu);
    QFETCH(QByteArrayList, pages);
    QFETCH(QByteArray, reason);
    QVERIFY(startServer());
    m_server->setAnswer("/cgi/menu", answer(menu));
    // Page 2 is left to the server's default answer; it still has to produce an entry, since the
    // number of entries is compared with the number of pages.
    m_server->setAnswer(pageTarget(1), answer(pageBody(1)));

    Crawl run;
    QVERIFY(crawl(&run));
    // A broken menu has an exit code of its own, so a partial capture is not taken for a whole
    // one.
    QCOMPARE(run.exitCode, 7);
    QCOMPARE(m_server->receivedTargets(), firstRequests + pages);
    QVERIFY2(run.errors.contains("Parse error at line") && run.errors.contains(reason), run.errors.constData());
    QVERIFY2(run.errors.contains("pagecrawler: menu did not parse"), run.errors.constData());
    // The menu is saved as received although it did not parse.
    QVERIFY(QFile::exists(workPath() + QStringLiteral("/cgi/menu")));
    QCOMPARE(allPageEntries().size(), pages.size());
}

void tst_PageCrawler::allPagesFileNotCreated()
{
    QVERIFY(startServer());
    // A plain file named config blocks the directory of that name, so the all-pages file cannot be
    // created.
    QFile blocker(workPath() + QStringLiteral("/config"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 1);
    // The crawl gives up before its first request, as it could not keep what it received.
    QVERIFY(m_server->received().isEmpty());
    QVERIFY2(run.errors.contains("loadMenu(): Failed to open ./config/parameterex_pmenu_all.xml"),
             run.errors.constData());
    QVERIFY2(run.errors.contains("pagecrawler: not created: ./config/parameterex_pmenu_all.xml\n"),
             run.errors.constData());
    QVERIFY2(run.errors.contains(" 1 failures, "), run.errors.constData());
}

void tst_PageCrawler::pathsStayInsideWorkingDirectory()
{
    QVERIFY(startServer());
    // Appended to the page's file name, this would climb out of cgi and land on the all-pages file
    // of the same crawl.
    const QString intoAllPages = QStringLiteral("/../../config/parameterex_pmenu_all.xml");
    // One level further up than the other: the file would lie beside the work and home
    // directories, which is why the listing below may show only those two.
    const QString outside = QStringLiteral("/../../../escaped");
    // Inside, but a name the simulator would not serve.
    const QString dots = QStringLiteral("73..2");
    m_server->setAnswer(
        "/cgi/menu",
        answer(menuXml({parameterPage(1), QStringLiteral("content_parameter.html?pmenu=") + intoAllPages,
                        QStringLiteral("content_parameter.html?pmenu=") + outside,
                        QStringLiteral("content_parameter.html?pmenu=") + dots})));
    m_server->setAnswer(pageTarget(1), answer(pageBody(1)));
    // Goes to each target without an answer of its own, so a page written to the wrong place would
    // bring this content with it.
    m_server->setDefaultAnswer(answer("<bad/>"));

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(QDir(m_run->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("home"), QStringLiteral("work")}));
    // Shows both that page 1 has its entry and that the wrapper is intact, so the all-pages file
    // was not overwritten by a page.
    QCOMPARE(allPageEntries().first(), pageBody(1));
    QVERIFY2(run.errors.contains("parameterex_cmd_read_pmenu_" + intoAllPages.toUtf8()), run.errors.constData());
    QVERIFY2(run.errors.contains("parameterex_cmd_read_pmenu_" + outside.toUtf8()), run.errors.constData());
    QVERIFY(!QFile::exists(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_") + dots));
    QVERIFY2(run.errors.contains("pagecrawler: not written, outside the working directory: "
                                 "./cgi/parameterex_cmd_read_pmenu_73..2 (\"..\" in the name)\n"),
             run.errors.constData());
}

void tst_PageCrawler::unwritableFile()
{
    QVERIFY(startServer());
    scriptPages({1, 2, 3});
    // A directory where the file should be makes the write fail whatever rights the test is run
    // with.
    QVERIFY(QDir(workPath()).mkpath(QStringLiteral("cgi/parameterex_cmd_read_pmenu_2")));

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(TestLogLines::hasRecord(run.errors, "CaptureWriter::saveToFile",
                                     "Failed to open ./cgi/parameterex_cmd_read_pmenu_2"),
             run.errors.constData());
    QVERIFY2(run.errors.contains("not written: ./cgi/parameterex_cmd_read_pmenu_2"), run.errors.constData());
    // One failed file does not stop the crawl; the page after it is saved.
    QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_3")), pageBody(3));
}

// Files are written apart from the network; the summary still lists each
// failure where its answer came.
void tst_PageCrawler::failuresInAnswerOrder()
{
    QVERIFY(startServer());
    scriptPages({1, 2, 3, 4});
    // Failures of two kinds alternate: pages 1 and 3 cannot be written, pages 2 and 4 are answered
    // with an error. Collecting them by kind would break the order expected below.
    for (int unwritable : {1, 3})
        QVERIFY(QDir(workPath()).mkpath(QStringLiteral("cgi/parameterex_cmd_read_pmenu_%1").arg(unwritable)));
    for (int refused : {2, 4})
        m_server->setAnswer(pageTarget(refused), answer("<error/>", 404));

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 3);
    const QByteArrayList expected{
        "pagecrawler: not written: ./cgi/parameterex_cmd_read_pmenu_1",
        "pagecrawler: answered with status 404: " + pageTarget(2),
        "pagecrawler: not written: ./cgi/parameterex_cmd_read_pmenu_3",
        "pagecrawler: answered with status 404: " + pageTarget(4),
        "pagecrawler: 9 answers saved, 2 pages, ",
    };
    QByteArrayList summary;
    for (const QByteArray &line : run.errors.split('\n')) {
        // Leaves out the lines written before the crawl proper. The summary line is cut to the
        // length of the expected text, since the figures behind it vary.
        if (line.startsWith("pagecrawler: ") && !line.startsWith("pagecrawler: trusting")
            && !line.startsWith("pagecrawler: connecting"))
            summary << (line.contains(" answers saved, ") ? line.left(expected.last().size()) : line);
    }
    QCOMPARE(summary, expected);
}

namespace {

enum ConnectionFault { DropAfterSeven, DropOnce, CloseAfterEach };

} // namespace

void tst_PageCrawler::reconnectionsKeepOneCrawl_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("device closes after every 7 answers") << int(DropAfterSeven);
    QTest::newRow("connection dropped once mid-crawl") << int(DropOnce);
    QTest::newRow("device closes after every answer") << int(CloseAfterEach);
}

void tst_PageCrawler::reconnectionsKeepOneCrawl()
{
    QFETCH(int, fault);
    QVERIFY(startServer());
    QList<int> numbers;
    // Sixty pages are enough for many reconnections: with seven answers to a connection, 67
    // requests need at least ten.
    for (int number = 1; number <= 60; ++number)
        numbers << number;
    const QByteArrayList close{"Connection: close"};
    scriptPages(numbers, fault == CloseAfterEach ? close : QByteArrayList());

    TestDeviceServer *server = m_server.data();
    if (fault == CloseAfterEach) {
        // The fixed requests other than the menu have no scripted answer, so the default one has
        // to close the connection too.
        server->setDefaultAnswer(answer(QByteArray(), 200, close));
    } else if (fault == DropAfterSeven) {
        connect(server, &TestDeviceServer::requestReceived, server, [server](const TestDeviceServer::Request &request) {
            // The eighth request on a connection brings it down, and the requests sent along with
            // it are lost too and have to be asked for again.
            if (request.answeredBefore >= 7)
                server->dropConnections();
        });
    } else {
        TestDeviceServer::Answer drop;
        drop.drop = true;
        server->setAnswer(pageTarget(9), drop);
        // Once the first request for page 9 has come in, the real answer takes the place of the
        // drop, so the connection is cut a single time.
        connect(server, &TestDeviceServer::requestReceived, server, [server](const TestDeviceServer::Request &request) {
            if (request.target == pageTarget(9))
                server->setAnswer(pageTarget(9), answer(pageBody(9)));
        });
    }

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(m_server->connectionCount() > 1);

    QByteArrayList entries = allPageEntries();
    // Compared without regard to order, because a lost page is answered later than its neighbours.
    // What counts is that each page appears exactly once.
    std::sort(entries.begin(), entries.end());
    QByteArrayList expected;
    for (int number : qAsConst(numbers)) {
        expected << pageBody(number);
        QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_%1").arg(number)),
                 pageBody(number));
    }
    std::sort(expected.begin(), expected.end());
    QCOMPARE(entries, expected);
    // A lost request goes out first on the next connection, so it is answered
    // there, unless that connection too answers only the first request.
    const QByteArrayList targets = m_server->receivedTargets();
    for (const QByteArray &target : targets)
        QVERIFY2(fault == CloseAfterEach || targets.count(target) <= 2, target.constData());
}

void tst_PageCrawler::answerLostThreeTimes()
{
    QVERIFY(startServer());
    scriptPages({1, 2});
    // Delayed, so the answer before it is on its way when the connection drops.
    TestDeviceServer::Answer drop;
    drop.drop = true;
    drop.delay = 100;
    // Stays in place for the whole crawl, so each attempt ends in the same way.
    m_server->setAnswer(pageTarget(2), drop);

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, 4);
    // Three attempts are one request and two retries, the figure checked in the summary below.
    QCOMPARE(m_server->receivedTargets().count(pageTarget(2)), 3);
    QVERIFY(!QFile::exists(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_2")));
    QCOMPARE(allPageEntries(), QByteArrayList{pageBody(1)});
    QVERIFY2(run.errors.contains("not received after 3 attempts: " + pageTarget(2)), run.errors.constData());
    QVERIFY2(run.errors.contains(" 2 retries, 1 failures, "), run.errors.constData());
}

void tst_PageCrawler::answerBeyondTheBoundLost()
{
    QVERIFY(startServer());
    scriptPages({1, 2});
    // One byte more than the bound of 1000 set below; the other answers stay under it.
    m_server->setAnswer(pageTarget(2), answer(QByteArray(1001, 'x')));

    Crawl run;
    QVERIFY(crawl({m_server->hostAndPort(), QStringLiteral("--accept-new-certificate"),
                   QStringLiteral("--max-answer-size"), QStringLiteral("1000")},
                  &run));
    QCOMPARE(run.exitCode, 4);
    // An answer that is too long is treated like a lost one: it is asked for again until the
    // attempts are used up, and the exit code is 4.
    QCOMPARE(m_server->receivedTargets().count(pageTarget(2)), 3);
    QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_1")), pageBody(1));
    QVERIFY2(run.errors.contains("pagecrawler: not received after 3 attempts: " + pageTarget(2)),
             run.errors.constData());
}

void tst_PageCrawler::gentleCrawl_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<int>("waitMs");
    QTest::newRow("five in flight by default") << QStringList() << 5 << 0;
    QTest::newRow("three in flight") << QStringList{QStringLiteral("--in-flight"), QStringLiteral("3")} << 3 << 0;
    // Longer than an answer's delay: without it the crawl would be quicker.
    QTest::newRow("a wait, one in flight") << QStringList{QStringLiteral("--wait"), QStringLiteral("50")} << 1 << 50;
}

// Answers come late, so that the requests the crawler may send pile up at
// the device; none is lost, and each waits its turn.
void tst_PageCrawler::gentleCrawl()
{
    QFETCH(QStringList, options);
    QFETCH(int, inFlight);
    QFETCH(int, waitMs);
    QVERIFY(startServer());
    QList<int> numbers;
    for (int number = 1; number <= 20; ++number)
        numbers << number;
    scriptPages(numbers);
    // A delay of 10 ms gives the crawler time to fill its pipeline, so the limit is really reached
    // and not merely respected.
    TestDeviceServer::Answer late = answer(QByteArray());
    late.delay = 10;
    m_server->setDefaultAnswer(late);
    for (int number : qAsConst(numbers)) {
        late.bytes = TestDeviceServer::response(200, pageBody(number));
        m_server->setAnswer(pageTarget(number), late);
    }

    QElapsedTimer clock;
    clock.start();
    Crawl run;
    QVERIFY(crawl(QStringList{m_server->hostAndPort(), QStringLiteral("--accept-new-certificate")} + options, &run));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.errors.contains(" 0 retries, 0 failures, "), run.errors.constData());
    const QList<TestDeviceServer::Request> requests = m_server->received();
    // A request sent twice would show here: 7 fixed requests and 20 pages make 27.
    QCOMPARE(requests.size(), firstRequests.size() + numbers.size());
    // Of the requests on a connection, those not yet answered when this one came.
    int most = 0;
    for (int i = 0; i < requests.size(); ++i) {
        int before = 0;
        for (int j = 0; j < i; ++j)
            before += requests.at(j).connection == requests.at(i).connection;
        // Takes the earlier requests on the same connection, subtracts those already answered and
        // adds this one. For the fifth request with nothing answered yet that is 4 - 0 + 1 = 5.
        most = std::max(most, before - requests.at(i).answeredBefore + 1);
    }
    // Must be met exactly: a higher value breaks the promise to the device, a lower one means that
    // the option had no effect.
    QCOMPARE(most, inFlight);
    // With a wait of 50 ms, 27 requests need at least 1350 ms. For the rows without a wait the
    // check holds trivially.
    QVERIFY2(elapsed >= qint64(requests.size()) * waitMs, qPrintable(QString::number(elapsed)));
}

void tst_PageCrawler::certificateRefusedAfterReconnection()
{
    QVERIFY(startServer());
    scriptPages({1, 2, 3});
    TestDeviceServer::Answer held = answer(pageBody(3));
    // Page 3 is held back, so the crawl is sure to be still running when the devices are
    // exchanged.
    held.hold = true;
    m_server->setAnswer(pageTarget(3), held);
    // Trusted through the list and not by option: --accept-new-certificate would let the second
    // device through as well.
    trust({Thumbprint::of(m_server->certificate())});
    TestDeviceServer other;
    QVERIFY2(other.start(), qPrintable(other.startError()));

    QProcess process;
    QVERIFY(start(&process, QStringLiteral(TAVI_BIN_DIR "/pagecrawler"), {m_server->hostAndPort()}));
    // Waits in the event loop until page 2 is on disk. From then on only page 3 is missing, which
    // fixes the figures checked below.
    QTRY_VERIFY_WITH_TIMEOUT(allPagesSoFar().contains(pageBody(2)), 20000);
    // Another device on the same address from the next connection on.
    const QByteArray address = m_server->hostAndPort().toLatin1();
    const quint16 port = m_server->serverPort();
    // close() only ends listening, so the open connection has to be dropped separately. The port
    // is then free for the other server.
    m_server->close();
    m_server->dropConnections();
    // The other server was started on a port of its own and now moves to the port the crawler will
    // connect to again.
    other.close();
    QVERIFY(other.listen(QHostAddress::LocalHost, port));

    Crawl run;
    QVERIFY(finish(&process, &run, 30000));
    QCOMPARE(run.exitCode, 4);
    // The certificate is judged before anything is sent, so the second device sees no request.
    QVERIFY(other.received().isEmpty());
    QCOMPARE(allPageEntries(), QByteArrayList({pageBody(1), pageBody(2)}));
    // The address showed another when it was last accepted.
    QVERIFY2(run.errors.contains("pagecrawler: the certificate of https://" + address + " CHANGED from "
                                 + Thumbprint::of(m_server->certificate()).toLatin1() + " to "
                                 + Thumbprint::of(other.certificate()).toLatin1() + ", which is not trusted\n"),
             run.errors.constData());
    QVERIFY2(run.errors.contains("pagecrawler: 1 answers never arrived\n"), run.errors.constData());
    QVERIFY2(run.errors.contains("pagecrawler: 9 answers saved, 2 pages, "), run.errors.constData());
    // The capture is of the first device; the manifest names the other too.
    const QJsonObject manifest = manifestIn(workPath());
    QCOMPARE(manifest.value(QLatin1String("certificate")).toObject().value(QLatin1String("decision")).toString(),
             QStringLiteral("trusted"));
    // The main certificate entry keeps the device the capture came from. Certificates met on later
    // connections go into a list of their own.
    const QJsonObject later = manifest.value(QLatin1String("laterCertificates")).toArray().at(0).toObject();
    QCOMPARE(later.value(QLatin1String("sha1")).toString(), Thumbprint::of(other.certificate()));
    QCOMPARE(later.value(QLatin1String("decision")).toString(), QStringLiteral("refusedChanged"));
}

void tst_PageCrawler::interruptEndsTheCrawl_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void tst_PageCrawler::interruptEndsTheCrawl()
{
    QFETCH(int, signal);
    QVERIFY(startServer());
    scriptPages({1, 2, 3});
    TestDeviceServer::Answer held = answer(pageBody(3));
    held.hold = true;
    // The held answer keeps the crawl from finishing before the signal is sent.
    m_server->setAnswer(pageTarget(3), held);

    QProcess process;
    QVERIFY(start(&process, QStringLiteral(TAVI_BIN_DIR "/pagecrawler"),
                  {m_server->hostAndPort(), QStringLiteral("--accept-new-certificate")}));
    // Each entry is in the file as soon as it is appended.
    QTRY_VERIFY_WITH_TIMEOUT(allPagesSoFar().contains(pageBody(2)), 20000);
    // The closing tag is missing while the crawl runs. After the signal allPageEntries() finds it,
    // so the interrupted program still closed the file.
    QCOMPARE(allPagesSoFar(), declaration + "\n<MainData>\n" + pageBody(1) + '\n' + pageBody(2) + '\n');
    QCOMPARE(::kill(pid_t(process.processId()), signal), 0);

    Crawl run;
    QVERIFY(finish(&process, &run, 20000));
    // The same code as for answers that did not arrive, since page 3 was still owed.
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(allPageEntries(), QByteArrayList({pageBody(1), pageBody(2)}));
    QVERIFY2(run.errors.contains("pagecrawler: interrupted\npagecrawler: 1 answers never arrived\n"),
             run.errors.constData());
    QVERIFY2(run.errors.contains("pagecrawler: 9 answers saved, 2 pages, "), run.errors.constData());
}

// Bound to take long if every line break moved the rest of the page.
void tst_PageCrawler::largePageSavedInOnePass()
{
    QVERIFY(startServer());
    // The count is of "><" pairs, so the page is 96 MiB, and with one break in each pair 144 MiB
    // once saved.
    const int tags = 48 * 1024 * 1024;
    m_server->setAnswer("/cgi/menu", answer(menuXml({parameterPage(1)})));
    m_server->setAnswer(pageTarget(1), answer(QByteArray("><").repeated(tags)));

    Crawl run;
    // The bound is 20 s instead of the usual 60, so that a method whose cost grows with the square
    // of the size does not finish in time.
    QVERIFY(crawl({m_server->hostAndPort(), QStringLiteral("--accept-new-certificate")}, &run, 20000));
    QCOMPARE(run.exitCode, 0);
    const QByteArray lines = QByteArray(">\n<").repeated(tags);
    // Compared with == inside QVERIFY, which gives a plain yes or no for content of this size.
    QVERIFY(readFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_1")) == lines);
    // The entry compared in place: copies of this size weigh on the machine.
    const QByteArray head = declaration + "\n<MainData>\n";
    // Begins with the break that ends the entry, so the entry between head and tail is exactly the
    // saved page.
    const QByteArray tail = "\n</MainData>\n";
    const QByteArray all = allPagesSoFar();
    QCOMPARE(all.size(), head.size() + lines.size() + tail.size());
    QVERIFY(all.startsWith(head) && all.endsWith(tail));
    QVERIFY(QByteArray::fromRawData(all.constData() + head.size(), lines.size()) == lines);
}

void tst_PageCrawler::errorStatus_data()
{
    QTest::addColumn<bool>("alsoLost");
    QTest::addColumn<bool>("alsoUnwritable");
    QTest::addColumn<int>("exitCode");
    // The rows set the order of precedence when several things go wrong: a file not written, 3,
    // comes before a lost answer, 4, and that before an error status, 8.
    QTest::newRow("error status") << false << false << 8;
    QTest::newRow("lost answer wins over error status") << true << false << 4;
    QTest::newRow("unwritable file wins over both") << true << true << 3;
}

void tst_PageCrawler::errorStatus()
{
    QFETCH(bool, alsoLost);
    QFETCH(bool, alsoUnwritable);
    QFETCH(int, exitCode);
    QVERIFY(startServer());
    scriptPages({1, 2, 3});
    m_server->setAnswer(pageTarget(2), answer("<error/>", 404));
    if (alsoLost) {
        TestDeviceServer::Answer drop;
        drop.drop = true;
        // The delay lets the answers before it get through, so page 2 is saved before the
        // connection drops.
        drop.delay = 100;
        m_server->setAnswer(pageTarget(3), drop);
    }
    if (alsoUnwritable)
        QVERIFY(QDir(workPath()).mkpath(QStringLiteral("cgi/parameterex_cmd_read_pmenu_1")));

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, exitCode);
    // The body of the error answer is kept as the page file, so what the device said can be read
    // later.
    QCOMPARE(readFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_2")), QByteArray("<error/>"));
    QVERIFY2(run.errors.contains("answered with status 404: " + pageTarget(2)), run.errors.constData());
}

void tst_PageCrawler::deepMenus_data()
{
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("enclosed");
    QTest::addColumn<int>("exitCode");
    // Only nested items count towards the bound of 1000. The device and menu elements around them
    // make the document 1002 levels deep, and it still passes.
    QTest::newRow("1000 levels are crawled whole") << 1000 << true << 0;
    QTest::newRow("1000 levels without enclosing elements are crawled whole") << 1000 << false << 0;
    QTest::newRow("1001 levels without enclosing elements are refused") << 1001 << false << 7;
    QTest::newRow("100000 levels are refused") << 100000 << true << 7;
}

void tst_PageCrawler::deepMenus()
{
    QFETCH(int, levels);
    QFETCH(bool, enclosed);
    QFETCH(int, exitCode);
    QVERIFY(startServer());
    // Every 100th level and the deepest one name a page.
    QByteArray menu = enclosed ? "<device><menu>" : "";
    QByteArrayList expected;
    for (int level = 1; level <= levels; ++level) {
        // With 1000 levels this gives ten pages. With 1001 the deepest level adds an eleventh,
        // though that menu is refused before any page is requested.
        const bool page = level % 100 == 0 || level == levels;
        menu += "<item name=\"L\"";
        if (page) {
            menu += " url=\"" + parameterPage(level).toUtf8() + '"';
            m_server->setAnswer(pageTarget(level), answer(pageBody(level)));
            expected.prepend(pageTarget(level)); // children before their parent
        }
        menu += '>';
    }
    menu += QByteArray("</item>").repeated(levels) + (enclosed ? "</menu></device>" : "");
    m_server->setAnswer("/cgi/menu", answer(menu));

    Crawl run;
    QVERIFY(crawl(&run));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(m_server->receivedTargets(), exitCode == 0 ? firstRequests + expected : firstRequests);
    // The saved menu can be longer than the one sent, because line breaks are put between its
    // tags.
    QVERIFY(QFileInfo(workPath() + QStringLiteral("/cgi/menu")).size() >= menu.size());
    // Only the end of the output is shown on failure, as records of such a menu may be very long.
    if (exitCode != 0)
        QVERIFY2(run.errors.contains("Parsing file failed"), run.errors.right(2000).constData());
}

void tst_PageCrawler::captureDirectory_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("capture"); // where the crawl goes, below the working directory

    const QStringList intoD{QStringLiteral("--directory"), QStringLiteral("d")};
    QTest::newRow("second crawl refused") << int(CrawlBefore) << QStringList() << 6 << QString();
    QTest::newRow("second crawl with --overwrite")
        << int(CrawlBefore) << QStringList{QStringLiteral("--overwrite")} << 0 << QString();
    // Neither of the two directory levels exists yet, so both have to be created.
    QTest::newRow("second crawl into a directory made for it")
        << int(CrawlBefore) << QStringList{QStringLiteral("--directory"), QStringLiteral("new/capture")} << 0
        << QStringLiteral("new/capture");
    QTest::newRow("--directory holding a capture refused")
        << int(CrawlIntoDirectoryBefore) << intoD << 6 << QStringLiteral("d");
    QTest::newRow("--directory holding a capture with --overwrite")
        << int(CrawlIntoDirectoryBefore) << intoD + QStringList{QStringLiteral("--overwrite")} << 0
        << QStringLiteral("d");
    QTest::newRow("a page file alone is a capture") << int(PageFileBefore) << QStringList() << 6 << QString();
    QTest::newRow("a log alone is none") << int(LogBefore) << QStringList() << 0 << QString();
    QTest::newRow("a crawl refused its certificate left none") << int(RefusedBefore) << QStringList() << 0 << QString();
}

void tst_PageCrawler::captureDirectory()
{
    QFETCH(int, before);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, capture);
    QVERIFY(startServer());
    scriptPages({1, 2});
    // Where the crawl under test puts its files. An empty capture column stands for the working
    // directory itself.
    const QString root = capture.isEmpty() ? workPath() : workPath() + QLatin1Char('/') + capture;
    const QStringList address{m_server->hostAndPort()};
    const QStringList accepting = address + QStringList{QStringLiteral("--accept-new-certificate")};
    Crawl first;
    switch (before) {
    case CrawlBefore:
        QVERIFY(crawl(accepting, &first));
        QCOMPARE(first.exitCode, 0);
        break;
    case CrawlIntoDirectoryBefore:
        QVERIFY(crawl(accepting + QStringList{QStringLiteral("--directory"), capture}, &first));
        QCOMPARE(first.exitCode, 0);
        break;
    // A refused crawl writes a manifest as well, as manifestOfUnfinishedCrawl() shows, so a
    // manifest alone must not count as a capture.
    case RefusedBefore:
        QVERIFY(crawl(address, &first));
        QCOMPARE(first.exitCode, 5);
        break;
    case LogBefore:
        QVERIFY(writeTestFile(workPath() + QStringLiteral("/pagecrawler.log"), "records of another day\n"));
        break;
    case PageFileBefore:
        QVERIFY(writeTestFile(workPath() + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_9"), pageBody(9)));
        break;
    }
    // Taken between the two crawls, so that a refused second crawl can be shown to have left the
    // manifest and the log byte for byte the same.
    const QByteArray manifestBefore = readTestFile(root + QLatin1Char('/') + manifestName);
    const QByteArray logBefore = readTestFile(root + QStringLiteral("/pagecrawler.log"));
    const int connectionsBefore = m_server->connectionCount();

    Crawl run;
    QVERIFY(crawl(accepting + options, &run));
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0) {
        // Nothing is done: the capture there stays as it was.
        QCOMPARE(m_server->connectionCount(), connectionsBefore);
        QCOMPARE(readTestFile(root + QLatin1Char('/') + manifestName), manifestBefore);
        QCOMPARE(readTestFile(root + QStringLiteral("/pagecrawler.log")), logBefore);
        QVERIFY2(run.errors.contains(" holds a capture already ("), run.errors.constData());
        QVERIFY2(run.errors.contains("--directory DIR, or replace that capture with --overwrite\n"),
                 run.errors.constData());
        return;
    }
    const QJsonObject manifest = manifestIn(root);
    QCOMPARE(outcomeOf(manifest).value(QLatin1String("complete")).toBool(), true);
    QCOMPARE(manifest.value(QLatin1String("options")).toObject().value(QLatin1String("overwrite")).toBool(),
             options.contains(QStringLiteral("--overwrite")));
    QVERIFY(listedFiles(manifest).contains(QStringLiteral("cgi/parameterex_cmd_read_pmenu_2")));
    QCOMPARE(readFile(root + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_2")), pageBody(2));
    // The log goes with the capture; records already there stay.
    const QByteArray log = readTestFile(root + QStringLiteral("/pagecrawler.log"));
    // The log is extended and not replaced, so only the part after the old content is searched for
    // the new crawl's record.
    QVERIFY(log.startsWith(logBefore));
    QVERIFY(TestLogLines::hasRecord(log.mid(logBefore.size()), "PageCrawler::loadMenu", "Not yet connected!"));
}

void tst_PageCrawler::manifestOfCompleteCrawl()
{
    QVERIFY(startServer());
    // Besides these two pages the binary file and one more document get content of their own, so
    // that the sizes and hashes compared below are not all alike.
    scriptPages({3, 7});
    const QByteArray binary("AB><CD\n\r\nEF\0><", 15);
    m_server->setAnswer("/en-US-IEC.bin", answer(binary));
    m_server->setAnswer("/cgi/io", answer("<io><card/></io>"));

    // Leaves one millisecond of slack for the comparison with the recorded start.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    Crawl run;
    QVERIFY(crawl({m_server->hostAndPort(), QStringLiteral("--accept-new-certificate"), QStringLiteral("--timeout"),
                   QStringLiteral("30")},
                  &run));
    QCOMPARE(run.exitCode, 0);

    const QJsonObject manifest = manifestIn(workPath());
    QCOMPARE(manifest.value(QLatin1String("formatVersion")).toInt(), 1);
    QCOMPARE(manifest.value(QLatin1String("tool")).toString(), QStringLiteral("pagecrawler"));
    QVERIFY(!manifest.value(QLatin1String("toolVersion")).toString().isEmpty());
    QCOMPARE(manifest.value(QLatin1String("state")).toString(), QStringLiteral("ended"));
    const QJsonObject device = manifest.value(QLatin1String("device")).toObject();
    QCOMPARE(device.value(QLatin1String("host")).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(device.value(QLatin1String("port")).toInt(), int(m_server->serverPort()));
    const QSslCertificate served = m_server->certificate();
    const QJsonObject certificate = manifest.value(QLatin1String("certificate")).toObject();
    QCOMPARE(certificate.value(QLatin1String("sha1")).toString(), Thumbprint::of(served));
    QCOMPARE(certificate.value(QLatin1String("sha256")).toString(),
             QString::fromLatin1(served.digest(QCryptographicHash::Sha256).toHex().toUpper()));
    QCOMPARE(certificate.value(QLatin1String("subject")).toString(), QStringLiteral("CN=127.0.0.1"));
    QCOMPARE(certificate.value(QLatin1String("serialNumber")).toString(), QString::fromLatin1(served.serialNumber()));
    QCOMPARE(QDateTime::fromString(certificate.value(QLatin1String("validTo")).toString(), Qt::ISODate),
             served.expiryDate());
    QCOMPARE(certificate.value(QLatin1String("decision")).toString(), QStringLiteral("acceptedNew"));
    // Read from the same directory that start() hands to the program, so this is the pair the
    // program presents. value(0) gives a null certificate if nothing is found, and the comparison
    // then fails.
    const QSslCertificate client
        = QSslCertificate::fromPath(QStringLiteral(TAVI_DATA_DIR_BUILD "/hmi_cert.pem")).value(0);
    QCOMPARE(manifest.value(QLatin1String("clientCertificate")).toObject().value(QLatin1String("sha1")).toString(),
             Thumbprint::of(client));
    const QDateTime started
        = QDateTime::fromString(manifest.value(QLatin1String("started")).toString(), Qt::ISODateWithMs);
    const QDateTime ended = QDateTime::fromString(manifest.value(QLatin1String("ended")).toString(), Qt::ISODateWithMs);
    QCOMPARE(started.timeSpec(), Qt::UTC);
    QVERIFY(before <= started && started <= ended && ended <= QDateTime::currentDateTimeUtc());
    const QJsonObject options = manifest.value(QLatin1String("options")).toObject();
    // Not given on the command line: the manifest records the defaults, 5 in flight and no wait,
    // next to the timeout that was set.
    QCOMPARE(options.value(QLatin1String("inFlight")).toInt(), 5);
    QCOMPARE(options.value(QLatin1String("waitMs")).toInt(), 0);
    QCOMPARE(options.value(QLatin1String("timeoutSeconds")).toInt(), 30);
    const QJsonObject outcome = outcomeOf(manifest);
    // The default of -1 keeps a missing exit code from passing as 0.
    QCOMPARE(outcome.value(QLatin1String("exitCode")).toInt(-1), 0);
    QCOMPARE(outcome.value(QLatin1String("meaning")).toString(), QStringLiteral("every answer saved"));
    QCOMPARE(outcome.value(QLatin1String("complete")).toBool(), true);
    QCOMPARE(outcome.value(QLatin1String("answersSaved")).toInt(), 9);
    QCOMPARE(outcome.value(QLatin1String("pages")).toInt(), 2);
    QVERIFY(outcome.value(QLatin1String("failures")).toArray().isEmpty());

    // Every file of the capture, once, as it lies on disk.
    const QMap<QString, QJsonObject> files = listedFiles(manifest);
    // The map holds one element for each path, so equal sizes mean that no file is listed twice.
    QCOMPARE(manifest.value(QLatin1String("files")).toArray().size(), files.size());
    QCOMPARE(files.keys(), capturedFiles(workPath()));
    for (const QJsonObject &file : files) {
        const QString path = file.value(QLatin1String("path")).toString();
        const QByteArray content = readFile(workPath() + QLatin1Char('/') + path);
        QCOMPARE(file.value(QLatin1String("size")).toInt(), content.size());
        QCOMPARE(file.value(QLatin1String("sha256")).toString(), sha256Of(content));
        const QJsonValue status = file.value(QLatin1String("status"));
        // The all-pages file is put together from many answers and has no status of its own, hence
        // null; the others were answered with 200.
        QVERIFY2(path == QLatin1String("config/parameterex_pmenu_all.xml") ? status.isNull() : status.toInt() == 200,
                 qPrintable(path));
    }
}

void tst_PageCrawler::manifestOfUnfinishedCrawl_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("exitCode"); // -1: none yet
    QTest::addColumn<bool>("listed"); // every file on disk is listed; else none

    // An interrupted crawl and one that timed out still complete their manifest. A killed one
    // cannot, so what remains is the manifest written during the crawl, which lists no files yet.
    QTest::newRow("interrupted") << int(Interrupted) << QStringLiteral("ended") << 4 << true;
    QTest::newRow("killed") << int(Killed) << QStringLiteral("inProgress") << -1 << false;
    QTest::newRow("no progress within the timeout") << int(TimedOut) << QStringLiteral("ended") << 4 << true;
    QTest::newRow("a page not found") << int(PageNotFound) << QStringLiteral("ended") << 8 << true;
    QTest::newRow("certificate refused") << int(CertificateRefused) << QStringLiteral("ended") << 5 << true;
}

void tst_PageCrawler::manifestOfUnfinishedCrawl()
{
    QFETCH(int, ending);
    QFETCH(QString, state);
    QFETCH(int, exitCode);
    QFETCH(bool, listed);
    QVERIFY(startServer());
    scriptPages({1, 2, 3});
    TestDeviceServer::Answer third = answer(pageBody(3));
    // Holding page 3 keeps the crawl open for the signals and makes it run into the timeout. Where
    // the certificate is refused it plays no part, since no request is sent.
    third.hold = ending != PageNotFound;
    if (ending == PageNotFound)
        third = answer("Cannot open document", 404);
    m_server->setAnswer(pageTarget(3), third);

    QStringList arguments{m_server->hostAndPort()};
    if (ending != CertificateRefused)
        arguments << QStringLiteral("--accept-new-certificate");
    if (ending == TimedOut)
        arguments << QStringLiteral("--timeout") << QStringLiteral("1");
    QProcess process;
    QVERIFY(start(&process, QStringLiteral(TAVI_BIN_DIR "/pagecrawler"), arguments));
    if (ending == Interrupted || ending == Killed) {
        QTRY_VERIFY_WITH_TIMEOUT(allPagesSoFar().contains(pageBody(2)), 20000);
        // The manifest is on disk during the crawl already, so a crawl that is killed does not
        // pass for a finished one.
        QCOMPARE(manifestIn(workPath()).value(QLatin1String("state")).toString(), QStringLiteral("inProgress"));
        QCOMPARE(::kill(pid_t(process.processId()), ending == Killed ? SIGKILL : SIGINT), 0);
    }
    Crawl run;
    // finish() waits for a killed program too but returns false, as it did not exit normally; only
    // that case may do so.
    QVERIFY(finish(&process, &run, 20000) || ending == Killed);

    const QJsonObject manifest = manifestIn(workPath());
    QCOMPARE(manifest.value(QLatin1String("state")).toString(), state);
    const QJsonObject outcome = outcomeOf(manifest);
    // A killed crawl has no exit code in its manifest, so the default of -1 is what the table
    // expects for it.
    QCOMPARE(outcome.value(QLatin1String("exitCode")).toInt(-1), exitCode);
    // The default is true, so a manifest without this value fails the check: even the one left by
    // a killed crawl has to say false.
    QCOMPARE(outcome.value(QLatin1String("complete")).toBool(true), false);
    if (exitCode > 0)
        QCOMPARE(run.exitCode, exitCode);
    const QMap<QString, QJsonObject> files = listedFiles(manifest);
    QCOMPARE(files.keys(), listed ? capturedFiles(workPath()) : QStringList());
    // Page 2 is listed wherever the crawl got that far and could finish its manifest; with the
    // certificate refused, code 5, it was not requested at all.
    QCOMPARE(files.contains(QStringLiteral("cgi/parameterex_cmd_read_pmenu_2")), listed && exitCode != 5);
    // Only the 404 answer to page 3 was received. In the other cases it was held back or not asked
    // for, so no file exists.
    QCOMPARE(files.contains(QStringLiteral("cgi/parameterex_cmd_read_pmenu_3")), ending == PageNotFound);
    if (ending == PageNotFound) {
        QCOMPARE(files.value(QStringLiteral("cgi/parameterex_cmd_read_pmenu_3")).value(QLatin1String("status")).toInt(),
                 404);
        QVERIFY(outcome.value(QLatin1String("failures"))
                    .toArray()
                    .contains(QStringLiteral("answered with status 404: ") + QString::fromLatin1(pageTarget(3))));
    }
    // Which device it was is known once its certificate was decided on.
    const QJsonObject certificate = manifest.value(QLatin1String("certificate")).toObject();
    QCOMPARE(certificate.value(QLatin1String("sha1")).toString(), Thumbprint::of(m_server->certificate()));
    QCOMPARE(certificate.value(QLatin1String("decision")).toString(),
             ending == CertificateRefused ? QStringLiteral("refusedNew") : QStringLiteral("acceptedNew"));
}

void tst_PageCrawler::changedCertificate_data()
{
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("decision");
    // The placeholders are filled in by changedCertificate(). %3, used by the warning in the last
    // row, stands for the port.
    QTest::addColumn<QString>("line"); // %1 the first device's thumbprint, %2 the second's
    QTest::addColumn<bool>("remembersSecond");

    QTest::newRow("same device, no word") << int(SameDevice) << 0 << QStringLiteral("trusted") << QString() << false;
    QTest::newRow("another device, not trusted: refused")
        << int(OtherDevice) << 5 << QStringLiteral("refusedChanged")
        << QStringLiteral("CHANGED from %1 (last accepted) to %2, which is not trusted; nothing requested. If the "
                          "device was replaced or its certificate renewed, check that it shows %2, then run again "
                          "with --accept-new-certificate\n")
        << false;
    QTest::newRow("another device accepted after checking")
        << int(OtherDeviceAccepted) << 0 << QStringLiteral("acceptedChanged")
        << QStringLiteral("from now on, thumbprint %2; it CHANGED from %1 (last accepted)\n") << true;
    QTest::newRow("devices that swapped addresses, both trusted")
        << int(OtherDeviceTrustedToo) << 0 << QStringLiteral("trustedChanged")
        << QStringLiteral("warning: the certificate of https://127.0.0.1:%3 CHANGED from %1 (last accepted) to %2, "
                          "which is trusted as well")
        << true;
}

// The address shows another certificate than when it was last accepted.
void tst_PageCrawler::changedCertificate()
{
    QFETCH(int, second);
    QFETCH(int, exitCode);
    QFETCH(QString, decision);
    QFETCH(QString, line);
    QFETCH(bool, remembersSecond);
    QVERIFY(startServer());
    const quint16 port = m_server->serverPort();
    const QStringList address{m_server->hostAndPort()};
    Crawl first;
    // Leaves two marks in the settings: the thumbprint in the trusted list, and the same
    // thumbprint as the last one accepted at this address.
    QVERIFY(crawl(address + QStringList{QStringLiteral("--accept-new-certificate")}, &first));
    QCOMPARE(first.exitCode, 0);
    const QString firstThumbprint = Thumbprint::of(m_server->certificate());

    // Another pair on the same address.
    TestDeviceServer other;
    TestDeviceServer *device = m_server.data();
    if (second != SameDevice) {
        QVERIFY2(other.start(), qPrintable(other.startError()));
        m_server->close();
        // Together with close() this frees the port, so the other server can take over the very
        // address that the settings remember.
        m_server->dropConnections();
        other.close();
        QVERIFY(other.listen(QHostAddress::LocalHost, port));
        device = &other;
    }
    const QString secondThumbprint = Thumbprint::of(device->certificate());
    // The working directory already holds the first crawl's capture, which a second crawl into it
    // would be refused for.
    QStringList options = address + QStringList{QStringLiteral("--directory"), QStringLiteral("second")};
    if (second == OtherDeviceAccepted)
        options << QStringLiteral("--accept-new-certificate");
    // Both thumbprints are written, because trust() starts at index 0 and replaces what the first
    // crawl stored there.
    if (second == OtherDeviceTrustedToo)
        trust({firstThumbprint, secondThumbprint});
    Crawl run;
    QVERIFY(crawl(options, &run));
    QCOMPARE(run.exitCode, exitCode);
    // A refused device must not have seen a request, while an accepted one must.
    QCOMPARE(device->received().isEmpty(), exitCode != 0);
    // The two thumbprints are filled in by one call and the port by another, which takes the
    // lowest placeholder left. A device that is the same as before must not be called changed.
    if (line.isEmpty())
        QVERIFY2(!run.errors.contains("CHANGED"), run.errors.constData());
    else
        QVERIFY2(run.errors.contains(line.arg(firstThumbprint, secondThumbprint).arg(port).toLatin1()),
                 run.errors.constData());

    const QJsonObject certificate
        = manifestIn(workPath() + QStringLiteral("/second")).value(QLatin1String("certificate")).toObject();
    QCOMPARE(certificate.value(QLatin1String("sha1")).toString(), secondThumbprint);
    QCOMPARE(certificate.value(QLatin1String("decision")).toString(), decision);
    QCOMPARE(certificate.value(QLatin1String("previousSha1")).toString(),
             second == SameDevice ? QString() : firstThumbprint);
    // Remembered per address beside the trusted list, whose format stays.
    QSettings settings(homePath() + QStringLiteral("/.tavi/settings.ini"), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("addressCertificates"));
    // A refused certificate does not replace the remembered one, so the next crawl will report the
    // change again.
    QCOMPARE(settings.value(address.first()).toString(), remembersSecond ? secondThumbprint : firstThumbprint);
    settings.endGroup();
    const int trusted = settings.beginReadArray(QStringLiteral("trustedCertificates"));
    // One entry comes from the first crawl. The second is added by accepting the other device, or
    // was written by trust().
    QCOMPARE(trusted, second == OtherDevice || second == SameDevice ? 1 : 2);
    settings.endArray();
}

void tst_PageCrawler::trustedListAccepts()
{
    QVERIFY(startServer());
    // The matching thumbprint stands second, so the whole list has to be searched and not only its
    // first entry.
    trust({QStringLiteral("00"), Thumbprint::of(m_server->certificate())});

    Crawl run;
    QVERIFY(crawl({m_server->hostAndPort()}, &run));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(m_server->receivedTargets(), firstRequests);
}

void tst_PageCrawler::acceptNewCertificateStoresIt()
{
    QVERIFY(startServer());
    Crawl first;
    // The option comes last here, after another option and its value; its place must not matter.
    QVERIFY(crawl({m_server->hostAndPort(), QStringLiteral("--timeout"), QStringLiteral("30"),
                   QStringLiteral("--accept-new-certificate")},
                  &first));
    QCOMPARE(first.exitCode, 0);

    QSettings settings(homePath() + QStringLiteral("/.tavi/settings.ini"), QSettings::IniFormat);
    QCOMPARE(settings.beginReadArray(QStringLiteral("trustedCertificates")), 1);
    settings.setArrayIndex(0);
    QCOMPARE(settings.value(QStringLiteral("trustedThumbs")).toString(), Thumbprint::of(m_server->certificate()));
    settings.endArray();

    Crawl second;
    // Runs without the option and passes only because the first crawl stored the certificate. It
    // needs a directory of its own, as the first one now holds a capture.
    QVERIFY(crawl({m_server->hostAndPort(), QStringLiteral("--directory"), QStringLiteral("second")}, &second));
    QCOMPARE(second.exitCode, 0);
}

void tst_PageCrawler::untrustedCertificateRefused()
{
    QVERIFY(startServer());
    Crawl run;
    QVERIFY(crawl({m_server->hostAndPort()}, &run));
    QCOMPARE(run.exitCode, 5);
    QVERIFY(m_server->received().isEmpty());
    QVERIFY2(run.errors.contains(Thumbprint::of(m_server->certificate()).toLatin1()), run.errors.constData());
    QVERIFY2(run.errors.contains("--accept-new-certificate"), run.errors.constData());
    // A refusal leaves no trace in the settings, so nothing is trusted by accident at the next
    // run.
    QVERIFY(!QFile::exists(homePath() + QStringLiteral("/.tavi/settings.ini")));
}

void tst_PageCrawler::noProgressBound()
{
    // Listens only to be given a free port, then closes, so that connecting to that port is
    // refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();

    QElapsedTimer clock;
    clock.start();
    Crawl run;
    QVERIFY(crawl({address, QStringLiteral("--timeout"), QStringLiteral("2")}, &run, 20000));
    QCOMPARE(run.exitCode, 4);
    // A refused connection is tried again until the timeout. With 2 s the bound is reached before
    // the attempts run out, hence code 4; with the 300 s in cannotBegin() the attempts run out
    // first, and the code is 10.
    QVERIFY(clock.elapsed() >= 2000);
    QVERIFY2(run.errors.contains(address.toLatin1()), run.errors.constData());
    QVERIFY2(run.errors.contains("Connection refused"), run.errors.constData());
}

void tst_PageCrawler::tricklingBytesAreNoProgress()
{
    TricklingServer server;
    QVERIFY(server.start());
    Crawl run;
    // A line comes every 200 ms, so several arrive within the timeout of 1 s. If bytes counted as
    // progress, the crawl would not end before the 20 s bound.
    QVERIFY(crawl({QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("--accept-new-certificate"),
                   QStringLiteral("--timeout"), QStringLiteral("1")},
                  &run, 20000));
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.errors.contains("pagecrawler: no progress for 1 s with https://127.0.0.1:"), run.errors.constData());
    // All seven fixed requests are still owed, as the first answer did not end.
    QVERIFY2(run.errors.contains("pagecrawler: 7 answers never arrived\n"), run.errors.constData());
}

void tst_PageCrawler::progressLineOnTerminal_data()
{
    QTest::addColumn<bool>("verbose");
    QTest::newRow("quiet") << false;
    QTest::newRow("-v") << true;
}

// On a terminal a long crawl shows one progress line and the summary, and
// with -v every record besides; the log beside the capture has every record.
void tst_PageCrawler::progressLineOnTerminal()
{
    QFETCH(bool, verbose);
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("no script program to give pagecrawler a terminal");
    QVERIFY(startServer());
    // With this many pages the progress line is redrawn often, and stray records would stand out.
    const int pages = 3000;
    QList<int> numbers;
    for (int page = 1; page <= pages; ++page)
        numbers << page;
    scriptPages(numbers);

    Crawl run;
    // The command is passed to a shell, hence the quotes around the path of the program.
    const QString command = QStringLiteral("'" TAVI_BIN_DIR "/pagecrawler' %1 %2 --accept-new-certificate")
                                .arg(verbose ? QStringLiteral("-v") : QString(), m_server->hostAndPort());
    // The script program gives the child a terminal and, with -e, returns the child's exit code,
    // which the next check relies on. The copy it would keep goes to /dev/null. The this-> is
    // needed because the local variable run hides the method.
    QVERIFY(this->run(script, {QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")}, &run, 120000));
    QCOMPARE(run.exitCode, 0);
    // 3000 pages and the 7 fixed requests, so 3007 answers in all.
    const QByteArray answers = QByteArray::number(pages + 7);
    QVERIFY2(run.errors.contains("\r" + answers + "/" + answers + " answers\033[K"),
             run.errors.right(2000).constData());
    // Cleared before the summary, which stays on a line of its own.
    QVERIFY2(run.errors.contains("\r\033[Kpagecrawler: " + answers + " answers saved"),
             run.errors.right(2000).constData());
    int records = 0;
    for (const QByteArray &line : run.errors.split('\n')) {
        // What stays on the screen: the text after the last clearing of the line.
        const int cleared = line.lastIndexOf("\033[K");
        // The clearing sequence is 3 bytes long: escape, bracket and K. trimmed() also removes the
        // carriage return that a terminal puts before each line break.
        const QByteArray shown = (cleared < 0 ? line : line.mid(cleared + 3)).trimmed();
        if (shown.startsWith("debug "))
            ++records;
        else if (!verbose)
            QVERIFY2(shown.isEmpty() || shown.startsWith("pagecrawler: ") || shown.contains(" answers"),
                     line.constData());
    }
    // With -v the screen shows more records than there are pages; without it not a single one,
    // though the log checked below has them all the same.
    QVERIFY(verbose ? records > pages : records == 0);
    const QByteArray log = readFile(workPath() + QStringLiteral("/pagecrawler.log"));
    QVERIFY(log.count("debug Simulator/PageCrawler:") > pages);
}

void tst_PageCrawler::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no argument") << QStringList() << QByteArray("missing <server address>");
    QTest::newRow("option in place of the address")
        << QStringList{QStringLiteral("--accept-new-certificate")} << QByteArray("missing <server address>");
    QTest::newRow("timeout without seconds") << QStringList{QStringLiteral("127.0.0.1:1"), QStringLiteral("--timeout")}
                                             << QByteArray("missing value after '--timeout'");
    QTest::newRow("negative timeout") << QStringList{QStringLiteral("--timeout"), QStringLiteral("-5"),
                                                     QStringLiteral("127.0.0.1:1")}
                                      << QByteArray("bad value '-5' of --timeout (a number of seconds above 0)");
    QTest::newRow("answer size of no bytes")
        << QStringList{QStringLiteral("127.0.0.1:1"), QStringLiteral("--max-answer-size"), QStringLiteral("0")}
        << QByteArray("bad value '0' of --max-answer-size (a number of bytes above 0)");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--tiemout"), QStringLiteral("5"),
                                                   QStringLiteral("127.0.0.1:1")}
                                    << QByteArray("unknown option '--tiemout'");
    QTest::newRow("second address") << QStringList{QStringLiteral("127.0.0.1:1"), QStringLiteral("127.0.0.1:2")}
                                    << QByteArray("too many operands: '127.0.0.1:2'");
    // An empty argument is an address given and left blank, so its message differs from the one
    // for no argument at all.
    QTest::newRow("empty address") << QStringList{QString()} << QByteArray("no server address given");
    QTest::newRow("path") << QStringList{QStringLiteral("127.0.0.1:1/cgi/menu")}
                          << QByteArray("'127.0.0.1:1/cgi/menu' has a path or query ('/cgi/menu')");
    QTest::newRow("plain http") << QStringList{QStringLiteral("http://127.0.0.1:1")}
                                << QByteArray("'http://127.0.0.1:1' is a plain http:// address");
    QTest::newRow("six in flight") << QStringList{QStringLiteral("127.0.0.1:1"), QStringLiteral("--in-flight"),
                                                  QStringLiteral("6")}
                                   << QByteArray("bad value '6' of --in-flight (a number from 1 to 5)");
    QTest::newRow("none in flight") << QStringList{QStringLiteral("127.0.0.1:1"), QStringLiteral("--in-flight"),
                                                   QStringLiteral("0")}
                                    << QByteArray("bad value '0' of --in-flight (a number from 1 to 5)");
    // The expected text stops before the upper limit, so a change of that limit does not break
    // this row.
    QTest::newRow("negative wait") << QStringList{QStringLiteral("127.0.0.1:1"), QStringLiteral("--wait"),
                                                  QStringLiteral("-1")}
                                   << QByteArray("bad value '-1' of --wait (a number from 0 to ");
    // One port below the range, one above it and one that is no number all get the same message.
    for (const char *port : {"0", "99999", "abc"}) {
        const QString address = QStringLiteral("127.0.0.1:") + QLatin1String(port);
        QTest::addRow("port %s", port) << QStringList{
            address} << "bad port '" + QByteArray(port) + "' in '" + address.toLatin1() + "' (1 to 65535)";
    }
}

// Refused at once, with one line naming what is wrong and the usage line,
// before anything is written.
void tst_PageCrawler::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);
    Crawl run;
    // The bound is only 10 s: bad arguments have to be noticed without any attempt to connect.
    QVERIFY(crawl(arguments, &run, 10000));
    QCOMPARE(run.exitCode, -1);
    QVERIFY2(run.errors.contains("pagecrawler: " + line), run.errors.constData());
    QVERIFY2(run.errors.contains("\nUsage: pagecrawler [options] <server address>"), run.errors.constData());
    // Not even a log or a manifest may be left behind by a call that was refused.
    QVERIFY(QDir(workPath()).isEmpty());
}

// As pasted from a browser's address bar.
void tst_PageCrawler::trailingSlashAccepted()
{
    QVERIFY(startServer());
    scriptPages({1});
    Crawl run;
    QVERIFY(crawl({QStringLiteral("https://") + m_server->hostAndPort() + QLatin1Char('/'),
                   QStringLiteral("--accept-new-certificate")},
                  &run));
    QCOMPARE(run.exitCode, 0);
    // The scheme and the slash are gone from the address the crawler names, which leaves host and
    // port.
    QVERIFY2(run.errors.contains("pagecrawler: connecting to " + m_server->hostAndPort().toLatin1()),
             run.errors.constData());
}

void tst_PageCrawler::cannotBegin_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withoutClientPair");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("line");

    // Supplies a port at which nothing listens: the system picks a free one, and it is given up
    // again before the rows are used.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString nothingListening = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    QTest::newRow("nothing listening") << nothingListening << false << 10
                                       << "pagecrawler: cannot connect to " + nothingListening.toLatin1()
            + " after 5 attempts";
    // Names ending in .invalid are reserved so that they do not resolve. The message shows 443,
    // the port used when the address names none.
    QTest::newRow("name that does not resolve")
        << QStringLiteral("nonexistent.invalid") << false << 9
        << QByteArray("pagecrawler: the host name of nonexistent.invalid:443 does not resolve");
    // Nothing listens at this address either, yet the missing pair is what is reported, so it is
    // checked before connecting.
    QTest::newRow("no client certificate pair")
        << nothingListening << true << 11 << QByteArray("pagecrawler: no client certificate: neither ");
}

// A crawl that cannot begin ends within seconds, not after the timeout.
void tst_PageCrawler::cannotBegin()
{
    QFETCH(QString, address);
    QFETCH(bool, withoutClientPair);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, line);
    if (withoutClientPair)
        m_dataDir = workPath();

    Crawl run;
    // The program is allowed 300 s but the test waits only 30, so a crawl that merely waited for
    // its timeout would be killed and fail the case.
    QVERIFY(crawl({address, QStringLiteral("--timeout"), QStringLiteral("300")}, &run, 30000));
    QCOMPARE(int(run.exitCode), exitCode);
    QVERIFY2(run.errors.contains(line), run.errors.constData());
}

// A device that does not take the client certificate says so with a TLS
// alert. The openssl program plays it: Qt's server socket cannot send one.
void tst_PageCrawler::clientCertificateRefused()
{
    const TestSelfSignedPair device(QStringLiteral("device"));
    // The only authority the device will accept client certificates from. The crawler's own
    // certificate has nothing to do with it, so the check at the device fails.
    const TestSelfSignedPair trusted(QStringLiteral("someone else"));
    QVERIFY2(device.isValid() && trusted.isValid(), qPrintable(device.errorString() + trusted.errorString()));
    // Finds a free port for the openssl program, which has to be told where to listen.
    QTcpServer free;
    QVERIFY(free.listen(QHostAddress::LocalHost));
    const quint16 port = free.serverPort();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    free.close();

    QProcess server;
    // Ends the server on each way out, also when a check fails and returns early. The guard is
    // declared after the process and so runs before the process object is destroyed.
    const auto stop = qScopeGuard([&server] {
        server.kill();
        server.waitForFinished(5000);
    });
    // -Verify makes a client certificate compulsory, and -verify_return_error ends the handshake
    // if it does not check out, instead of carrying on with it.
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"), address, QStringLiteral("-cert"),
                  device.certificatePath(), QStringLiteral("-key"), device.keyPath(), QStringLiteral("-Verify"),
                  QStringLiteral("1"), QStringLiteral("-verify_return_error"), QStringLiteral("-CAfile"),
                  trusted.certificatePath(), QStringLiteral("-www")});
    QVERIFY(server.waitForStarted(10000));
    QTcpSocket probe;
    // Started does not yet mean listening, so connections are tried until one succeeds. Each try
    // first drops the last one, because a socket that is still busy cannot connect anew.
    QTRY_VERIFY_WITH_TIMEOUT(
        (probe.abort(), probe.connectToHost(QHostAddress::LocalHost, port), probe.waitForConnected(200)), 10000);
    probe.abort();

    Crawl run;
    QVERIFY(crawl({address, QStringLiteral("--accept-new-certificate")}, &run, 30000));
    QCOMPARE(int(run.exitCode), 12);
    QVERIFY2(run.errors.contains("pagecrawler: " + address.toLatin1() + " refused the client certificate (thumbprint "),
             run.errors.constData());
    // The message passes on what the TLS layer reported, which tells this refusal from a
    // connection that simply broke off.
    QVERIFY2(run.errors.contains("alert"), run.errors.constData());
}

void tst_PageCrawler::resources()
{
    QResource catalogue(QStringLiteral(":/hmi-widgets.xml"));
    QVERIFY(catalogue.isValid());
    // The catalogue is built in compressed form; reading it through QFile below shows that it
    // unpacks to XML with the expected root element.
    QCOMPARE(catalogue.compressionAlgorithm(), QResource::ZlibCompression);
    QFile file(catalogue.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QVERIFY(reader.readNextStartElement());
    QCOMPARE(reader.name().toString(), QStringLiteral("HMI"));
    // An empty or absent resource has size 0, so a licence text left out of the build shows here.
    for (const QString &licence : {QStringLiteral(":/licenses/qt.html"), QStringLiteral(":/licenses/zlib.html")})
        QVERIFY2(QFile(licence).size() > 0, qPrintable(licence));
}

QTEST_GUILESS_MAIN(tst_PageCrawler)
#include "tst_PageCrawler.moc"
