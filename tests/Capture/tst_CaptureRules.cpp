/*
 * Checks the rules that tie a device's URLs to files of a capture: how a URL becomes a name, which
 * names are refused and why, how links are followed inside the capture, and how a directory is
 * recognised as holding one. Most tests are tables whose rows carry the input and the expected
 * answer. Where a function gives a reason, an empty reason means the name is accepted. The tests
 * that need files build a small capture below a TestHome of their own, so rows do not affect each
 * other.
 */
#include "Capture/CaptureRules.h"

#include "TestFileWriter.h"
#include "TestHome.h"

#include <QtTest>

// Qt Test calls a slot once for each row of the slot with the same name and "_data" added, so a
// new case is usually just a new row.
class tst_CaptureRules : public QObject
{
    Q_OBJECT

private slots:
    void pageFileName_data();
    void pageFileName();
    void relativeFile_data();
    void relativeFile();
    void documentFiles();
    void resolvedFile_data();
    void resolvedFile();
    void parameterPageUrl_data();
    void parameterPageUrl();
    void captureFileIn_data();
    void captureFileIn();
    void isCaptureFile_data();
    void isCaptureFile();
};

// The file name is the URL with "." before it and each of "?", "=" and "&" turned into "_".
// Slashes stay and become directories.
void tst_CaptureRules::pageFileName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("plain path") << QStringLiteral("/cgi/menu") << QStringLiteral("./cgi/menu");
    QTest::newRow("query") << QStringLiteral("/cgi/eventex?cmd=all") << QStringLiteral("./cgi/eventex_cmd_all");
    QTest::newRow("parameter page") << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=130")
                                    << QStringLiteral("./cgi/parameterex_cmd_read_pmenu_130");
    QTest::newRow("language binary") << QStringLiteral("/en-US-IEC.bin") << QStringLiteral("./en-US-IEC.bin");
    // Percent signs are not decoded: a%20b remains those five characters in the name.
    QTest::newRow("percent kept as is") << QStringLiteral("/cgi/lr?lrState=a%20b")
                                        << QStringLiteral("./cgi/lr_lrState_a%20b");
    // Each separator gives an underscore of its own and runs are not merged: "==" and "&&" become
    // two each, and the final "?" one more.
    QTest::newRow("every separator replaced") << QStringLiteral("/a?b==c&&d?") << QStringLiteral("./a_b__c__d_");
}

void tst_CaptureRules::pageFileName()
{
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    QCOMPARE(CaptureRules::pageFileName(url), fileName);
}

void tst_CaptureRules::relativeFile_data()
{
    // A row has either a file or a refusal, with the other left empty. The file is relative to the
    // capture's root, so it lacks the "./" that pageFileName() puts in front.
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("parameter page") << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=130")
                                    << QStringLiteral("cgi/parameterex_cmd_read_pmenu_130") << QString();
    // A slash in the query makes a directory: the file is "1.2" below
    // "cgi/parameterex_cmd_read_pmenu_7". Single dots within a segment are fine.
    QTest::newRow("page number with a slash and dots")
        << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=7/1.2")
        << QStringLiteral("cgi/parameterex_cmd_read_pmenu_7/1.2") << QString();
    // As nothing is decoded, "%2e%2e" is plain text and no parent directory, so the name is
    // accepted.
    QTest::newRow("non-ASCII and percent signs kept")
        << QStringLiteral("/cgi/x?a=%2e%2e/é") << QStringLiteral("cgi/x_a_%2e%2e/é") << QString();
    const QString parent = QStringLiteral("\"..\" in the name");
    // Two dots in a row are refused wherever they stand, even in "73..2", which would not lead to
    // a parent directory. The rule is wider than needed and simple to check.
    QTest::newRow("two dots inside a page number")
        << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=73..2") << QString() << parent;
    QTest::newRow("parent segment") << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=/../../../etc/passwd")
                                    << QString() << parent;
    QTest::newRow("trailing dots") << QStringLiteral("/cgi/x..") << QString() << parent;
    // A single dot is refused only when it is a whole segment; "1.2" above passes.
    QTest::newRow("dot segment") << QStringLiteral("/cgi/./menu") << QString()
                                 << QStringLiteral("\".\" segment in the name");
    QTest::newRow("empty segment") << QStringLiteral("/cgi//menu") << QString()
                                   << QStringLiteral("empty segment in the name");
    // The part after the last slash is empty, so the name would mean a directory and not a file an
    // answer could be written to.
    QTest::newRow("trailing slash") << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=3/") << QString()
                                    << QStringLiteral("empty segment in the name");
    // Without its first slash this is "/etc/passwd", which starts at the file system's root. The
    // reason must be "absolute name" and not the empty segment, which fixes which check speaks
    // first.
    QTest::newRow("absolute") << QStringLiteral("//etc/passwd") << QString() << QStringLiteral("absolute name");
    // Qt reads names beginning with ":/" as resources built into the program, so they count as
    // absolute although no slash comes first.
    QTest::newRow("resource path") << QStringLiteral("/:/hmi-widgets.xml") << QString()
                                   << QStringLiteral("absolute name");
    QTest::newRow("backslash") << QStringLiteral("/cgi\\x") << QString() << QStringLiteral("backslash in the name");
    // The NUL is joined on as a QChar, so it sits inside the string with an "x" after it and does
    // not end it.
    QTest::newRow("NUL") << QStringLiteral("/cgi/menu") + QChar(0) + QStringLiteral("x") << QString()
                         << QStringLiteral("control character in the name");
    QTest::newRow("line feed") << QStringLiteral("/cgi/x?a=1\nb") << QString()
                               << QStringLiteral("control character in the name");
    // Nothing is left once the leading slash is taken off.
    QTest::newRow("root") << QStringLiteral("/") << QString() << QStringLiteral("empty name");
    QTest::newRow("no leading slash") << QStringLiteral("cgi/menu") << QString()
                                      << QStringLiteral("URL without a leading \"/\"");
}

void tst_CaptureRules::relativeFile()
{
    QFETCH(QString, url);
    QFETCH(QString, file);
    QFETCH(QString, refusal);
    // Starting from a text that no row expects shows that the reason is cleared for an accepted
    // name, not just left alone.
    QString why = QStringLiteral("not set");
    QCOMPARE(CaptureRules::relativeFile(url, &why), file);
    QCOMPARE(why, refusal);
}

// Every document has a file of its own, and the all-pages file is none of them.
void tst_CaptureRules::documentFiles()
{
    QStringList files;
    for (const CaptureRules::Document document : CaptureRules::documents())
        files << CaptureRules::relativeFile(CaptureRules::documentUrl(document));
    // Compared as a list, so the order of documents() counts as well. A new document has to be
    // added here at its place.
    QCOMPARE(files,
             QStringList({QStringLiteral("cgi/menu"), QStringLiteral("cgi/confnodes"), QStringLiteral("cgi/funclist"),
                          QStringLiteral("cgi/io"), QStringLiteral("cgi/eventex_cmd_all"),
                          QStringLiteral("en-US-IEC.bin"), QStringLiteral("cgi/fbnames")}));
    // An empty refusal means the name passes the same rules that names made from URLs have to
    // pass.
    QCOMPARE(CaptureRules::nameRefusal(CaptureRules::allPagesFile()), QString());
}

void tst_CaptureRules::resolvedFile_data()
{
    // Three results are told apart: a path, no path with a reason, and no path without one, which
    // means that the file is simply not there.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("refusal");

    const QString outside = QStringLiteral("a link leads out of the capture");
    QTest::newRow("file") << QStringLiteral("cgi/menu") << QStringLiteral("cgi/menu") << QString();
    QTest::newRow("link inside") << QStringLiteral("cgi/inside") << QStringLiteral("cgi/menu") << QString();
    // "lists" is a link to "cgi", so the expected path is the real one, "cgi/menu", and not the
    // name asked for.
    QTest::newRow("directory linked inside") << QStringLiteral("lists/menu") << QStringLiteral("cgi/menu") << QString();
    QTest::newRow("missing") << QStringLiteral("cgi/none") << QString() << QString();
    // The link's target would lie inside the capture but does not exist, so this counts as missing
    // and not as leading outside.
    QTest::newRow("dangling link") << QStringLiteral("cgi/dangling") << QString() << QString();
    QTest::newRow("link to a file outside") << QStringLiteral("cgi/outside") << QString() << outside;
    // "up" links to the directory above the root. The last part of the name is an ordinary file,
    // so links have to be followed in every part and not just the last.
    QTest::newRow("link to a directory outside") << QStringLiteral("up/secret") << QString() << outside;
    // The target is in "capture2", whose path begins with the text of "capture". Comparing the
    // paths without a separator at the end of the root would take it for a file inside.
    QTest::newRow("sibling directory with the root's name as prefix")
        << QStringLiteral("cgi/neighbour") << QString() << outside;
    // "secret" does exist at that place, so the refusal comes from the name itself and not from a
    // file that is missing.
    QTest::newRow("unsafe name") << QStringLiteral("cgi/../../secret") << QString()
                                 << QStringLiteral("\"..\" in the name");
}

void tst_CaptureRules::resolvedFile()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    const TestHome home;
    QVERIFY(home.isValid());
    // The temporary directory may itself be reached through a link. Resolving it first makes the
    // expected paths comparable with the resolved ones that come back.
    const QString work = QFileInfo(home.workPath()).canonicalFilePath();
    const QString root = work + QStringLiteral("/capture");
    QVERIFY(writeTestFile(root + QStringLiteral("/cgi/menu"), "<menu/>"));
    QVERIFY(writeTestFile(work + QStringLiteral("/secret"), "outside"));
    QVERIFY(writeTestFile(work + QStringLiteral("/capture2/x"), "neighbour"));
    // QFile::link() takes the target first and the name of the new link second.
    QVERIFY(QFile::link(root + QStringLiteral("/cgi/menu"), root + QStringLiteral("/cgi/inside")));
    QVERIFY(QFile::link(root + QStringLiteral("/cgi/gone"), root + QStringLiteral("/cgi/dangling")));
    QVERIFY(QFile::link(work + QStringLiteral("/secret"), root + QStringLiteral("/cgi/outside")));
    QVERIFY(QFile::link(work, root + QStringLiteral("/up")));
    QVERIFY(QFile::link(root + QStringLiteral("/cgi"), root + QStringLiteral("/lists")));
    QVERIFY(QFile::link(work + QStringLiteral("/capture2/x"), root + QStringLiteral("/cgi/neighbour")));

    QString why = QStringLiteral("not set");
    // The expected path is written relative to the root in the table and completed here, while an
    // empty one stays empty.
    QCOMPARE(CaptureRules::resolvedFile(root, name, &why), path.isEmpty() ? QString() : root + QLatin1Char('/') + path);
    QCOMPARE(why, refusal);
}

void tst_CaptureRules::parameterPageUrl_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("url");

    // The page number is carried over from the menu's link into the query that reads the page:
    // pmenu=130 stays pmenu=130.
    QTest::newRow("parameter page") << QStringLiteral("content_parameter.html?pmenu=130")
                                    << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=130");
    // A clear page is read with the same request as a parameter page; only the link's name
    // differs.
    QTest::newRow("clear page") << QStringLiteral("content_clear.html?pmenu=7")
                                << QStringLiteral("/cgi/parameterex?cmd=read&pmenu=7");
    // Pages of other kinds have no such request, which an empty URL says.
    QTest::newRow("measurement page") << QStringLiteral("content_measurements.html?pmenu=3") << QString();
    // The name has to begin the link; finding it further on is not enough.
    QTest::newRow("prefix not at the start") << QStringLiteral("x/content_parameter.html?pmenu=1") << QString();
}

void tst_CaptureRules::parameterPageUrl()
{
    QFETCH(QString, page);
    QFETCH(QString, url);
    QCOMPARE(CaptureRules::parameterPageUrl(page), url);
}

void tst_CaptureRules::captureFileIn_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QByteArray>("manifest"); // null: none
    QTest::addColumn<QString>("found");

    const QByteArray noFiles = "{\"formatVersion\": 1, \"state\": \"ended\", \"files\": []}";
    // The all-pages file is listed without a status, so it does not count as an answer from the
    // device.
    const QByteArray noAnswer = "{\"formatVersion\": 1, \"state\": \"ended\", \"files\": [{\"path\": "
                                "\"config/parameterex_pmenu_all.xml\"}]}";
    // An error status still makes an answer: even a 404 was saved and is worth protecting from
    // being overwritten.
    const QByteArray oneAnswer
        = "{\"formatVersion\": 1, \"state\": \"ended\", \"files\": [{\"path\": \"cgi/menu\", \"status\": 404}]}";
    const QByteArray inProgress = "{\"formatVersion\": 1, \"state\": \"inProgress\", \"files\": []}";
    const QStringList allPages{CaptureRules::allPagesFile()};
    const QString manifest = QStringLiteral("capture-manifest.json");
    QTest::newRow("empty directory") << QStringList() << QByteArray() << QString();
    QTest::newRow("a log and notes") << QStringList{QStringLiteral("pagecrawler.log"), QStringLiteral("notes.txt")}
                                     << QByteArray() << QString();
    QTest::newRow("manifest of a crawl that wrote nothing") << QStringList() << noFiles << QString();
    // The all-pages file is on disk here, yet the ended manifest says that no answer was saved,
    // and the manifest decides. Compare the row further down where the same file lies there
    // without a manifest.
    QTest::newRow("manifest of a crawl that saved no answer") << allPages << noAnswer << QString();
    // No page is on disk, so the manifest alone is what marks the directory as taken, and its name
    // is returned.
    QTest::newRow("manifest listing an answer") << QStringList() << oneAnswer << manifest;
    // The list of a crawl still in progress is empty whatever was saved, so the files on disk
    // decide and the page is named.
    QTest::newRow("manifest in progress, pages on disk")
        << QStringList{QStringLiteral("cgi/parameterex_cmd_read_pmenu_4")} << inProgress
        << QStringLiteral("cgi/parameterex_cmd_read_pmenu_4");
    QTest::newRow("manifest in progress alone") << QStringList() << inProgress << QString();
    // What cannot be read might belong to a capture, so it counts as one and the crawl does not
    // replace it unasked.
    QTest::newRow("unreadable manifest") << QStringList() << QByteArray("{\"formatVersion\": 1") << manifest;
    QTest::newRow("a document") << QStringList{QStringLiteral("cgi/fbnames")} << QByteArray()
                                << QStringLiteral("cgi/fbnames");
    QTest::newRow("the language binary") << QStringList{QStringLiteral("en-US-IEC.bin")} << QByteArray()
                                         << QStringLiteral("en-US-IEC.bin");
    QTest::newRow("the all-pages file alone") << allPages << QByteArray() << CaptureRules::allPagesFile();
    QTest::newRow("one page file") << QStringList{QStringLiteral("cgi/parameterex_cmd_read_pmenu_17")} << QByteArray()
                                   << QStringLiteral("cgi/parameterex_cmd_read_pmenu_17");
    // Lying in "cgi" is not enough; the name has to be that of a document or a parameter page.
    QTest::newRow("another file in cgi") << QStringList{QStringLiteral("cgi/other")} << QByteArray() << QString();
    // The slash at the end makes captureFileIn() below create directories. They carry the right
    // names but hold no answer.
    QTest::newRow("directories named as documents")
        << QStringList{QStringLiteral("cgi/menu/"), QStringLiteral("cgi/parameterex_cmd_read_pmenu_2/")} << QByteArray()
        << QString();
}

void tst_CaptureRules::captureFileIn()
{
    QFETCH(QStringList, files);
    QFETCH(QByteArray, manifest);
    QFETCH(QString, found);
    const TestHome home;
    QVERIFY(home.isValid());
    const QString root = home.workPath() + QStringLiteral("/capture");
    QVERIFY(QDir().mkpath(root));
    // A name ending in "/" is a directory.
    for (const QString &file : qAsConst(files))
        QVERIFY(file.endsWith(QLatin1Char('/')) ? QDir(root).mkpath(file)
                                                : writeTestFile(root + QLatin1Char('/') + file, "x"));
    // A null array means that the row has no manifest, whereas an empty one would still write an
    // empty file.
    if (!manifest.isNull())
        QVERIFY(writeTestFile(root + QStringLiteral("/capture-manifest.json"), manifest));
    QCOMPARE(CaptureRules::captureFileIn(root), found);
}

void tst_CaptureRules::isCaptureFile_data()
{
    // Only names are given and nothing is created, so the answer rests on the name alone.
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("isCaptureFile");

    QTest::newRow("menu") << QStringLiteral("cgi/menu") << true;
    QTest::newRow("language binary") << QStringLiteral("en-US-IEC.bin") << true;
    QTest::newRow("all-pages file") << QStringLiteral("config/parameterex_pmenu_all.xml") << true;
    QTest::newRow("page file") << QStringLiteral("cgi/parameterex_cmd_read_pmenu_107") << true;
    // The manifest and the log describe a capture but are not part of its content, although
    // captureFileIn() may name the manifest as the sign of one.
    QTest::newRow("manifest") << QStringLiteral("capture-manifest.json") << false;
    QTest::newRow("log") << QStringLiteral("pagecrawler.log") << false;
    QTest::newRow("the user's file") << QStringLiteral("menu-readable.xml") << false;
    // A user's notes stay the user's, even next to the saved answers.
    QTest::newRow("another file below cgi") << QStringLiteral("cgi/notes.txt") << false;
}

void tst_CaptureRules::isCaptureFile()
{
    QFETCH(QString, relative);
    QFETCH(bool, isCaptureFile);
    QCOMPARE(CaptureRules::isCaptureFile(relative), isCaptureFile);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_CaptureRules)
#include "tst_CaptureRules.moc"
