/*
 * Keeps one device's captures as subdirectories named by their UTC time, beside a baseline.json
 * that names the approved one. Completeness is read from each capture's manifest, and both
 * newestCompleteCapture() and approve() depend on it. The object holds only a path, so each call
 * sees the directory as it is at that moment.
 */
#include "Simulator/FleetCapture/DeviceDirectory.h"

#include "Capture/CaptureManifest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

// Fixed widths from year down to second make the order of names the order of time. isCaptureName()
// has to match the same shape.
const QString TimeFormat = QStringLiteral("yyyyMMdd'T'HHmmss'Z'");

bool isCaptureName(const QString &name)
{
    // Checks the shape, not the date: 99999999T999999Z passes. Path separators and dots do not, so
    // a name read from baseline.json stays within the device's directory.
    static const QRegularExpression pattern(QStringLiteral("^\\d{8}T\\d{6}Z$"));
    return pattern.match(name).hasMatch();
}

} // namespace

DeviceDirectory::DeviceDirectory(const QString &root, const QString &name)
    : m_path(QDir(root).filePath(name))
{
}

QString DeviceDirectory::path() const
{
    return m_path;
}

QString DeviceDirectory::capturePath(const QString &capture) const
{
    return QDir(m_path).filePath(capture);
}

QString DeviceDirectory::captureName(const QDateTime &time)
{
    // 14:30:00 on 5 March 2024 at UTC+2 becomes 20240305T123000Z. Two times within the same second
    // give the same name.
    return time.toUTC().toString(TimeFormat);
}

QStringList DeviceDirectory::captures() const
{
    QStringList names = QDir(m_path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &name) { return !isCaptureName(name); }),
                names.end());
    return names;
}

QString DeviceDirectory::newestCompleteCapture() const
{
    const QStringList names = captures();
    QString why;
    // Names are sorted oldest first, so the walk goes backwards and stops at the first complete
    // capture; the reasons for the ones passed over are dropped.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        if (isComplete(*it, &why))
            return *it;
    }
    return QString();
}

bool DeviceDirectory::isComplete(const QString &capture, QString *why) const
{
    if (!isCaptureName(capture) || !QFileInfo(capturePath(capture)).isDir()) {
        *why = QStringLiteral("no capture %1 in %2").arg(capture, m_path);
        return false;
    }
    CaptureManifest manifest;
    QString error;
    if (!CaptureManifest::read(QDir(capturePath(capture)).filePath(CaptureManifest::fileName()), &manifest, &error)) {
        *why = QStringLiteral("its manifest cannot be read: %1").arg(error);
        return false;
    }
    if (manifest.inProgress || !manifest.outcome.complete) {
        *why = manifest.inProgress ? QStringLiteral("its crawl did not end")
                                   : QStringLiteral("its crawl ended incomplete: %1").arg(manifest.outcome.meaning);
        return false;
    }
    return true;
}

bool DeviceDirectory::readBaseline(Baseline *baseline, QString *error) const
{
    // Cleared first because callers tell a missing baseline from an unreadable one by whether this
    // is empty.
    error->clear();
    QFile file(baselinePath());
    if (!file.exists())
        return false;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QJsonParseError parseError;
    // At most 65536 bytes are read. Anything that is not a JSON object gives an empty record,
    // which the name check below turns into an error.
    const QJsonObject record = QJsonDocument::fromJson(file.read(64 * 1024), &parseError).object();
    baseline->capture = record.value(QLatin1String("capture")).toString();
    baseline->approved = QDateTime::fromString(record.value(QLatin1String("approved")).toString(), Qt::ISODateWithMs);
    if (parseError.error != QJsonParseError::NoError || !isCaptureName(baseline->capture)) {
        *error = QStringLiteral("%1 names no capture").arg(baselinePath());
        return false;
    }
    return true;
}

bool DeviceDirectory::approve(const QString &capture, const QDateTime &time, QString *error) const
{
    QString why;
    if (!isComplete(capture, &why)) {
        *error = QStringLiteral("the capture %1 is not complete: %2").arg(capture, why);
        return false;
    }
    const QJsonObject record{{QStringLiteral("capture"), capture},
                             {QStringLiteral("approved"), time.toUTC().toString(Qt::ISODateWithMs)}};
    // The former baseline stays in place until commit() succeeds, so a failed write does not lose
    // the earlier approval.
    QSaveFile file(baselinePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(record).toJson()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(baselinePath(), file.errorString());
        return false;
    }
    return true;
}

QString DeviceDirectory::baselinePath() const
{
    return QDir(m_path).filePath(QStringLiteral("baseline.json"));
}
