/*
 * Drives CaptureWriter directly, without a network, and compares the files it leaves on disk and
 * the outcome it hands back. The order of calls is openAllPages(), then save() for each answer,
 * then closeAllPages(), and takeOutcome() to collect counts, failures and written files. Each case
 * runs in a temporary home made by init() and dropped by cleanup(), so the relative paths in the
 * checks belong to that case alone. Expected sizes and hashes are worked out from the files as
 * they lie on disk.
 */
#include "Simulator/CaptureWriter.h"

#include "Capture/CaptureRules.h"

#include "TestFileReader.h"
#include "TestHome.h"
#include "TestLogRecorder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtTest>

namespace {

const QByteArray declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// What the all-pages file holds right after openAllPages(). It is built from the constant above
// it, so the two have to keep this order: objects in one source file are initialized from top to
// bottom.
const QByteArray head = declaration + "\n<MainData>\n";
const QString pagePrefix = QStringLiteral("/cgi/parameterex?cmd=read&pmenu=");
// What writes go through at a time.
const int writeBuffer = 1 << 20;

QByteArray allPages()
{
    return readTestFile(CaptureWriter::allPagesFileName());
}

// What the manifest must say of a file: its size and hash as it lies on disk.
CaptureManifest::File onDisk(const QString &path, int status)
{
    const QByteArray content = readTestFile(path);
    // The path is listed as given, without the leading "./" that the failure texts carry.
    return {path, content.size(),
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()), status};
}

} // namespace

// Has to stand outside the unnamed namespace: QVector compares its elements inside a template,
// which finds this operator only through the scopes that belong to the element type.
bool operator==(const CaptureManifest::File &a, const CaptureManifest::File &b)
{
    return a.path == b.path && a.size == b.size && a.sha256 == b.sha256 && a.status == b.status;
}

namespace QTest {

template<>
char *toString(const CaptureManifest::File &file)
{
    // The test library releases the text with delete[], so it must come from new[], which is what
    // qstrdup() uses.
    return qstrdup(
        qPrintable(QStringLiteral("%1 %2 %3 %4").arg(file.path).arg(file.size).arg(file.sha256).arg(file.status)));
}

} // namespace QTest

namespace {

} // namespace

class tst_CaptureWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void save_data();
    void save();
    void allPagesWrittenThrough();
    void failuresKeepTheirPosition();
    void filesRecordedAsWritten();
    void allPagesFileNotCreated();

private:
    QScopedPointer<TestHome> m_home;
};

// Each case in a working directory of its own.
void tst_CaptureWriter::init()
{
    // reset() deletes the old object only after the new one has been built, which is why cleanup()
    // empties the pointer first: two homes do not exist side by side.
    m_home.reset(new TestHome);
    QVERIFY(m_home->isValid());
}

void tst_CaptureWriter::cleanup()
{
    m_home.reset();
}

void tst_CaptureWriter::save_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("entry"); // null: none

    // A break goes only where ">" is followed directly by "<". The first ">" of "<b/>x>" has an x
    // after it and gets none, the second stands before "</a>" and gets one.
    QTest::newRow("each tag on a line") << pagePrefix + QStringLiteral("3") << QByteArray("<a><b/>x></a>")
                                        << QStringLiteral("cgi/parameterex_cmd_read_pmenu_3")
                                        << QByteArray("<a>\n<b/>x>\n</a>") << QByteArray("<a>\n<b/>x>\n</a>\n");
    QTest::newRow("declaration left out of the entry")
        << pagePrefix + QStringLiteral("7") << declaration + "<P>7</P>"
        << QStringLiteral("cgi/parameterex_cmd_read_pmenu_7") << declaration + "\n<P>7</P>" << QByteArray("<P>7</P>\n");
    QTest::newRow("declaration spelled otherwise kept")
        << pagePrefix + QStringLiteral("8") << QByteArray("<?xml version='1.0'?><P/>")
        << QStringLiteral("cgi/parameterex_cmd_read_pmenu_8") << QByteArray("<?xml version='1.0'?>\n<P/>")
        << QByteArray("<?xml version='1.0'?>\n<P/>\n");
    // The declaration straddles two writes of the buffer.
    const QByteArray text(writeBuffer - 10, 'x');
    QTest::newRow("declaration across the write buffer")
        << pagePrefix + QStringLiteral("9") << text + declaration + "<P/>"
        << QStringLiteral("cgi/parameterex_cmd_read_pmenu_9") << text + declaration + "\n<P/>" << text + "<P/>\n";
    // An empty page still makes an entry, a bare line break. That entry is not null, so save()
    // expects one page to be counted.
    QTest::newRow("empty page") << pagePrefix + QStringLiteral("4") << QByteArray()
                                << QStringLiteral("cgi/parameterex_cmd_read_pmenu_4") << QByteArray()
                                << QByteArray("\n");
    QTest::newRow("list, no entry") << QStringLiteral("/cgi/eventex?cmd=all") << QByteArray("<e><v/></e>")
                                    << QStringLiteral("cgi/eventex_cmd_all") << QByteArray("<e>\n<v/>\n</e>")
                                    << QByteArray();
    // The length is given because the bytes include a zero, at which a plain literal would end.
    // The 15 take in the zero that closes the literal. The "><" pairs would be split if the
    // content were treated as markup.
    const QByteArray binary("AB><CD\n\r\nEF\0><", 15);
    QTest::newRow("binary byte for byte")
        << QStringLiteral("/en-US-IEC.bin") << binary << QStringLiteral("en-US-IEC.bin") << binary << QByteArray();
}

void tst_CaptureWriter::save()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, data);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, entry);

    CaptureWriter writer;
    QVERIFY(writer.openAllPages());
    writer.save(data, url, 200, 0);
    writer.closeAllPages(0);
    QVERIFY(QFile::exists(file));
    QCOMPARE(readTestFile(file), content);
    QCOMPARE(allPages(), head + entry + "</MainData>\n");
    // Taken after closing, since the all-pages file joins the list only then. It is no answer of
    // its own, so its status is 0.
    const CaptureWriter::Outcome outcome = writer.takeOutcome();
    QCOMPARE(outcome.saved, 1);
    QCOMPARE(outcome.pages, entry.isNull() ? 0 : 1);
    QVERIFY(outcome.failures.isEmpty());
    QCOMPARE(outcome.files,
             QVector<CaptureManifest::File>({onDisk(file, 200), onDisk(CaptureRules::allPagesFile(), 0)}));
}

// A crawl that is killed leaves each entry appended so far.
void tst_CaptureWriter::allPagesWrittenThrough()
{
    CaptureWriter writer;
    QVERIFY(writer.openAllPages());
    // Read while the file is still open in the writer: the head, and below it each entry, must
    // have reached the disk without a close.
    QCOMPARE(allPages(), head);
    writer.save("<P n=\"1\"/>", pagePrefix + QStringLiteral("1"), 200, 0);
    // The menu is saved as a file but is not a parameter page, so the check below finds no entry
    // for it between the two pages.
    writer.save("<menu/>", QStringLiteral("/cgi/menu"), 200, 0);
    writer.save("<P n=\"2\"/>", pagePrefix + QStringLiteral("2"), 200, 0);
    QCOMPARE(allPages(), head + "<P n=\"1\"/>\n<P n=\"2\"/>\n");
    writer.closeAllPages(0);
    // A second close must change nothing; the file ends with a single closing tag.
    writer.closeAllPages(0);
    QCOMPARE(allPages(), head + "<P n=\"1\"/>\n<P n=\"2\"/>\n</MainData>\n");
}

// Each failure comes back with the position its work was given; an unsafe
// name gets no page file, its entry still goes in.
void tst_CaptureWriter::failuresKeepTheirPosition()
{
    // A directory under the name of the page file makes opening that file for writing fail.
    QVERIFY(QDir().mkpath(QStringLiteral("cgi/parameterex_cmd_read_pmenu_2")));
    CaptureWriter writer;
    QVERIFY(writer.openAllPages());
    const TestLogRecorder log;
    writer.save("<P n=\"1\"/>", pagePrefix + QStringLiteral("1"), 200, 0);
    writer.save("<P n=\"2\"/>", pagePrefix + QStringLiteral("2"), 200, 3);
    writer.save("<P n=\"x\"/>", pagePrefix + QStringLiteral("73..2"), 200, 5);
    writer.closeAllPages(6);

    const CaptureWriter::Outcome outcome = writer.takeOutcome();
    QCOMPARE(outcome.saved, 1);
    // Pages 1 and x have entries. Page 2, whose file could not be opened, has none, so the count
    // is 2 although only one file was saved.
    QCOMPARE(outcome.pages, 2);
    const QVector<QPair<int, QString>> failures{
        qMakePair(3, QStringLiteral("not written: ./cgi/parameterex_cmd_read_pmenu_2")),
        qMakePair(5,
                  QStringLiteral("not written, outside the working directory: "
                                 "./cgi/parameterex_cmd_read_pmenu_73..2 (\"..\" in the name)")),
    };
    QCOMPARE(outcome.failures, failures);
    QVERIFY(!QFile::exists(QStringLiteral("cgi/parameterex_cmd_read_pmenu_73..2")));
    QCOMPARE(allPages(), head + "<P n=\"1\"/>\n<P n=\"x\"/>\n</MainData>\n");
    QCOMPARE(log.matching(QStringLiteral("73..2")),
             QStringList{QStringLiteral("Not inside the working directory, not written: "
                                        "./cgi/parameterex_cmd_read_pmenu_73..2 \"..\" in the name")});

    // Taking the outcome empties it, so what was reported once is not reported again.
    const CaptureWriter::Outcome next = writer.takeOutcome();
    QCOMPARE(next.saved, 0);
    QVERIFY(next.failures.isEmpty());
}

// Only files written whole are listed, each with the status of its answer;
// the all-pages file once it is closed.
void tst_CaptureWriter::filesRecordedAsWritten()
{
    QVERIFY(QDir().mkpath(QStringLiteral("cgi/parameterex_cmd_read_pmenu_2")));
    CaptureWriter writer;
    QVERIFY(writer.openAllPages());
    writer.save("<P n=\"1\"/>", pagePrefix + QStringLiteral("1"), 200, 0);
    writer.save("<P n=\"2\"/>", pagePrefix + QStringLiteral("2"), 200, 0);
    writer.save("Not found", QStringLiteral("/cgi/menu"), 404, 0);
    writer.save("<P n=\"x\"/>", pagePrefix + QStringLiteral("73..2"), 200, 0);
    QCOMPARE(writer.takeOutcome().files,
             QVector<CaptureManifest::File>({onDisk(QStringLiteral("cgi/parameterex_cmd_read_pmenu_1"), 200),
                                             onDisk(QStringLiteral("cgi/menu"), 404)}));
    // The same path is written a second time after the list was taken. It has to be listed anew,
    // now with the status of the later answer.
    writer.save("<P n=\"1\"/>", pagePrefix + QStringLiteral("1"), 500, 0);
    writer.closeAllPages(0);
    QCOMPARE(writer.takeOutcome().files,
             QVector<CaptureManifest::File>({onDisk(QStringLiteral("cgi/parameterex_cmd_read_pmenu_1"), 500),
                                             onDisk(CaptureRules::allPagesFile(), 0)}));
}

void tst_CaptureWriter::allPagesFileNotCreated()
{
    // A plain file named config stands where the directory of the all-pages file would have to be.
    QFile blocker(QStringLiteral("config"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CaptureWriter writer;
    QVERIFY(!writer.openAllPages());
    // Closing what was not opened is allowed and adds no failure; the false result of
    // openAllPages() is the only sign.
    writer.closeAllPages(0);
    QVERIFY(writer.takeOutcome().failures.isEmpty());
}

QTEST_GUILESS_MAIN(tst_CaptureWriter)
#include "tst_CaptureWriter.moc"
