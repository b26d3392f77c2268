/*
 * Crawls a list of devices with a limited number of pagecrawler processes at once and turns the
 * end of each into a DeviceResult. startNext() fills the free places and crawlEnded() frees one,
 * judges the outcome and calls startNext() again through finishDevice(), so the run drives itself
 * from process signals. A device's index in m_results is also its key in m_crawlers and m_homes.
 * finished() is emitted once, when no process is running and either no device is left or the run
 * was interrupted.
 */
#include "Simulator/FleetCapture/FleetRun.h"

#include "Capture/CaptureManifest.h"
#include "Simulator/FleetCapture/BaselineCheck.h"
#include "Simulator/FleetCapture/DeviceDirectory.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// pagecrawler's exit codes that say the device was never talked to.
bool isUnreachable(int exitCode)
{
    return exitCode == 9 || exitCode == 10 || exitCode == 11 || exitCode == 12;
}

// Compared with the process's exit code alone. DeviceResult has a status of the same name, which
// is a separate value.
const int CertificateNotTrusted = 5;

// The first line of the crawler's own that says what went wrong, for a crawl without a manifest.
QString lastLine(const QByteArray &output)
{
    // Takes the last line: "a\nb\n" gives "b". Splitting empty output still gives one empty item,
    // so last() is valid.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QString::fromUtf8(lines.last()).trimmed();
}

} // namespace

// Every device starts as not crawled, with the reason for that already set; those that an
// interrupted run never reaches keep it. The list does not grow afterwards, so references into it
// stay valid.
FleetRun::FleetRun(const QVector<DevicesFile::Device> &devices, const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    for (const DevicesFile::Device &device : devices) {
        DeviceResult result;
        result.device = device;
        result.reason = QStringLiteral("the run was interrupted before its crawl");
        m_results.append(result);
    }
}

FleetRun::~FleetRun() = default;

void FleetRun::start()
{
    startNext();
}

void FleetRun::interrupt()
{
    // A second interrupt changes nothing, so the time until the kill counts from the first.
    if (m_interrupted)
        return;
    m_interrupted = true;
    for (QProcess *crawler : qAsConst(m_crawlers))
        crawler->terminate();
    // Crawlers that have ended by then are no longer in m_crawlers, so the kill reaches just those
    // still running.
    QTimer::singleShot(TerminateMs, this, [this] {
        for (QProcess *crawler : qAsConst(m_crawlers))
            crawler->kill();
    });
    // Starts nothing now, but ends the run at once when no crawler is running. Otherwise the last
    // crawlEnded() does so.
    startNext();
}

const QVector<DeviceResult> &FleetRun::results() const
{
    return m_results;
}

void FleetRun::startNext()
{
    // m_next is raised before startCrawl() runs, so a nested call that comes from a failed start
    // takes the next device and not the same one. With 4 jobs and 6 devices, 0 to 3 start at once,
    // and 4 and 5 follow as places become free.
    while (!m_interrupted && m_running < m_options.jobs && m_next < m_results.size())
        startCrawl(m_next++);
    // m_finished keeps the signal single, since a nested call and the outer one can both find the
    // run at its end.
    if (!m_finished && m_running == 0 && (m_interrupted || m_next == m_results.size())) {
        m_finished = true;
        emit finished();
    }
}

void FleetRun::startCrawl(int index)
{
    DeviceResult &result = m_results[index];
    const DeviceDirectory directory(m_options.root, result.device.name);
    result.capture = DeviceDirectory::captureName(QDateTime::currentDateTimeUtc());
    auto *crawler = new QProcess(this);
    QString error;
    // At this point the process is neither counted nor registered, so it is simply deleted. The
    // loop in startNext() goes on to the next device, which is why finishDevice() is not called.
    if (!prepareTrust(index, crawler, &error)) {
        delete crawler;
        result.status = DeviceResult::Incomplete;
        result.reason = error;
        result.capture.clear();
        emit deviceDone(result);
        return;
    }
    // Standard error stays readable, as crawlEnded() takes the reason from it.
    crawler->setStandardOutputFile(QProcess::nullDevice());
    connect(crawler, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, index, crawler] { crawlEnded(index, crawler); });
    // A process that failed to start does not emit finished(). Other errors are ignored here,
    // because a crash is followed by finished().
    connect(crawler, &QProcess::errorOccurred, this, [this, index, crawler](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            crawlEnded(index, crawler);
    });
    // The "--" ends the options, so an address that begins with '-' is still taken as the address.
    const QStringList arguments = QStringList{QStringLiteral("--directory"), directory.capturePath(result.capture)}
        + m_options.crawlerOptions + QStringList{QStringLiteral("--"), result.device.address};
    qDebug().noquote() << "Starting" << m_options.crawler << arguments.join(QLatin1Char(' '));
    // Registered and counted before start(), because a failure may be reported from within it and
    // crawlEnded() ignores an index it does not find.
    m_crawlers.insert(index, crawler);
    ++m_running;
    crawler->start(m_options.crawler, arguments);
}

// The child sees a home of its own whose trusted list holds the expected
// thumbprint alone, with the user's client certificate pair where there is one.
bool FleetRun::prepareTrust(int index, QProcess *crawler, QString *error)
{
    const QString thumbprint = m_results.at(index).device.thumbprint;
    // Without an expected thumbprint the child keeps the user's own home and trusted list.
    if (thumbprint.isEmpty())
        return true;
    // The directory is deleted with its last owner: on an early return here, otherwise when
    // crawlEnded() drops the entry from m_homes.
    auto home = std::make_shared<QTemporaryDir>();
    if (!home->isValid() || !QDir(home->path()).mkdir(QStringLiteral(".tavi"))) {
        *error = QStringLiteral("cannot make a temporary directory for its trusted list: %1").arg(home->errorString());
        return false;
    }
    const QString userDirectory = QDir::homePath() + QStringLiteral("/.tavi/");
    const QString ownDirectory = home->path() + QStringLiteral("/.tavi/");
    const QStringList pair{QStringLiteral("hmi_cert.pem"), QStringLiteral("hmi_private.key")};
    // The certificate and the key are of use together, so they are linked as a pair or not at all.
    if (QFile::exists(userDirectory + pair.at(0)) && QFile::exists(userDirectory + pair.at(1))) {
        for (const QString &file : pair)
            QFile::link(userDirectory + file, ownDirectory + file);
    }
    QSettings settings(ownDirectory + QStringLiteral("settings.ini"), QSettings::IniFormat);
    settings.beginWriteArray(QStringLiteral("trustedCertificates"));
    settings.setArrayIndex(0);
    settings.setValue(QStringLiteral("trustedThumbs"), thumbprint);
    settings.endArray();
    // Writes the file now, so that a failure shows in status() and the child finds the list when
    // it starts.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write its trusted list in %1").arg(ownDirectory);
        return false;
    }
    // Starts from the full environment, so the child differs in HOME alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home->path());
    crawler->setProcessEnvironment(environment);
    m_homes.insert(index, home);
    return true;
}

void FleetRun::crawlEnded(int index, QProcess *crawler)
{
    // Handles each crawl once: a further signal for the same index finds no entry and returns
    // before m_running is lowered again.
    if (!m_crawlers.remove(index))
        return;
    --m_running;
    m_homes.remove(index);
    DeviceResult &result = m_results[index];
    // Must come first, since a process that never started still reports a normal exit status.
    if (crawler->error() == QProcess::FailedToStart) {
        result.status = DeviceResult::Incomplete;
        result.reason = QStringLiteral("cannot start %1: %2").arg(m_options.crawler, crawler->errorString());
    } else if (crawler->exitStatus() != QProcess::NormalExit) {
        result.status = DeviceResult::Incomplete;
        result.reason = QStringLiteral("pagecrawler ended by a signal");
    } else {
        result.reason = lastLine(crawler->readAllStandardError());
        readOutcome(crawler->exitCode(), &result);
    }
    // This runs inside a signal of the process, so it cannot be deleted directly.
    crawler->deleteLater();
    finishDevice(index);
}

// The order of the cases sets their rank: a certificate other than the expected one comes before
// any exit code, and a comparison with the baseline is made just for a complete crawl that exited
// with 0.
void FleetRun::readOutcome(int exitCode, DeviceResult *result) const
{
    const DeviceDirectory directory(m_options.root, result->device.name);
    CaptureManifest manifest;
    QString error;
    const bool hasManifest = CaptureManifest::read(
        QDir(directory.capturePath(result->capture)).filePath(CaptureManifest::fileName()), &manifest, &error);
    // The manifest's wording replaces the line taken from standard error.
    if (hasManifest && !manifest.outcome.meaning.isEmpty())
        result->reason = manifest.outcome.meaning;
    const QString expected = result->device.thumbprint;
    QString shown;
    for (const CaptureManifest::Certificate &certificate : qAsConst(manifest.certificates)) {
        // Prefers a certificate that differs from the expected one: with A expected, the list A, B
        // gives B, and so does B, A, while A, A gives A. One mismatch among several connections is
        // therefore enough.
        if (shown.isEmpty() || certificate.sha1 != expected)
            shown = certificate.sha1;
    }
    // Applies even after exit code 0, when the system's own trust let the crawl through, so such a
    // capture is not compared with the baseline.
    if (!expected.isEmpty() && !shown.isEmpty() && shown != expected) {
        result->status = DeviceResult::CertificateChanged;
        result->reason
            = QStringLiteral("the device shows %1, the devices file expects %2; %3")
                  .arg(shown, expected,
                       exitCode == CertificateNotTrusted ? QStringLiteral("nothing requested")
                                                         : QStringLiteral("crawled, as the system trusts it"));
    } else if (exitCode == CertificateNotTrusted) {
        // Reached when no thumbprint was expected, when none was shown or when the shown one
        // matches. The first certificate's decision then tells a changed certificate from an
        // unknown one.
        const bool changed = !manifest.certificates.isEmpty()
            && manifest.certificates.first().decision == QLatin1String("refusedChanged");
        result->status = changed ? DeviceResult::CertificateChanged : DeviceResult::CertificateNotTrusted;
        result->reason = QStringLiteral("the device shows %1, which is not trusted; nothing requested. Check it "
                                        "with the device, then put it in the thumbprint column")
                             .arg(shown.isEmpty() ? QStringLiteral("a certificate") : shown);
    } else if (isUnreachable(exitCode)) {
        result->status = DeviceResult::Unreachable;
    } else if (exitCode != 0 || !hasManifest || !manifest.outcome.complete) {
        // An exit code of 0 is not enough: the manifest must be readable and say that the crawl
        // was complete.
        result->status = DeviceResult::Incomplete;
        if (hasManifest && !manifest.outcome.failures.isEmpty())
            result->reason += QStringLiteral(": ") + manifest.outcome.failures.first();
        else if (!hasManifest && exitCode == 0)
            result->reason = QStringLiteral("its manifest cannot be read: %1").arg(error);
    } else {
        // Clears the text put there for a failure; the result is then handed to BaselineCheck.
        result->reason.clear();
        BaselineCheck(m_options.runDirectory).check(directory, result);
    }
}

void FleetRun::finishDevice(int index)
{
    // Emitted before the next start, so the last device is reported before finished().
    emit deviceDone(m_results.at(index));
    startNext();
}
