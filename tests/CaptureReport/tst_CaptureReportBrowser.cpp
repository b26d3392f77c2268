#include "TestFileReader.h"
#include "TestFileWriter.h"
#include "TestHome.h"
#include "TestManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

const int ReportTimeout = 60000;
// Start-up of Chromium and every wait of the script included.
const int BrowserTimeout = 240000;
// Where a missing Chromium or its driver says so.
const int CannotStart = 77;

const QString SampleDevice = QStringLiteral(TAVI_SAMPLE_DIR "/device");

// Texts of the sample's parameters by key: "<id>;<text>;..." lines.
QHash<QString, QString> parameterTexts()
{
    QHash<QString, QString> texts;
    const QStringList lines
        = QString::fromUtf8(readTestFile(QStringLiteral(TAVI_PARAMETERS_FILE))).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() > 1 && !line.startsWith(QLatin1Char('#')))
            texts.insert(QStringLiteral("H:") + fields.at(0), fields.at(1));
    }
    return texts;
}

// The sample device with one more item at the end of the top level, which
// names the first parameter page again: it links to where the page is shown.
bool copyWithSecondItem(const QString &directory)
{
    QDirIterator files(SampleDevice, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!writeTestFile(directory + path.mid(SampleDevice.size()), readTestFile(path)))
            return false;
    }
    QByteArray menu = readTestFile(SampleDevice + QStringLiteral("/cgi/menu"));
    const QRegularExpressionMatch page
        = QRegularExpression(QStringLiteral("url=\"content_parameter.html\\?pmenu=\\d+\""))
              .match(QString::fromUtf8(menu));
    const int end = menu.lastIndexOf("    </item>\n  </menu>");
    if (!page.hasMatch() || end < 0)
        return false;
    menu.insert(end, "        <item name=\"H:1000\" " + page.captured().toUtf8() + " >\n        </item>\n");
    return writeTestFile(directory + QStringLiteral("/cgi/menu"), menu);
}

QStringList strings(const QJsonArray &array)
{
    QStringList list;
    for (const QJsonValue &value : array)
        list.append(value.toString());
    return list;
}

// Numbers as numbers, before texts; empty cells last.
bool byNumber(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return !a.isEmpty() && b.isEmpty();
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber != bNumber)
        return aNumber;
    return aNumber ? x < y : a < b;
}

// The ids of the elements of every parameter and clear page of a device.
QStringList elementIds(const QString &device)
{
    QStringList ids;
    const QRegularExpression id(QStringLiteral("<param [^>]*id=\"([^\"]+)\""));
    for (const QFileInfo &file : QDir(device + QStringLiteral("/cgi"))
                                     .entryInfoList({QStringLiteral("parameterex_cmd_read_pmenu_*")}, QDir::Files)) {
        QRegularExpressionMatchIterator matches = id.globalMatch(QString::fromUtf8(readTestFile(file.filePath())));
        while (matches.hasNext())
            ids.append(matches.next().captured(1));
    }
    return ids;
}

} // namespace

// The report of the sample device, which the demo captures, in a real
// browser: what a user sees, not what the file holds.
class tst_CaptureReportBrowser : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void inBrowser();

private:
    TestHome m_home;
    QString m_device;
    QString m_report;
};

void tst_CaptureReportBrowser::initTestCase()
{
    QVERIFY(m_home.isValid());
    QVERIFY(QFileInfo::exists(SampleDevice + QStringLiteral("/cgi/menu")));
    m_device = m_home.workPath() + QStringLiteral("/device");
    QVERIFY(copyWithSecondItem(m_device));
    // An interrupted crawl: the header warns before anything else.
    CaptureManifest manifest = testManifest(m_device);
    manifest.outcome = {4, QStringLiteral("some answers never arrived"), false, 1, 1, 1, 0, {}};
    QString error;
    QVERIFY2(manifest.write(m_device + QLatin1Char('/') + CaptureManifest::fileName(), &error), qPrintable(error));
    m_report = m_home.workPath() + QStringLiteral("/report.html");
    QProcess report;
    report.start(QStringLiteral(TAVI_BIN_DIR "/capturereport"), {m_device, QStringLiteral("-o"), m_report});
    QVERIFY(report.waitForFinished(ReportTimeout));
    QCOMPARE(report.exitCode(), 0);
}

void tst_CaptureReportBrowser::inBrowser()
{
    QProcess browser;
    browser.start(
        QStringLiteral(TAVI_PYTHON),
        {QStringLiteral(TAVI_BROWSER_SCRIPT), m_report, m_home.workPath() + QStringLiteral("/chromium-profile")});
    if (!browser.waitForFinished(BrowserTimeout)) {
        browser.kill();
        browser.waitForFinished(ReportTimeout);
        QFAIL("the browser did not finish in time");
    }
    const QByteArray err = browser.readAllStandardError();
    if (browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == CannotStart)
        QSKIP(err.trimmed().constData());
    QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0, err.constData());
    const QJsonObject seen = QJsonDocument::fromJson(browser.readAllStandardOutput()).object();

    const int items
        = QString::fromUtf8(readTestFile(m_device + QStringLiteral("/cgi/menu"))).count(QStringLiteral("<item "));
    QCOMPARE(seen.value(QStringLiteral("items")).toInt(), items);

    // The second item of the first page links to it; the link opens the way.
    const QString page = seen.value(QStringLiteral("page")).toString();
    const QJsonObject link = seen.value(QStringLiteral("link")).toObject();
    QCOMPARE(link.value(QStringLiteral("text")).toString(), page);
    QCOMPARE(link.value(QStringLiteral("opened")).toString(), page);

    // The table shows once its item is open, a key's text in place of the key.
    const QString key = seen.value(QStringLiteral("key")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^H:\\d+$")).match(key).hasMatch(), qPrintable(key));
    QCOMPARE(seen.value(QStringLiteral("cell")).toString(), parameterTexts().value(key));

    // The headings stay at the top of the window when the table scrolls up.
    const QJsonObject sticky = seen.value(QStringLiteral("sticky")).toObject();
    QVERIFY2(sticky.value(QStringLiteral("tableTop")).toDouble() < 0
                 && qAbs(sticky.value(QStringLiteral("headingTop")).toDouble()) < 1
                 && sticky.value(QStringLiteral("onTop")).toBool(),
             QJsonDocument(sticky).toJson().constData());

    // A click on the value heading sorts numbers as numbers; another turns
    // the order round.
    const QStringList unsorted = strings(seen.value(QStringLiteral("unsorted")).toArray());
    QStringList ascending = unsorted;
    std::stable_sort(ascending.begin(), ascending.end(), byNumber);
    QCOMPARE(strings(seen.value(QStringLiteral("ascending")).toArray()), ascending);
    QStringList descending = unsorted;
    std::stable_sort(descending.begin(), descending.end(),
                     [](const QString &a, const QString &b) { return byNumber(b, a); });
    QCOMPARE(strings(seen.value(QStringLiteral("descending")).toArray()), descending);
    QVERIFY(ascending != unsorted);

    // Left by the search: the matches and the items on the way to them.
    const QJsonArray visible = seen.value(QStringLiteral("visible")).toArray();
    int matches = 0;
    for (const QJsonValue &value : visible) {
        const QJsonObject item = value.toObject();
        matches += item.value(QStringLiteral("match")).toBool() ? 1 : 0;
        QVERIFY2(item.value(QStringLiteral("match")).toBool() || item.value(QStringLiteral("below")).toBool(),
                 qPrintable(item.value(QStringLiteral("label")).toString()));
    }
    QVERIFY(matches > 0);
    QVERIFY(visible.size() < items);

    // A value of the last page: its page opens, the row shows, marked, and
    // Enter goes to a hit.
    const QJsonObject found = seen.value(QStringLiteral("found")).toObject();
    const QString value = found.value(QStringLiteral("value")).toString();
    QVERIFY2(found.value(QStringLiteral("open")).toBool() && found.value(QStringLiteral("shown")).toBool()
                 && found.value(QStringLiteral("hit")).toBool(),
             QJsonDocument(found).toJson().constData());
    QCOMPARE(strings(found.value(QStringLiteral("marked")).toArray()), QStringList{value});
    QVERIFY(found.value(QStringLiteral("current")).toString().contains(value));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ pages?, \\d+ rows?$"))
                 .match(found.value(QStringLiteral("status")).toString())
                 .hasMatch(),
             qPrintable(found.value(QStringLiteral("status")).toString()));

    // On paper every page with its whole table, whatever the search hid.
    const QString printed = seen.value(QStringLiteral("printed")).toString();
    QStringList lost;
    for (const QString &id : elementIds(m_device)) {
        if (!QRegularExpression(QStringLiteral("(^|\\s)%1(\\s|$)").arg(QRegularExpression::escape(id)))
                 .match(printed)
                 .hasMatch())
            lost.append(id);
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("not printed: ") + lost.join(QLatin1Char(' '))));

    QCOMPARE(seen.value(QStringLiteral("warnings")).toArray(),
             QJsonArray{QStringLiteral("Incomplete: the crawl ended with exit code 4 (some answers never arrived).")});
    QVERIFY(seen.value(QStringLiteral("warningAbove")).toBool());
    QVERIFY2(seen.value(QStringLiteral("identity")).toArray().contains(QStringLiteral("Device 192.0.2.10:443")),
             QJsonDocument(seen.value(QStringLiteral("identity")).toArray()).toJson().constData());
    QCOMPARE(seen.value(QStringLiteral("errors")).toArray(), QJsonArray());
}

QTEST_GUILESS_MAIN(tst_CaptureReportBrowser)
#include "tst_CaptureReportBrowser.moc"
