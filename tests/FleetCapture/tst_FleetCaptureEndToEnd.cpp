/*
 * Runs the built fleetcapture program against devicesim processes and checks its exit code, its
 * printed summary and the files it leaves. Each test starts its simulators, writes their addresses
 * and certificate thumbprints to a devices file and then runs the program on it. Captures lie
 * below a root directory by device name, and each run has its own directory below "runs" there.
 * The tests cover approving a baseline, an unchanged device, a changed one, devices that cannot be
 * captured, and an interrupt.
 */
#include "TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <signal.h>

namespace {

// Milliseconds; RunMs bounds a whole run, which may crawl several devices.
const int StartMs = 30000;
const int RunMs = 240000;

// What one run of fleetcapture left behind. exitCode stays -1 when the run took too long and
// becomes -2 when it crashed, so neither can pass for one of the codes the tests expect.
struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

} // namespace

// One devicesim process serving the sample device, stopped by its process id.
class Simulator
{
public:
    // Blocks until the thumbprint line has been read, the process has ended or StartMs is over.
    // The port line has to come before the thumbprint line, because the loop stops there. A caller
    // tells a failed start by an empty thumbprint().
    explicit Simulator(const QString &log, const QString &device = QStringLiteral(TAVI_SAMPLE_DEVICE),
                       const QStringList &options = QStringList())
    {
        m_process.setStandardErrorFile(log);
        m_process.start(QStringLiteral(TAVI_BIN_DIR "/devicesim"),
                        options + QStringList{QStringLiteral("--require-client-cert"), device});
        QElapsedTimer timer;
        timer.start();
        while (m_thumbprint.isEmpty() && timer.elapsed() < StartMs && m_process.state() != QProcess::NotRunning) {
            // Only whole lines are taken; otherwise it waits up to 500 ms and checks the time and
            // the process again.
            if (!m_process.canReadLine()) {
                m_process.waitForReadyRead(500);
                continue;
            }
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith("port "))
                m_port = quint16(line.mid(5).toUInt());
            else if (line.startsWith("thumbprint "))
                m_thumbprint = QString::fromLatin1(line.mid(11));
        }
    }

    // Asks the process to stop first and kills it only if it has not ended within StartMs.
    ~Simulator()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(StartMs))
            m_process.kill();
    }

    // In the form that the address column of the devices file takes.
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString thumbprint() const { return m_thumbprint; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_thumbprint;
};

class tst_FleetCaptureEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void baselineThenUnchanged();
    void unreachableAndOtherCertificate();
    void changedSettingFound();
    void interruptWritesTheSummary();

private:
    Run fleetcapture(const QStringList &arguments);
    void writeDevices(const QStringList &lines);

    // m_root is shared by the first two tests, which use different device names in it. The other
    // two have roots of their own, so their run directories start from none. m_devices is one path
    // for all tests, written anew before each use.
    TestHome m_home;
    QString m_root;
    QString m_devices;
};

void tst_FleetCaptureEndToEnd::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_root = m_home.workPath() + QStringLiteral("/fleet");
    m_devices = m_home.workPath() + QStringLiteral("/devices.csv");
}

// The pause is longer than one second so that two calls in a row never start in the same second: a
// call that ends at 12.95 s is followed by a start no earlier than 14.05 s.
Run tst_FleetCaptureEndToEnd::fleetcapture(const QStringList &arguments)
{
    // Each run and capture is named by its second.
    QThread::msleep(1100);
    QProcess process;
    // setProcessEnvironment() replaces what the child would inherit, so the variable is added to a
    // copy of the current environment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVI_DATA_DIR"), QStringLiteral(TAVI_DATA_DIR_BUILD));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVI_BIN_DIR "/fleetcapture"), arguments);
    Run run;
    // A run over the time limit is returned with its defaults, exit code -1 and no texts.
    if (!process.waitForFinished(RunMs)) {
        process.kill();
        process.waitForFinished(StartMs);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Replaces the whole file. The QFile is closed when the function returns, so the lines are on disk
// before the next run reads them.
void tst_FleetCaptureEndToEnd::writeDevices(const QStringList &lines)
{
    QFile file(m_devices);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((QStringLiteral("name,address,thumbprint,group\n") + lines.join(QLatin1Char('\n'))).toUtf8());
}

void tst_FleetCaptureEndToEnd::baselineThenUnchanged()
{
    // Two processes, so each device has its own port and its own log.
    Simulator first(m_home.workPath() + QStringLiteral("/first.log"));
    Simulator second(m_home.workPath() + QStringLiteral("/second.log"));
    QVERIFY(!first.thumbprint().isEmpty() && !second.thumbprint().isEmpty());
    writeDevices({QStringLiteral("bay01,%1,%2,north").arg(first.address(), first.thumbprint()),
                  QStringLiteral("bay02,%1,%2,north").arg(second.address(), second.thumbprint())});

    Run run = fleetcapture({m_devices, QStringLiteral("--root"), m_root, QStringLiteral("--jobs"), "2"});
    // The exit codes asserted in these tests are 0 when every device is unchanged, 1 when a device
    // has no baseline or has changes, and 2 when a capture failed or was cut short.
    QVERIFY2(run.exitCode == 1, qPrintable(run.output + run.errors));
    // The multiline option makes ^ and $ match at each line, since the output has one line for
    // each device.
    QVERIFY2(run.output.contains(QRegularExpression(QStringLiteral("^bay01: no baseline \\(capture \\d{8}T\\d{6}Z; "
                                                                   "no capture approved yet\\)$"),
                                                    QRegularExpression::MultilineOption)),
             qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("bay02: no baseline")), qPrintable(run.output));

    // Approval is given for one device at a time. It writes baseline.json beside the captures, and
    // the "capture" value in it must name a directory that really holds the crawled files.
    for (const QString &name : {QStringLiteral("bay01"), QStringLiteral("bay02")}) {
        const Run approval = fleetcapture({QStringLiteral("approve"), m_root, name});
        QVERIFY2(approval.exitCode == 0, qPrintable(approval.errors));
        QFile record(m_root + QLatin1Char('/') + name + QStringLiteral("/baseline.json"));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject baseline = QJsonDocument::fromJson(record.readAll()).object();
        QVERIFY(QFileInfo(m_root + QLatin1Char('/') + name + QLatin1Char('/')
                          + baseline.value(QLatin1String("capture")).toString() + QStringLiteral("/cgi/menu"))
                    .isFile());
        QVERIFY(baseline.value(QLatin1String("approved")).toString().endsWith(QLatin1Char('Z')));
    }

    // The same devices again, now with approved baselines, must give exit code 0.
    run = fleetcapture({m_devices, QStringLiteral("--root"), m_root, QStringLiteral("--in-flight"), "2"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.output + run.errors));
    QCOMPARE(run.output.count(QStringLiteral(": unchanged (capture ")), 2);
    // Two captures of each device, the summary and the index of each run, and every report linked.
    QCOMPARE(QDir(m_root + QStringLiteral("/bay01")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
    const QStringList runs = QDir(m_root + QStringLiteral("/runs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The two approvals in between must not have left run directories of their own.
    QCOMPARE(runs.size(), 2);
    // entryList() sorts by name, and the names are times, so the last one is the newest run.
    const QString last = m_root + QStringLiteral("/runs/") + runs.last();
    QFile summary(last + QStringLiteral("/summary.txt"));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    // The saved summary must be the printed one, character for character.
    QCOMPARE(QString::fromUtf8(summary.readAll()), run.output);
    QFile index(last + QStringLiteral("/index.html"));
    QVERIFY(index.open(QIODevice::ReadOnly));
    const QByteArray html = index.readAll();
    QVERIFY(html.contains("<a href=\"reports/bay01.html\">capture and changes</a>"));
    QVERIFY(QFileInfo(last + QStringLiteral("/reports/bay02.html")).size() > 0);
}

void tst_FleetCaptureEndToEnd::unreachableAndOtherCertificate()
{
    Simulator device(m_home.workPath() + QStringLiteral("/device.log"));
    QVERIFY(!device.thumbprint().isEmpty());
    // Listening and closing again yields a port number that was free a moment ago, so a connection
    // to it should be refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 nobody = closed.serverPort();
    closed.close();
    // Forty hexadecimal digits have the form of a SHA-1 thumbprint, so the devices file is
    // accepted and the mismatch shows only when the device presents its certificate.
    const QString other = QString(40, QLatin1Char('A'));
    // bay03 has an empty thumbprint field; it is never reached, so there is no certificate to
    // compare.
    writeDevices({QStringLiteral("bay03,127.0.0.1:%1,,south").arg(nobody),
                  QStringLiteral("bay04,%1,%2,south").arg(device.address(), other)});

    const Run run = fleetcapture({m_devices, QStringLiteral("--root"), m_root});
    QVERIFY2(run.exitCode == 2, qPrintable(run.output + run.errors));
    QVERIFY2(run.output.contains(QStringLiteral("bay03: unreachable (")), qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("bay04: certificate changed (the device shows %1, the devices file "
                                                "expects %2; nothing requested)")
                                     .arg(device.thumbprint(), other)),
             qPrintable(run.output));
    // Nothing was asked of the device that showed another certificate.
    const QStringList captures = QDir(m_root + QStringLiteral("/bay04")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The failed attempt still leaves one capture directory, but no "cgi" below it, where the
    // device's pages would be.
    QCOMPARE(captures.size(), 1);
    QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/bay04/") + captures.first() + QStringLiteral("/cgi")));
}

// A device whose setting is changed after its baseline was approved.
void tst_FleetCaptureEndToEnd::changedSettingFound()
{
    // The test edits a page, so it works on a copy and leaves the sample that other tests use as
    // it is.
    const QString device = m_home.workPath() + QStringLiteral("/changing-device");
    QDirIterator files(QStringLiteral(TAVI_SAMPLE_DEVICE), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        // Cuts the sample directory off the front and keeps the rest with its slash, such as
        // "/cgi/menu".
        const QString to = device + from.mid(int(qstrlen(TAVI_SAMPLE_DEVICE)));
        // QFile::copy() does not create missing directories.
        QVERIFY(QDir().mkpath(QFileInfo(to).path()));
        QVERIFY(QFile::copy(from, to));
    }
    Simulator simulator(m_home.workPath() + QStringLiteral("/changing.log"), device);
    QVERIFY(!simulator.thumbprint().isEmpty());
    writeDevices({QStringLiteral("bay03,%1,%2,south").arg(simulator.address(), simulator.thumbprint())});
    const QString root = m_home.workPath() + QStringLiteral("/changing-fleet");
    // A first run without a baseline ends with 1; approving its capture makes it the state to
    // compare with.
    QCOMPARE(fleetcapture({m_devices, QStringLiteral("--root"), root}).exitCode, 1);
    QCOMPARE(fleetcapture({QStringLiteral("approve"), root, QStringLiteral("bay03")}).exitCode, 0);

    // The simulator keeps running while the page is changed, so the test relies on it serving the
    // file as it is now on disk.
    QFile page(device + QStringLiteral("/cgi/parameterex_cmd_read_pmenu_107"));
    QVERIFY(page.open(QIODevice::ReadOnly));
    QByteArray content = page.readAll();
    page.close();
    // The 7 is the length of value=" and leads to the first character of the value. When nothing
    // is found, indexOf() gives -1 and the sum is 6, which the next check refuses.
    const int value = content.indexOf("value=\"") + 7;
    QVERIFY(value > 6);
    // Replaces up to the closing quote. With the value starting at 27 and the quote at 29, two
    // characters give way to "12345", so the length of the page may change.
    content.replace(value, content.indexOf('"', value) - value, "12345");
    QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
    page.write(content);
    page.close();

    const Run run = fleetcapture({m_devices, QStringLiteral("--root"), root});
    QVERIFY2(run.exitCode == 1, qPrintable(run.output + run.errors));
    // Exactly one change may be reported; the pattern takes both "1 change" and "1 changes".
    QVERIFY2(run.output.contains(QRegularExpression(QStringLiteral("^bay03: 1 changes? \\(capture "),
                                                    QRegularExpression::MultilineOption)),
             qPrintable(run.output));
    const QStringList runs = QDir(root + QStringLiteral("/runs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QFile index(root + QStringLiteral("/runs/") + runs.last() + QStringLiteral("/index.html"));
    QVERIFY(index.open(QIODevice::ReadOnly));
    // The new value itself must be shown in the run's index page.
    QVERIFY(index.readAll().contains("12345"));
}

// SIGINT ends the crawls as pagecrawler's own interrupt does, and the summary is written.
void tst_FleetCaptureEndToEnd::interruptWritesTheSummary()
{
    // The delay of 300 ms for each answer keeps the crawl going long enough to be interrupted.
    Simulator slow(m_home.workPath() + QStringLiteral("/slow.log"), QStringLiteral(TAVI_SAMPLE_DEVICE),
                   {QStringLiteral("--delay"), QStringLiteral("300")});
    QVERIFY(!slow.thumbprint().isEmpty());
    writeDevices({QStringLiteral("bay04,%1,%2,west").arg(slow.address(), slow.thumbprint())});
    const QString root = m_home.workPath() + QStringLiteral("/interrupted-fleet");

    // fleetcapture() returns only after the program has ended, while this test needs the process
    // id of a running one, so it starts the program itself.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVI_DATA_DIR"), QStringLiteral(TAVI_DATA_DIR_BUILD));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVI_BIN_DIR "/fleetcapture"),
                  {m_devices, QStringLiteral("--root"), root, QStringLiteral("--wait"), QStringLiteral("200")});
    QVERIFY(process.waitForStarted(StartMs));
    // Under way: the device's capture directory is there.
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(root + QStringLiteral("/bay04")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() == 1, StartMs);
    // Gives the crawl a moment to get past creating its directory before the signal comes.
    QThread::msleep(500);
    ::kill(pid_t(process.processId()), SIGINT);
    // Allows a minute for ending the crawl and writing the summary.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 2);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(output.startsWith(QStringLiteral("bay04: incomplete")), qPrintable(output));
    const QStringList runs = QDir(root + QStringLiteral("/runs")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(runs.size(), 1);
    QFile summary(root + QStringLiteral("/runs/") + runs.first() + QStringLiteral("/summary.txt"));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    // Even after an interrupt, the saved summary must equal what was printed.
    QCOMPARE(QString::fromUtf8(summary.readAll()), output);
}

QTEST_GUILESS_MAIN(tst_FleetCaptureEndToEnd)
#include "tst_FleetCaptureEndToEnd.moc"
