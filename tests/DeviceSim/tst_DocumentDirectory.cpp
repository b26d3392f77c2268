/*
 * Checks how a directory of saved documents answers request targets: which file a target opens,
 * which targets count as missing, and which are refused with a logged reason. One setup step
 * writes a small tree to disk, including a file outside the served directory and a link to it. A
 * table of targets then drives a single test body, which opens each target against that tree and
 * compares the lookup result, the bytes and the log. The rows depend on the exact file names
 * written in setup, so the two must change together.
 */
#include "Simulator/DeviceSim/DocumentDirectory.h"

#include "TestFileWriter.h"
#include "TestHome.h"
#include "TestLogRecorder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class tst_DocumentDirectory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void read_data();
    void read();

private:
    TestHome m_home;
    // Root handed to DocumentDirectory. It is a subdirectory of the work path, so that "secret"
    // can sit beside it, outside what is served.
    QString m_served;
};

void tst_DocumentDirectory::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_served = m_home.workPath() + QStringLiteral("/device");
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/cgi/menu"), "<menu/>"));
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/cgi/parameterex_cmd_read_pmenu_130"), "<page/>"));
    // The explicit length 5 keeps the leading NUL; without it the array would be built as a C
    // string and come out empty.
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/en-US-IEC.bin"), QByteArray("\0\1><\n", 5)));
    QVERIFY(
        writeTestFile(m_home.workPath() + QStringLiteral("/device/cgi/parameterex_cmd_read_pmenu_73..2"), "<page/>"));
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/capture-manifest.json"), "{}"));
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/device/pagecrawler.log"), "debug x"));
    QVERIFY(writeTestFile(m_home.workPath() + QStringLiteral("/secret"), "outside"));
    // The link itself lies inside the served tree and only its target is outside, so the name
    // "/cgi/link" gives no hint of the escape. It comes after the writes because its directory has
    // to exist.
    QVERIFY(QFile::link(m_home.workPath() + QStringLiteral("/secret"), m_served + QStringLiteral("/cgi/link")));
}

void tst_DocumentDirectory::read_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("lookup");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal");

    const int found = DocumentDirectory::Found;
    const int notFound = DocumentDirectory::NotFound;
    const int refused = DocumentDirectory::Refused;
    const QString none;
    const QString parent = QStringLiteral("\"..\" in the name");
    QTest::newRow("menu") << QByteArray("/cgi/menu") << found << QByteArray("<menu/>") << none;
    // The query is part of the file name: "?", "=" and "&" each become "_", giving
    // parameterex_cmd_read_pmenu_130 from setup.
    QTest::newRow("page by query") << QByteArray("/cgi/parameterex?cmd=read&pmenu=130") << found
                                   << QByteArray("<page/>") << none;
    QTest::newRow("binary unchanged") << QByteArray("/en-US-IEC.bin") << found << QByteArray("\0\1><\n", 5) << none;
    QTest::newRow("missing page") << QByteArray("/cgi/parameterex?cmd=read&pmenu=9") << notFound << QByteArray()
                                  << none;
    QTest::newRow("directory") << QByteArray("/cgi") << notFound << QByteArray() << none;
    QTest::newRow("root") << QByteArray("/") << notFound << QByteArray() << none;
    // A replayed capture's own records are there, but no device has them.
    QTest::newRow("the crawl's manifest") << QByteArray("/capture-manifest.json") << notFound << QByteArray() << none;
    QTest::newRow("the crawl's log") << QByteArray("/pagecrawler.log") << notFound << QByteArray() << none;
    QTest::newRow("parent segment") << QByteArray("/../secret") << refused << QByteArray() << parent;
    // From device/cgi, two steps up reach the work path, where "secret" really exists, so a lookup
    // that followed the path would find it.
    QTest::newRow("parent inside path") << QByteArray("/cgi/../../secret") << refused << QByteArray() << parent;
    QTest::newRow("parent in query") << QByteArray("/cgi/x?a=/../../secret") << refused << QByteArray() << parent;
    // The file is there, but no capture could have saved it.
    QTest::newRow("two dots inside a page number")
        << QByteArray("/cgi/parameterex?cmd=read&pmenu=73..2") << refused << QByteArray() << parent;
    QTest::newRow("dot segment") << QByteArray("/./cgi/menu") << refused << QByteArray()
                                 << QStringLiteral("\".\" segment in the name");
    QTest::newRow("empty segment") << QByteArray("/cgi//menu") << refused << QByteArray()
                                   << QStringLiteral("empty segment in the name");
    QTest::newRow("no leading slash") << QByteArray("cgi/menu") << refused << QByteArray()
                                      << QStringLiteral("URL without a leading \"/\"");
    QTest::newRow("backslash") << QByteArray("/cgi\\..\\..\\secret") << refused << QByteArray()
                               << QStringLiteral("backslash in the name");
    // Length 11 covers the 9 characters of "/cgi/menu", the NUL and the "x". Cut at the NUL, the
    // target would name an existing file.
    QTest::newRow("NUL") << QByteArray("/cgi/menu\0x", 11) << refused << QByteArray()
                         << QStringLiteral("control character in the name");
    QTest::newRow("link leading outside")
        << QByteArray("/cgi/link") << refused << QByteArray() << QStringLiteral("a link leads out of the capture");
}

void tst_DocumentDirectory::read()
{
    QFETCH(QByteArray, target);
    QFETCH(int, lookup);
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);

    const DocumentDirectory documents(m_served);
    QVERIFY(documents.isValid());
    QFile file;
    // Must exist before open() is called, so that the refusal is recorded.
    const TestLogRecorder log;
    QCOMPARE(int(documents.open(target, &file)), lookup);
    QCOMPARE(file.isOpen() ? file.readAll() : QByteArray(), content);
    // A refusal logs exactly one line, such as: Refused: /../secret ".." in the name. Other
    // results log none. Passing the size to fromLatin1 keeps the NUL row's target whole.
    QCOMPARE(log.matching(QStringLiteral("Refused:")),
             refusal.isEmpty()
                 ? QStringList()
                 : QStringList{QStringLiteral("Refused: ") + QString::fromLatin1(target.constData(), target.size())
                               + QLatin1Char(' ') + refusal});
}

QTEST_GUILESS_MAIN(tst_DocumentDirectory)
#include "tst_DocumentDirectory.moc"
