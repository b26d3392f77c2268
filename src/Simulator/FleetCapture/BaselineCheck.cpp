/*
 * Judges a device's new capture against the approved one and leaves status, reason, change list
 * and report path in the DeviceResult. check() opens the new capture, reads the baseline record,
 * opens the capture it names and compares the two. Where the new capture can be read, each outcome
 * ends in writeReport(), with a null comparison if none could be made.
 */
#include "Simulator/FleetCapture/BaselineCheck.h"

#include "Simulator/CaptureReport/Capture.h"
#include "Simulator/CaptureReport/CaptureComparison.h"
#include "Simulator/CaptureReport/HtmlReportWriter.h"
#include "Simulator/CaptureReport/TextReportWriter.h"
#include "Simulator/FleetCapture/DeviceDirectory.h"
#include "Simulator/LabelFill/BufferedWriter.h"

#include <QDir>
#include <QSaveFile>

namespace {

// Added and removed items and pages count one each, documents by their single changes: 2 added
// items, 1 removed page and two documents with 3 and 4 changes give 10.
int changeCount(const CaptureComparison &comparison)
{
    int count = comparison.addedItems().size() + comparison.removedItems().size() + comparison.addedPages().size()
        + comparison.removedPages().size();
    for (const CaptureComparison::Document &document : comparison.documents())
        count += document.changes.size();
    return count;
}

} // namespace

BaselineCheck::BaselineCheck(const QString &runDirectory)
    : m_runDirectory(runDirectory)
{
}

void BaselineCheck::check(const DeviceDirectory &directory, DeviceResult *result) const
{
    Capture capture(directory.capturePath(result->capture));
    if (!capture.open()) {
        // No report here, as there is no readable capture to write it from.
        result->status = DeviceResult::NotCompared;
        result->reason = QStringLiteral("the new capture cannot be read: %1").arg(capture.errorString());
        return;
    }
    DeviceDirectory::Baseline baseline;
    QString error;
    if (!directory.readBaseline(&baseline, &error)) {
        // readBaseline() fails with an empty error only when there is no baseline file, which is
        // normal for a new device.
        result->status = error.isEmpty() ? DeviceResult::NoBaseline : DeviceResult::NotCompared;
        result->reason = error.isEmpty() ? QStringLiteral("no capture approved yet") : error;
        writeReport(capture, nullptr, result);
        return;
    }
    result->baseline = baseline.capture;
    Capture approved(directory.capturePath(baseline.capture));
    if (!approved.open()) {
        result->status = DeviceResult::NotCompared;
        result->reason
            = QStringLiteral("the baseline %1 cannot be read: %2").arg(baseline.capture, approved.errorString());
        writeReport(capture, nullptr, result);
        return;
    }
    const CaptureComparison comparison(approved, capture);
    result->changeCount = changeCount(comparison);
    result->changes = TextReportWriter::lines(comparison);
    // Problems outrank the differences found: the status is NotCompared even without changes, but
    // the count and the lines set above stay in the result.
    if (!comparison.problems().isEmpty()) {
        result->status = DeviceResult::NotCompared;
        result->reason = QStringLiteral("compared in part: %1").arg(comparison.problems().join(QLatin1String("; ")));
    } else {
        result->status = comparison.hasChanges() ? DeviceResult::Changes : DeviceResult::Unchanged;
    }
    // Comes after status and reason are set, because writeReport() appends its own failure to the
    // reason.
    writeReport(capture, &comparison, result);
}

void BaselineCheck::writeReport(const Capture &capture, const CaptureComparison *comparison, DeviceResult *result) const
{
    const QString name = QStringLiteral("reports/%1.html").arg(result->device.name);
    QDir(m_runDirectory).mkpath(QStringLiteral("reports"));
    QSaveFile file(QDir(m_runDirectory).filePath(name));
    if (!file.open(QIODevice::WriteOnly)) {
        result->reason += QStringLiteral(" (no report: %1)").arg(file.errorString());
        return;
    }
    BufferedWriter out(&file);
    HtmlReportWriter writer(capture, &out);
    writer.setComparison(comparison);
    writer.write();
    // The buffer has to reach the file before the commit. If the flush fails, commit() is skipped
    // and QSaveFile discards what was written, so an earlier report of that name survives.
    if (!out.flush() || !file.commit()) {
        result->reason
            += QStringLiteral(" (no report: %1)").arg(out.hasFailed() ? out.errorString() : file.errorString());
        return;
    }
    result->report = name;
}
