/*
 * Checks how a CaptureManifest becomes JSON, comes back from it and is kept on disk. endedCrawl()
 * builds a filled manifest and jsonOf() parses what toJson() writes, so the tests can look at
 * single values as well as compare whole manifests. Together they fix the format: which fields are
 * null while a crawl runs, which input is refused and with what words, and that a failed write
 * leaves the earlier file in place.
 */
#include "Capture/CaptureManifest.h"

#include "TestFileReader.h"
#include "TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Gives the fields values that differ from an untouched manifest's, so that a field lost on the
// way to JSON or back shows up in the comparison.
CaptureManifest endedCrawl()
{
    CaptureManifest manifest;
    manifest.tool = QStringLiteral("pagecrawler");
    manifest.toolVersion = QStringLiteral("0.1 (abc1234)");
    manifest.host = QStringLiteral("2001:db8::1");
    manifest.port = 8443;
    CaptureManifest::Certificate device;
    device.sha1 = QStringLiteral("B62273EFB8C3893A10B5EB63C1C76E7AB3083897");
    device.sha256 = QString(64, QLatin1Char('A'));
    device.subject = QStringLiteral("CN=relay, O=Maker");
    device.issuer = QStringLiteral("CN=relay, O=Maker");
    device.serialNumber = QStringLiteral("01:02");
    device.validFrom = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    device.validTo = QDateTime(QDate(2050, 1, 1), QTime(0, 0), Qt::UTC);
    device.decision = QStringLiteral("trustedChanged");
    device.previousSha1 = QString(40, QLatin1Char('C'));
    // A second certificate that differs in its decision alone, to show that the list keeps more
    // than one entry.
    CaptureManifest::Certificate later = device;
    later.decision = QStringLiteral("refusedChanged");
    manifest.certificates = {device, later};
    manifest.clientSha1 = QString(40, QLatin1Char('D'));
    // 1 << 40 does not fit in 32 bits, yet lies below 2^53, up to which a JSON number held as a
    // double is exact.
    manifest.options = {1, 50, 120, qint64(1) << 40, true};
    manifest.started = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
    // 61 seconds later is 07:09:10.010, so the start and the end differ and cannot be mixed up
    // unnoticed.
    manifest.ended = manifest.started.addSecs(61);
    manifest.inProgress = false;
    // 5000000000 bytes is more than an unsigned 32-bit number can hold (4294967295), so a narrower
    // type on the way would change it.
    manifest.outcome = {8,     QStringLiteral("some answers carried an error status"),
                        false, 9,
                        2,     5000000000,
                        1,     QStringList{QStringLiteral("answered with status 404: /cgi/menu")}};
    manifest.log = QStringLiteral("pagecrawler.log");
    // The first file is an answer with its HTTP status. The second was not answered by the device
    // as such and has status 0, which readBack() expects as null in the JSON.
    manifest.files = {{QStringLiteral("cgi/menu"), 12, QString(64, QLatin1Char('e')), 404},
                      {QStringLiteral("config/parameterex_pmenu_all.xml"), 3, QString(64, QLatin1Char('f')), 0}};
    return manifest;
}

QJsonObject jsonOf(const CaptureManifest &manifest)
{
    // Text that does not parse gives an empty object, so the checks on expected values fail
    // instead of crashing.
    return QJsonDocument::fromJson(manifest.toJson()).object();
}

} // namespace

class tst_CaptureManifest : public QObject
{
    Q_OBJECT

private slots:
    void readBack();
    void inProgress();
    void refused_data();
    void refused();
    void replaced();
};

void tst_CaptureManifest::readBack()
{
    const CaptureManifest written = endedCrawl();
    CaptureManifest read;
    QString error;
    QVERIFY2(CaptureManifest::fromJson(written.toJson(), &read, &error), qPrintable(error));
    // Compared as JSON: every field goes out and comes back.
    QCOMPARE(jsonOf(read), jsonOf(written));
    // Checked on the object as well, because the comparison above would also pass if both sides
    // dropped the same field in toJson().
    QCOMPARE(read.certificates.size(), 2);
    QCOMPARE(read.outcome.bytes, qint64(5000000000));
    QCOMPARE(read.started, written.started);

    const QJsonObject json = jsonOf(written);
    QCOMPARE(json.value(QLatin1String("state")).toString(), QStringLiteral("ended"));
    // The 10 milliseconds are padded to three digits and the time is marked as UTC with a Z.
    QCOMPARE(json.value(QLatin1String("started")).toString(), QStringLiteral("2024-05-06T07:08:09.010Z"));
    const QJsonArray files = json.value(QLatin1String("files")).toArray();
    QCOMPARE(files.at(0).toObject().value(QLatin1String("status")).toInt(), 404);
    // isNull() is false for a key that is absent, so this asks for the key to be there with null
    // as its value.
    QVERIFY(files.at(1).toObject().value(QLatin1String("status")).isNull());
}

void tst_CaptureManifest::inProgress()
{
    // Sets only two fields, so the rest shows what a manifest says before a crawl has ended.
    CaptureManifest manifest;
    manifest.tool = QStringLiteral("pagecrawler");
    manifest.started = QDateTime::currentDateTimeUtc();
    const QJsonObject json = jsonOf(manifest);
    QCOMPARE(json.value(QLatin1String("formatVersion")).toInt(), 1);
    QCOMPARE(json.value(QLatin1String("state")).toString(), QStringLiteral("inProgress"));
    QVERIFY(json.value(QLatin1String("ended")).isNull());
    QVERIFY(json.value(QLatin1String("certificate")).isNull());
    const QJsonObject outcome = json.value(QLatin1String("outcome")).toObject();
    QVERIFY(outcome.value(QLatin1String("exitCode")).isNull());
    // The default of true is returned when the value is missing or no bool, so only a written
    // false passes.
    QCOMPARE(outcome.value(QLatin1String("complete")).toBool(true), false);

    CaptureManifest read;
    QString error;
    QVERIFY(CaptureManifest::fromJson(manifest.toJson(), &read, &error));
    QVERIFY(read.inProgress);
    // The null in the JSON comes back as -1, which keeps "not ended yet" apart from exit code 0,
    // success.
    QCOMPARE(read.outcome.exitCode, -1);
    QVERIFY(read.certificates.isEmpty());
}

void tst_CaptureManifest::refused_data()
{
    // The error column holds how the message has to begin, not all of it.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    // What follows the colon is the JSON parser's own text and is left open.
    QTest::newRow("cut short") << QByteArray("{\"formatVersion\": 1, \"files\": [") << QStringLiteral("not JSON: ");
    QTest::newRow("an array") << QByteArray("[]") << QStringLiteral("no JSON object");
    // The rest of this manifest is valid, so it is the version alone that gets it refused.
    QTest::newRow("later format") << QByteArray("{\"formatVersion\": 2, \"files\": []}")
                                  << QStringLiteral("format version 2, this program reads 1 to 1");
    QTest::newRow("no format version") << QByteArray("{\"files\": []}") << QStringLiteral("no format version");
    QTest::newRow("no list of files") << QByteArray("{\"formatVersion\": 1}") << QStringLiteral("no list of files");
    QTest::newRow("file without a path") << QByteArray("{\"formatVersion\": 1, \"files\": [{\"size\": 3}]}")
                                         << QStringLiteral("a file without a path");
}

void tst_CaptureManifest::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    CaptureManifest manifest;
    QString why;
    QVERIFY(!CaptureManifest::fromJson(json, &manifest, &why));
    // On a mismatch the whole message is printed, which shows what was said instead.
    QVERIFY2(why.startsWith(error), qPrintable(why));
}

// The file is whole, the old one or the new, whatever happens while writing.
void tst_CaptureManifest::replaced()
{
    const TestHome home;
    QVERIFY(home.isValid());
    const QString path = home.workPath() + QLatin1Char('/') + CaptureManifest::fileName();
    CaptureManifest first;
    QString error;
    QVERIFY2(first.write(path, &error), qPrintable(error));
    const CaptureManifest second = endedCrawl();
    QVERIFY2(second.write(path, &error), qPrintable(error));
    QCOMPARE(readTestFile(path), second.toJson());
    // The list must hold the manifest and nothing else, so a temporary file left behind by either
    // write would fail here.
    QCOMPARE(QDir(home.workPath()).entryList(QDir::Files), QStringList{CaptureManifest::fileName()});

    CaptureManifest read;
    QVERIFY2(CaptureManifest::read(path, &read, &error), qPrintable(error));
    QCOMPARE(read.files.size(), 2);
    QVERIFY(!CaptureManifest::read(path + QStringLiteral(".none"), &read, &error));
    QVERIFY(!first.write(home.workPath() + QStringLiteral("/missing/") + CaptureManifest::fileName(), &error));
    QVERIFY(!error.isEmpty());
    // A new one that cannot be written leaves the old one as it was.
    QVERIFY(QDir(home.workPath()).mkdir(CaptureManifest::fileName() + QStringLiteral(".part")));
    // The directory made above occupies the name with ".part" added, so no file can be opened for
    // writing under it.
    QVERIFY(!first.write(path, &error));
    QCOMPARE(readTestFile(path), second.toJson());
}

QTEST_GUILESS_MAIN(tst_CaptureManifest)
#include "tst_CaptureManifest.moc"
